// Places: whatever the client can open (a local folder, a repository, an account, the explore list),
// each answering one HTTP surface through servePlace.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// Levels a caller may act at, as `may` takes them.
inline constexpr int seeLevel = 1, viewLevel = 2, editLevel = 3, ownLevel = 4;

class place {
 public:
  virtual ~place() = default;
  // tree is the store of the place's files, already wrapped in the metadata store.
  virtual std::shared_ptr<store> tree() = 0;
  // stream names the place's live event stream.
  virtual std::string stream() = 0;
  // url is the URL path prefix under which the place is served with access key key.
  virtual std::string url(std::string_view key) = 0;
  // who is the caller's account name, "" for nobody signed in.
  virtual std::string who() = 0;
  // may tells whether the caller may act at level on path.
  virtual bool may(std::string_view path, int level) = 0;
  // events serves the place's live event stream for the tab (session) given, "" for a plain stream.
  virtual void events(response& w, request& r, std::string_view tab) = 0;
  // shares tells whether path is a sharing path share answers.
  virtual bool shares(std::string_view path) = 0;
  virtual void share(response& w, request& r, std::string_view path) = 0;
  // chats answers the place's chat list.
  virtual void chats(response& w, request& r, std::string_view path) = 0;
  // knock serves another place named by address, rest being the path inside it; an address that
  // names no place answers 404 "no such address".
  virtual void knock(response& w, request& r, std::string_view address, std::string_view rest) = 0;
  // cursorMoved follows a tab's cursor report kept on this place's stream (a local folder passes it on
  // to its cloud copy); it must not block.
  virtual void cursorMoved(std::string_view, std::string_view) {}
};

// servePlace answers one request for path in p: addresses of other places, live streams, cursors,
// sharing paths, reads of folders, files, outlines, sheets and zips, and writes. This cannot fail.
void servePlace(response& w, request& r, place& p, std::string_view path);

// atAddress finds a place address at the start of path: "@", "@NAME/...", "explore" or "explore/...".
// It gives the address ("explore" as "/explore") and the rest; none for an ordinary tree path
// ("@bob" without a "/" is one).
struct addressed {
  std::string address, rest;
};
std::optional<addressed> atAddress(std::string_view path);

// addressParts splits an address (one leading "@" dropped) at its first "/" into owner and name.
struct ownerName {
  std::string owner, name;
};
ownerName addressParts(std::string_view address);

// baseOf and branchOf split a name at its first "@": what is before, and the branch after ("" when
// there is none).
std::string_view baseOf(std::string_view name);
std::string_view branchOf(std::string_view name);

// sharePath tells whether the ".vasp/" part of path names members, domains or visits.
bool sharePath(std::string_view path);

}  // namespace vasp
