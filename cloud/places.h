// The cloud's places: a repository (or one branch folder of it), an account, and the explore list,
// each answering servePlace for one caller; placeFor finds the place an address names.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cloud/data_root.h"
#include "store/place.h"

namespace vasp {

// placeKey is OWNER/NAME@BRANCH with the head filled in when name has no branch; placeName drops
// @BRANCH when it names the head.
std::string placeKey(const repoLoc& loc);
std::string placeName(const repoLoc& loc);

// placeURL is the URL an address ("/explore", "@OWNER", "@OWNER/NAME[@BRANCH]" or "OWNER/NAME") opens
// with access key key; "" for a repository the index does not know.
std::string placeURL(std::string_view address, std::string_view key);

class repoPlace : public place {
 public:
  repoPlace(repoLoc loc, std::string id, std::string caller, bool byWord = false)
      : loc(std::move(loc)), id(std::move(id)), caller(std::move(caller)), byWord(byWord) {}
  const repoLoc loc;         // NAME or NAME@BRANCH
  const std::string id;      // ID or ID@BRANCH: the stream
  const std::string caller;  // "" for an anonymous caller
  const bool byWord;         // the caller came in with the folder word

  std::shared_ptr<store> tree() override;
  std::string stream() override { return id; }
  std::string url(std::string_view key) override;
  std::string who() override { return caller; }
  bool may(std::string_view path, int level) override;
  void events(response& w, request& r, std::string_view tab) override;
  bool shares(std::string_view path) override { return sharePath(path); }
  void share(response& w, request& r, std::string_view path) override;
  void chats(response& w, request& r, std::string_view path) override;
  void knock(response& w, request& r, std::string_view address, std::string_view rest) override;
};

class accountPlace : public place {
 public:
  accountPlace(std::string owner, std::string caller) : owner(std::move(owner)), caller(std::move(caller)) {}
  const std::string owner, caller;

  std::shared_ptr<store> tree() override;
  std::string stream() override { return "@" + owner; }
  std::string url(std::string_view key) override;
  std::string who() override { return caller; }
  bool may(std::string_view path, int level) override;
  void events(response& w, request& r, std::string_view tab) override;
  bool shares(std::string_view path) override;
  void share(response& w, request& r, std::string_view path) override;
  void chats(response& w, request& r, std::string_view path) override;
  void knock(response& w, request& r, std::string_view address, std::string_view rest) override;
};

class explorePlace : public place {
 public:
  explicit explorePlace(std::string caller) : caller(std::move(caller)) {}
  const std::string caller;

  std::shared_ptr<store> tree() override;
  std::string stream() override { return "/explore"; }
  std::string url(std::string_view key) override;
  std::string who() override { return caller; }
  bool may(std::string_view path, int level) override;
  void events(response& w, request& r, std::string_view tab) override;
  bool shares(std::string_view path) override { return sharePath(path); }
  void share(response& w, request& r, std::string_view path) override;
  void chats(response& w, request& r, std::string_view path) override;
  void knock(response& w, request& r, std::string_view address, std::string_view rest) override;
};

// placeFor is the place an address names for caller: "@" (the caller's account, "@quorbel" for
// nobody), "/explore", "@OWNER" of an existing account, or a repository "[@]OWNER/NAME[@BRANCH]" the
// caller may see. Null otherwise, so that a place the caller may not see is the same as none.
std::unique_ptr<place> placeFor(std::string_view address, std::string_view caller);

// repoPlaceFor is the place of the repository with id (ID or ID@BRANCH) reached with access key key:
// a key A~DIGEST carrying the digest of the repository's folder word gives a byWord place. Null when
// the id is unknown, or the caller may not see the repository and has no word.
std::unique_ptr<place> repoPlaceFor(std::string_view id, std::string_view caller, std::string_view key);

// knockCloud serves, for caller, the place another place's request named by address with the path rest
// inside it; an address naming no place the caller may see answers 404 "no such address".
void knockCloud(response& w, request& r, std::string_view address, std::string_view rest, std::string_view caller);

}  // namespace vasp
