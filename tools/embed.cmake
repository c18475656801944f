# vasp_embed(OUT FOLDER FUNCTION): generates OUT, a C++ source carrying every file under FOLDER (see
# tools/embed.cpp). The file list is globbed again at every build, so adding, changing or removing a
# file under FOLDER regenerates OUT.
function(vasp_embed out folder fn)
  if(NOT TARGET embed)
    add_executable(embed ${CMAKE_SOURCE_DIR}/tools/embed.cpp)
    # A build tool, not one of the programs: keep it out of bin/.
    set_target_properties(embed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
    # It prepares each file's blob id and compressed forms, so the server does no such work at all.
    find_package(ZLIB REQUIRED)
    pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
    target_link_libraries(embed PRIVATE OpenSSL::Crypto ZLIB::ZLIB PkgConfig::BROTLIENC)
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  list(SORT files)
  # The hash of the list goes on the command line: ninja reruns a command whose line changed, which is
  # how a removed file (that no longer appears among the dependencies) still regenerates OUT.
  string(SHA1 listed "${files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed ${folder} ${out} ${fn} ${listed}
    DEPENDS embed ${files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
endfunction()
