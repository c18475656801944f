// Signing in to the cloud: one-time codes sent to an address, bearer tokens kept only as hashes,
// limits on how often either may be asked for, and the three routes the client signs in with.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/http.h"

namespace vasp {

using signClock = std::chrono::system_clock;

// accountLinks is what signing in asks of the accounts it does not keep itself. Every member must be
// set before the first request.
struct accountLinks {
  // userByEmail is the account of a lower-cased address, "" when there is none.
  std::function<std::string(const std::string& email)> userByEmail;
  // userExists tells whether an account of that name exists.
  std::function<bool(const std::string& name)> userExists;
  // validName tells whether a name may become an account.
  std::function<bool(const std::string& name)> validName;
  // create makes the account name for address email (account files and the address index).
  std::function<result<>(const std::string& name, const std::string& email)> create;
  // joinInvited, when set, turns the invitations of email into memberships of the account name.
  std::function<void(const std::string& name, const std::string& email)> joinInvited;
  // sendCode delivers a sign-in code; unset, it is written to standard error as one line.
  std::function<void(const std::string& email, const std::string& code)> sendCode;
};

// cleanEmail is the lower-cased, trimmed address when it is a plausible e-mail address (one "@",
// a dotted domain, no white space, controls, slashes or quoting), else "".
std::string cleanEmail(std::string_view email);

// rateLimit allows at most `most` events per key within a sliding window.
class rateLimit {
 public:
  rateLimit(size_t most, std::chrono::seconds window) : most_(most), window_(window) {}
  // allow counts one event for key at now and tells whether it is within the limit.
  bool allow(const std::string& key, signClock::time_point now);

 private:
  std::mutex mu_;
  size_t most_;
  std::chrono::seconds window_;
  std::unordered_map<std::string, std::deque<signClock::time_point>> seen_;
  signClock::time_point swept_{};
};

// codeBook keeps the outstanding sign-in codes, in memory: one per address, six digits, good for ten
// minutes, one use and at most five tries (a wrong guess spends a try; after the fifth even the right
// code fails).
class codeBook {
 public:
  static constexpr int tries = 5;
  static constexpr std::chrono::minutes life{10};
  // give makes a fresh code for email, replacing any earlier one, and returns it.
  std::string give(const std::string& email, signClock::time_point now);
  // take spends email's code when code is it and it is still good; false otherwise (and a wrong
  // code spends a try).
  bool take(const std::string& email, std::string_view code, signClock::time_point now);

 private:
  struct pending {
    std::string code;
    signClock::time_point until;
    int left = tries;
  };
  std::mutex mu_;
  std::unordered_map<std::string, pending> codes_;
};

// tokenBook keeps bearer tokens. A token is 32 random bytes in unpadded URL-safe Base64; only its
// SHA-256 digest is stored, one line per token in USERS/NAME.tokens, so deleting an account's files
// signs it out everywhere. Nothing here logs a token.
class tokenBook {
 public:
  explicit tokenBook(std::string users) : users_(std::move(users)) {}
  // issue makes a new token for the account name and returns it.
  result<std::string> issue(const std::string& name);
  // whose is the account a token belongs to, "" for an unknown or revoked one.
  std::string whose(std::string_view token);
  // revoke forgets one token; revokeAll every token of the account.
  result<> revoke(std::string_view token);
  result<> revokeAll(const std::string& name);

 private:
  std::string fileOf(const std::string& name) const { return users_ + "/" + name + ".tokens"; }
  void load();
  std::mutex mu_;
  std::string users_;
  bool loaded_ = false;
  std::map<std::string, std::string, std::less<>> names_;  // digest (hex) to account
};

// signIn answers POST /api/token, /api/login and /api/logout and names the caller of any request.
class signIn {
 public:
  signIn(std::string users, accountLinks links) : tokens_(std::move(users)), links_(std::move(links)) {}
  // now is the clock codes and limits go by; tests move it.
  std::function<signClock::time_point()> now = [] { return signClock::now(); };

  // caller is the account named by the request's bearer token, "" for none or an unknown one.
  std::string caller(const request& r);
  // token: {"email"} answers {"new": bool} and sends a code.
  void token(response& w, request& r);
  // login: {"email", "code", "name", "token"} answers {"token", "username"}, making the account on
  // the first sign-in.
  void login(response& w, request& r);
  // logout revokes the bearer token of the request, or with {"all": true} every token of its account.
  void logout(response& w, request& r);

  tokenBook& tokens() { return tokens_; }

 private:
  bool limited(rateLimit& perAddress, rateLimit& perClient, const std::string& email, const request& r);

  tokenBook tokens_;
  codeBook codes_;
  accountLinks links_;
  // Codes asked for per address and per client address, and sign-in attempts likewise, per 10 minutes.
  rateLimit askAddress_{5, std::chrono::minutes(10)}, askClient_{30, std::chrono::minutes(10)};
  rateLimit loginAddress_{10, std::chrono::minutes(10)}, loginClient_{60, std::chrono::minutes(10)};
};

// urlBase64 is bytes in unpadded URL-safe Base64. This cannot fail.
std::string urlBase64(std::string_view bytes);

// bearerOf is the token of a request: the Authorization header with "Bearer " taken off (the machine
// may send the token alone); "" when there is none or it carries Basic credentials.
std::string bearerOf(const request& r);

}  // namespace vasp
