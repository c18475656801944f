// Accounts: the files that describe the person behind a name, the e-mail index, the `me` record,
// storage use and limits, avatars, and deleting a whole account.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"
#include "base/json.h"

namespace vasp {

// createAccount makes the account name with the sign-in address email: ROOT/.users/NAME, its .email
// file, the account folder, and the e-mail index. The name must pass validAccountName and neither it
// nor anything folding like it may exist ("invalid name", "name taken"); the address may belong to no
// other account ("address taken"). Pending invitations of the address become memberships.
result<> createAccount(std::string_view name, std::string_view email);

// userExists tells whether ROOT/.users/NAME exists; an invalid name never does.
bool userExists(std::string_view name);
// emailOf, fullNameOf: the trimmed .email and .name files ("" when missing); isAdmin: NAME.admin exists.
std::string emailOf(std::string_view name);
std::string fullNameOf(std::string_view name);
bool isAdmin(std::string_view name);
// setFullName writes ROOT/NAME/.name (the name people see); an empty text removes it.
result<> setFullName(std::string_view name, std::string_view full);

// lowerEmail is an address trimmed and lower-cased.
std::string lowerEmail(std::string_view email);
// userByEmail is the account with that sign-in address, "" when none.
std::string userByEmail(std::string_view email);
// indexEmails fills the e-mail index from every account's .email file; call it at start-up.
size_t indexEmails();

// personal is the `me` record an account card carries for its owner.
struct personal {
  std::string name;
  bool admin = false;
  std::string email;
  int64_t used = 0, limit = 0;
  void writeJSON(jsonWriter& w) const;
};
personal personalOf(std::string_view name);

// storageLimit: 1 TiB for an administrator, else 5 GiB. storageUsed: the bytes of every regular file
// under ROOT/OWNER outside .git folders, remembered for 300 seconds. storageRoom: limit minus used.
int64_t storageLimit(std::string_view owner);
int64_t storageUsed(std::string_view owner);
int64_t storageRoom(std::string_view owner);
// forgetStorage drops the remembered use of owner (or of everyone for ""), so the next call measures.
void forgetStorage(std::string_view owner = "");

// serveAvatar answers the account path ".avatar": GET/HEAD the picture, PUT a new one (an image of at
// most 2 MiB), DELETE it. The caller has checked the right to do so.
void serveAvatar(response& w, request& r, std::string_view owner);

// deleteAccount removes owner everywhere: member lines naming it, its repositories, its folder, its
// invitations and address, its account files; then announces it.
result<> deleteAccount(std::string_view owner);

// accountHooks are the calls deleting an account makes into the request entry above (forgetting the
// sign-in tokens of the account); empty until it plugs in.
struct accountHooks {
  std::function<void(std::string_view owner)> forgetTokens;
};
accountHooks& accountHook();

}  // namespace vasp
