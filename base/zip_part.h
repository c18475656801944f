// One part of a ZIP archive held in memory, opened by name and read in pieces through libarchive: the
// container of office documents and of anything else packed as a ZIP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct archive;

namespace vasp {

// zipEntry is one part of a ZIP archive, open for reading. It views the archive's bytes, which must
// outlive it.
class zipEntry {
 public:
  // maxBytes caps what one part may inflate to, so that a small archive cannot fill the memory; a part
  // read this far reads as if it ended there.
  static constexpr uint64_t maxBytes = uint64_t(64) << 20;

  // read copies the part's next bytes into buf and gives how many; 0 at the part's end, on damage (then
  // failed is true) and past maxBytes.
  size_t read(char* buf, size_t size);
  bool failed() const { return failed_; }

 private:
  struct closer {
    void operator()(archive* a) const;
  };
  explicit zipEntry(archive* a) : a_(a) {}
  friend std::optional<zipEntry> zipPart(std::string_view archiveBytes, std::string_view name);

  std::unique_ptr<archive, closer> a_;
  uint64_t done_ = 0;
  bool failed_ = false;
};

// zipPart opens the first part whose name is exactly name; nothing when the bytes are no ZIP archive or
// hold no such part.
std::optional<zipEntry> zipPart(std::string_view archiveBytes, std::string_view name);

}  // namespace vasp
