// ZIP parts through libarchive.
#include "base/zip_part.h"

#include <archive.h>
#include <archive_entry.h>

namespace vasp {

// closer lets unique_ptr free the archive with archive_read_free, so each early return in zipPart
// releases it.
void zipEntry::closer::operator()(archive* a) const { archive_read_free(a); }

// Each call asks libarchive for at most what is left under maxBytes. With done_ at maxBytes minus
// 10, a request of 4096 reads 10 bytes. A negative result sets failed_, and every later call then
// returns 0 without reading.
size_t zipEntry::read(char* buf, size_t size) {
  if (failed_ || done_ >= maxBytes) return 0;
  if (size > maxBytes - done_) size = size_t(maxBytes - done_);
  la_ssize_t n = archive_read_data(a_.get(), buf, size);
  if (n < 0) {
    failed_ = true;
    return 0;
  }
  done_ += uint64_t(n);
  return size_t(n);
}

std::optional<zipEntry> zipPart(std::string_view archiveBytes, std::string_view name) {
  // e owns the archive from here, so each early return below frees it through closer.
  zipEntry e(archive_read_new());
  archive* a = e.a_.get();
  if (!a || archive_read_support_format_zip(a) != ARCHIVE_OK) return std::nullopt;
  // The memory reader can seek, so libarchive reads the archive's central directory, as ZIP intends.
  if (archive_read_open_memory(a, archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) return std::nullopt;
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(a, &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::nullopt;
    const char* path = archive_entry_pathname(entry);
    // The returned entry stays positioned at this header, so its read continues with this part's
    // data.
    if (path && name == path) return e;
  }
}

}  // namespace vasp
