// embed writes a C++ source holding every file under a folder as an array of words, with a table of their
// paths, so that the executable carries the web client. Run at build time by tools/embed.cmake.
//
//   embed FOLDER OUT.cpp FUNCTION [LIST-HASH]
//
// The source defines vasp::FUNCTION() returning the files and vasp::FUNCTIONStamp() returning the
// newest file time in nanoseconds. LIST-HASH is ignored; it only changes the command line when the set
// of files changes, so that a removed file also regenerates the source.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// literal writes text as a C++ string literal; octal escapes need no care about what follows them.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool readAll(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: embed FOLDER OUT.cpp FUNCTION [LIST-HASH]\n";
    return 2;
  }
  fs::path top = argv[1], out = argv[2];
  std::string fn = argv[3];

  std::vector<std::string> paths;
  std::error_code ec;
  if (fs::is_directory(top, ec)) {
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) paths.push_back(fs::relative(it->path(), top).generic_string());
    }
    if (ec) {
      std::cerr << "embed: " << top << ": " << ec.message() << "\n";
      return 1;
    }
  }
  std::sort(paths.begin(), paths.end());

  std::string src = "// Generated from " + top.generic_string() + " by tools/embed; edits here are lost.\n";
  src += "#include <bit>\n#include <cstdint>\n#include <span>\n\n#include \"base/tree.h\"\n\n";
  src += "static_assert(std::endian::native == std::endian::little, \"the embedded words are little-endian\");\n\n";
  src += "namespace {\n\n";
  std::string table;
  int64_t newest = 0;
  for (size_t i = 0; i < paths.size(); i++) {
    std::string bytes;
    if (!readAll(top / paths[i], bytes)) {
      std::cerr << "embed: cannot read " << paths[i] << "\n";
      return 1;
    }
    size_t size = bytes.size();
    auto t = fs::last_write_time(top / paths[i], ec);
    if (!ec) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
      newest = std::max<int64_t>(newest, ns);
    }
    std::string name = "f" + std::to_string(i);
    if (bytes.empty()) {
      table += "      {" + literal(paths[i]) + ", nullptr, 0},\n";
      continue;
    }
    // One array per file, as 64-bit words: an array has no length limit in any compiler (a string
    // literal has), and eight bytes to a number make the compiler's work several times lighter than
    // one byte to a number. The words are little-endian; the assertion above guards the target.
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    src += "alignas(8) const std::uint64_t " + name + "[] = {";
    for (size_t k = 0; k < bytes.size(); k += 8) {
      uint64_t w = 0;
      for (int b = 7; b >= 0; b--) w = (w << 8) | static_cast<unsigned char>(bytes[k + size_t(b)]);
      if (k % 96 == 0) src += "\n";
      src += std::to_string(w);
      src += "u,";
    }
    src += "\n};\n";
    table += "      {" + literal(paths[i]) + ", reinterpret_cast<const unsigned char*>(" + name + "), " +
             std::to_string(size) + "},\n";
  }
  src += "\n}  // namespace\n\nnamespace vasp {\n\n";
  if (paths.empty()) {
    src += "std::span<const embeddedFile> " + fn + "() { return {}; }\n";
  } else {
    // A local static: made on first use, so no other start-up code can see it unmade.
    src += "std::span<const embeddedFile> " + fn + "() {\n  static const embeddedFile files[] = {\n" + table +
           "  };\n  return files;\n}\n";
  }
  src += "int64_t " + fn + "Stamp() { return " + std::to_string(newest) + "; }\n\n}  // namespace vasp\n";

  // Written beside the target and renamed, so an interrupted build never leaves half a source.
  fs::path tmp = out;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << src;
    if (!o.flush()) {
      std::cerr << "embed: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "embed: " << out << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
