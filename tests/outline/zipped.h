// zipped builds a small ZIP archive in memory from (name, content) pairs, for Word and workbook fixtures.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <utility>
#include <vector>

namespace vasp {

inline std::string zipped(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // A captureless lambda converts to the plain function pointer libarchive takes as its write
  // callback; it appends each chunk to the string passed as client data, so the archive builds up
  // in memory.
  auto put = [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
    return la_ssize_t(n);
  };
  archive_write_open(a, &out, nullptr, put, nullptr);
  for (auto& [name, content] : parts) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // The size goes into the entry before its header is written, and exactly that many bytes
    // follow.
    archive_entry_set_size(e, la_int64_t(content.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  // Closing writes the ZIP's trailing central directory through put, so out holds a complete
  // archive only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace vasp
