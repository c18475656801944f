// The cloud's request entry: the handler every request to `quorbel cloud` passes. It names the caller
// from the bearer token, builds the addressed place for them, and serves sign-in and git hosting.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/http.h"
#include "sidecar/git_http.h"
#include "sidecar/sign_in.h"
#include "store/place.h"

namespace vasp {

// cloudDoors is how the entry finds places; the repositories and accounts below it fill it in. A
// function that finds nothing returns null, which answers "404 page not found".
struct cloudDoors {
  // repo is the place of repository (or branch) id for caller; key is the access key of the route,
  // a word key ("~") making a place read by word when its digest matches the repository's word.
  std::function<std::unique_ptr<place>(const std::string& id, const std::string& key, const std::string& caller)> repo;
  // account is the place of account name for caller.
  std::function<std::unique_ptr<place>(const std::string& name, const std::string& caller)> account;
  // explore is the explore listing for caller.
  std::function<std::unique_ptr<place>(const std::string& caller)> explore;
  // open is the place an address names for caller, with the folder word given (or ""), and the
  // access key its URL carries. worded tells that the address names a place a word would open.
  struct opened {
    std::unique_ptr<place> p;
    std::string key;
    bool worded = false;
  };
  std::function<opened(const std::string& address, const std::string& word, const std::string& caller)> open;
};

class cloudEntry {
 public:
  cloudEntry(std::shared_ptr<signIn> signs, cloudDoors doors, gitLinks git);
  // serve answers one request. This cannot fail.
  void serve(response& w, request& r);

 private:
  void openPlace(response& w, request& r);

  std::shared_ptr<signIn> signs_;
  cloudDoors doors_;
  gitLinks git_;
  struct table;
  std::shared_ptr<table> routes_;
};

}  // namespace vasp
