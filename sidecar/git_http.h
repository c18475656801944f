// Git hosting over HTTPS: the smart HTTP protocol at /OWNER/NAME.git, answered by `git http-backend`
// for callers who show an account name and token as Basic credentials.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/http.h"

namespace vasp {

// gitLinks is what git hosting asks of the repositories and accounts; every member must be set.
struct gitLinks {
  // folder is the main working folder of repository owner/name, "" when there is none.
  std::function<std::string(const std::string& owner, const std::string& name)> folder;
  // rank is the caller's role rank on the repository (0 to 4), the anonymous caller's for "".
  std::function<int(const std::string& owner, const std::string& name, const std::string& caller)> rank;
  // whose is the account a token belongs to, "" for none.
  std::function<std::string(std::string_view token)> whose;
  // received runs after a push moved branches (their names): the working folders take the push.
  std::function<void(const std::string& owner, const std::string& name, const std::vector<std::string>& moved)>
      received;
};

// gitPath tells a path git hosting answers: "/OWNER/NAME.git" followed by "/" and anything.
bool gitPath(std::string_view path);

// serveGit answers one request on a repository's git path. Only the smart HTTP service paths are
// served: GET info/refs?service=git-upload-pack or git-receive-pack, POST git-upload-pack and
// git-receive-pack. Fetching needs `view` (or a public repository), pushing `edit`. An anonymous
// caller refused answers 401 asking for credentials, whether or not the repository exists; a
// signed-in caller refused answers 404 exactly as a missing repository does.
void serveGit(response& w, request& r, const gitLinks& links);

// basicAuth splits Basic credentials into user and password; false when there are none.
bool basicAuth(const request& r, std::string& user, std::string& password);

}  // namespace vasp
