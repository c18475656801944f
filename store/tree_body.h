// What a write reads from its request: a file's new content within the place's storage room, and the
// destination of a move.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// noRoom is the error of a write to a place that has no storage room left; compare by identity.
const error& noRoom();

// tooLarge is the error of a body longer than the server takes at all; compare by identity.
const error& tooLarge();

// treeBody reads the whole body of a file PUT. When the store's room is 0 nothing is read and the
// error is noRoom(); a positive room limits the body to that many bytes and a longer body is noRoom()
// too, refused before anything is read when its Content-Length already says so; a negative room means
// no limit. tooLarge() is a body past the server's own maximum.
result<std::string> treeBody(request& r, store& s);

// spooled is a request body kept in a temporary file, removed when it goes: a large write never
// sits in memory.
class spooled {
 public:
  spooled() = default;
  spooled(spooled&& o) noexcept;
  spooled& operator=(spooled&&) = delete;
  ~spooled();

  std::string path;  // the temporary file
  int fd = -1;
  uint64_t size = 0;

  // bytes reads the body from its start in pieces; it must not outlive this.
  reader bytes() const;
  // text reads the whole body into memory.
  result<std::string> text() const;
};

// spoolBody is treeBody into a temporary file: the same room rules and errors, without holding the
// body in memory.
result<spooled> spoolBody(request& r, store& s);

// moveDest reads the destination of a MOVE of from: at most 4096 bytes of body, trimmed of white space
// and cleaned; one ending in "/" names the folder to move into, so from's last segment is added. A
// destination that cannot be read, fails cleaning, lies inside git metadata, holds a backslash or is
// not a path inside the place (foreignDest) is answered 400 "bad destination" and gives none.
std::optional<std::string> moveDest(response& w, request& r, std::string_view from);

// foreignDest tells whether a MOVE destination names something other than a path inside the place:
// an absolute path ("/x", "C:/x"), a URL ("http://...", "vasp://..."), or a place address ("@bob/x",
// "@", "explore/x"), which a request for the landed path would take for another place.
bool foreignDest(std::string_view dest);

// readSmallBody reads at most limit bytes of the body (the rest is left unread) and trims white space
// at both ends; an error when the body cannot be read.
result<std::string> readSmallBody(request& r, size_t limit);

}  // namespace vasp
