// The two containers the Word and workbook readers share: parts of a ZIP archive, read with libarchive,
// and the XML tokens of a part, read with expat, with names stripped of their namespace prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

// xmlAttr is one attribute as a token carries it: local name and value, valid during the call only.
struct xmlAttr {
  std::string_view name, value;
};

// xmlSink takes the tokens of one XML part in document order. Names are local (`w:p` arrives as `p`);
// character data may come in several pieces.
class xmlSink {
 public:
  virtual void start(std::string_view name, std::span<const xmlAttr> attrs) = 0;
  virtual void text(std::string_view data) = 0;
  virtual void end(std::string_view name) = 0;

 protected:
  ~xmlSink() = default;
};

// xmlTokens streams the part through the tokenizer into sink; false when the XML was malformed or the
// part damaged, after the tokens before the fault were delivered.
bool xmlTokens(zipEntry& part, xmlSink& sink);

// localName drops a namespace prefix: "w:p" gives "p". This cannot fail.
std::string_view localName(std::string_view name);

}  // namespace vasp
