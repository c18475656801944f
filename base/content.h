// Serving a file's bytes to GET and HEAD the way browsers expect of a file server: content type,
// validators and conditional requests, and byte ranges, streamed in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"

namespace vasp {

// source is the bytes being served: their size, and reads at any offset. A serve reads it from the
// handler's thread only, never holding it past the call.
class source {
 public:
  virtual ~source() = default;
  virtual int64_t size() const = 0;
  // readAt reads up to n bytes at offset into buf and gives how many it read; 0 means the end.
  virtual result<size_t> readAt(char* buf, size_t n, int64_t offset) const = 0;
};

// memorySource serves bytes held in memory; they must outlive it.
class memorySource : public source {
 public:
  explicit memorySource(std::string_view bytes) : bytes_(bytes) {}
  int64_t size() const override { return int64_t(bytes_.size()); }
  result<size_t> readAt(char* buf, size_t n, int64_t offset) const override;

 private:
  std::string_view bytes_;
};

// fileSource serves size bytes of an open file, read with pread so a large file is never held whole
// and the descriptor's own offset is left alone. It does not own fd, which must outlive it.
class fileSource : public source {
 public:
  fileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const override { return size_; }
  result<size_t> readAt(char* buf, size_t n, int64_t offset) const override;

 private:
  int fd_;
  int64_t size_;
};

// serveContent answers r with the bytes of content. name only lends its extension to the content
// type; modTimeNanos is the last change in nanoseconds since the epoch, 0 when unknown.
// - Content-Type: a value the caller set is kept (set to "" to send none), else the extension's type,
//   else a sniff of the first 512 bytes.
// - Conditionals: an ETag the caller set is the validator for If-Match, If-None-Match and If-Range,
//   beside Last-Modified for the date forms; failures answer 412, unchanged GET/HEAD answer 304.
// - Range (GET/HEAD only): one range answers 206 with Content-Range, several a multipart/byteranges
//   body, none satisfiable 416; malformed, overlapping or oversized range sets are ignored.
// Headers the caller set beforehand (Cache-Control, Vary ...) go out with the answer.
void serveContent(response& w, request& r, std::string_view name, int64_t modTimeNanos, const source& content);

// serveFile serves the file at path with serveContent, its modification time as Last-Modified.
// A missing path, a folder or anything but a plain file answers 404 "404 page not found". path is
// used as given: resolve a path from outside beneath its root first.
void serveFile(response& w, request& r, const std::string& path);

}  // namespace vasp
