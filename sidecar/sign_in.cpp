// Sign-in codes, bearer tokens and the routes that hand them out.
#include "sidecar/sign_in.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "base/json.h"
#include "store/json_reply.h"
#include "store/put_at.h"

namespace vasp {

namespace {

// The most tokens one account keeps; signing in once more drops the oldest.
constexpr size_t mostTokens = 100;

// randomBytes fills n bytes from OpenSSL's generator, seeded by the operating system. Without it no
// secret can be made, and the process ends rather than hand out guessable ones.
std::string randomBytes(size_t n) {
  std::string b(n, '\0');
  // RAND_bytes returns 1 only when all n bytes were filled.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), int(n)) != 1) {
    std::fputs("quorbel: no random source\n", stderr);
    std::abort();
  }
  return b;
}

// digestHex is the SHA-256 digest of text in lower-case hexadecimal.
std::string digestHex(std::string_view text) {
  std::array<unsigned char, 32> d{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two hex digits, high nibble first: 0xa3 gives "a3".
  for (unsigned i = 0; i < len; i++) out += {hex[d[i] >> 4], hex[d[i] & 15]};
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ; different lengths are refused at
  // once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  // A missing file reads as no lines, and blank lines are dropped.
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// bodyObject reads a small JSON object body; none when it is not one.
std::optional<boost::json::object> bodyObject(request& r) {
  // At most 16 KiB is read; when body fails, the result is none.
  auto body = r.body(16 * 1024);
  if (!body) return std::nullopt;
  auto v = parseJSON(*body);
  if (!v || !v->is_object()) return std::nullopt;
  return v->as_object();
}

}  // namespace

std::string urlBase64(std::string_view bytes) {
  // Room for 4 characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes;
  // the string is then cut to the returned length.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string cleanEmail(std::string_view email) {
  email = trimmed(email);
  if (email.empty() || email.size() > 254) return "";
  auto at = email.find('@');
  // Exactly one '@', and not first.
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return "";
  std::string_view domain = email.substr(at + 1);
  // The domain needs at least 3 characters and a dot, neither at its edges nor doubled.
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.' || domain.find("..") != std::string_view::npos)
    return "";
  std::string out;
  for (char c : email) {
    auto u = static_cast<unsigned char>(c);
    // A space, control character, DEL or any listed punctuation rejects the whole address.
    if (u <= ' ' || u == 0x7f || std::string_view("/\\\"'<>()[],;:`").find(c) != std::string_view::npos) return "";
    out += char(std::tolower(u));
  }
  return out;
}

// Only allowed calls are recorded, so refused attempts do not extend the block; with most_ 5, a
// sixth call within window_ is refused until the oldest time ages out.
bool rateLimit::allow(const std::string& key, signClock::time_point now) {
  std::lock_guard g(mu_);
  // Keys seen once and never again are swept now and then, so the table does not grow without end.
  if (now - swept_ > window_) {
    // Keys whose newest time is older than window_ are dropped, at most once per window.
    std::erase_if(seen_, [&](auto& e) { return e.second.empty() || now - e.second.back() > window_; });
    swept_ = now;
  }
  auto& times = seen_[key];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (times.size() >= most_) return false;
  times.push_back(now);
  return true;
}

std::string codeBook::give(const std::string& email, signClock::time_point now) {
  // Six digits, drawn without bias from 32 random bits.
  uint32_t n = 0;
  do {
    std::string b = randomBytes(4);
    std::memcpy(&n, b.data(), 4);
  } while (n >= 4294000000u);
  char code[8];
  // %06u zero-pads: 42 gives "000042"; code[8] holds six digits and the NUL.
  std::snprintf(code, sizeof code, "%06u", n % 1000000u);
  std::lock_guard g(mu_);
  // Expired codes of every address are swept whenever a code is given.
  std::erase_if(codes_, [&](auto& e) { return e.second.until <= now; });
  // A new code replaces any earlier one for this address and resets its tries.
  codes_[email] = pending{code, now + life, tries};
  return code;
}

bool codeBook::take(const std::string& email, std::string_view code, signClock::time_point now) {
  std::lock_guard g(mu_);
  auto it = codes_.find(email);
  if (it == codes_.end()) return false;
  // An expired or exhausted code is erased and refused even when the entered code matches.
  if (it->second.until <= now || it->second.left <= 0) {
    codes_.erase(it);
    return false;
  }
  // Surrounding space is trimmed from the entered code, and each mismatch costs one try.
  if (!sameSecret(it->second.code, trimmed(code))) {
    it->second.left--;
    return false;
  }
  // Erasing the code on success makes each code usable once.
  codes_.erase(it);
  return true;
}

void tokenBook::load() {
  // Loading happens once, lazily, under the caller's lock.
  if (loaded_) return;
  loaded_ = true;
  DIR* d = ::opendir(users_.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view file = e->d_name;
    if (!file.ends_with(".tokens") || file.starts_with(".")) continue;
    // "alice.tokens" gives the name "alice" (7 is the length of ".tokens"); each line of the file
    // is a token digest.
    std::string name(file.substr(0, file.size() - 7));
    for (auto& digest : linesOf(fileOf(name))) names_[digest] = name;
  }
  ::closedir(d);
}

result<std::string> tokenBook::issue(const std::string& name) {
  std::string token = urlBase64(randomBytes(32));
  // Only the SHA-256 digest is stored, so the token files hold nothing that can be presented as a
  // token.
  std::string digest = digestHex(token);
  std::lock_guard g(mu_);
  load();
  auto lines = linesOf(fileOf(name));
  lines.push_back(digest);
  // The oldest digests sit at the front and leave the map as well as the file.
  while (lines.size() > mostTokens) {
    names_.erase(lines.front());
    lines.erase(lines.begin());
  }
  // The file is written before the map changes, so a failed write leaves the map as it was.
  if (auto ok = writeAtomic(fileOf(name), joinLines(lines), 0644); !ok) return fail(ok.error());
  names_[digest] = name;
  return token;
}

std::string tokenBook::whose(std::string_view token) {
  // Empty tokens and tokens over 512 characters are refused before hashing.
  if (token.empty() || token.size() > 512) return "";
  std::string digest = digestHex(token);
  std::lock_guard g(mu_);
  load();
  auto it = names_.find(digest);
  if (it == names_.end()) return "";
  // The account's file has the last word: an account deleted (its files gone) has no tokens left.
  for (auto& line : linesOf(fileOf(it->second)))
    if (sameSecret(line, digest)) return it->second;
  // A stale map entry, whose digest is no longer in the file, is forgotten.
  names_.erase(it);
  return "";
}

result<> tokenBook::revoke(std::string_view token) {
  std::string digest = digestHex(token);
  std::lock_guard g(mu_);
  load();
  auto it = names_.find(digest);
  // An unknown token counts as already revoked.
  if (it == names_.end()) return {};
  std::string name = it->second;
  names_.erase(it);
  auto lines = linesOf(fileOf(name));
  std::erase(lines, digest);
  // Removing the last token deletes the account's file; a file already gone is fine.
  if (lines.empty()) {
    if (std::remove(fileOf(name).c_str()) != 0 && errno != ENOENT) return fail("could not keep");
    return {};
  }
  return writeAtomic(fileOf(name), joinLines(lines), 0644);
}

result<> tokenBook::revokeAll(const std::string& name) {
  std::lock_guard g(mu_);
  load();
  std::erase_if(names_, [&](auto& e) { return e.second == name; });
  if (std::remove(fileOf(name).c_str()) != 0 && errno != ENOENT) return fail("could not keep");
  return {};
}

std::string bearerOf(const request& r) {
  std::string header = r.head.get("Authorization");
  std::string_view t = trimmed(header);
  // The machine sends its token as the whole header or after "Bearer ", and some clients double it.
  for (int i = 0; i < 2 && (t.starts_with("Bearer ") || t.starts_with("bearer ")); i++) t = trimmed(t.substr(7));
  // Basic credentials are not a token.
  if (t.starts_with("Basic ")) return "";
  return std::string(t);
}

std::string signIn::caller(const request& r) {
  std::string t = bearerOf(r);
  return t.empty() ? "" : tokens_.whose(t);
}

bool signIn::limited(rateLimit& perAddress, rateLimit& perClient, const std::string& email, const request& r) {
  auto t = now();
  // The client's address without its port: every connection of one client counts alike.
  std::string client = r.remote.substr(0, r.remote.rfind(':'));
  // Both limits are consulted on every call, without short-circuiting, so each counts the attempt
  // it allows.
  bool a = perAddress.allow(email, t);
  bool c = perClient.allow(client, t);
  return !a || !c;
}

void signIn::token(response& w, request& r) {
  if (r.method != "POST") return fault(w, "method not allowed", 405);
  auto o = bodyObject(r);
  std::string email = o ? cleanEmail(textOf(*o, "email")) : "";
  if (email.empty()) return fault(w, "bad email", 400);
  if (limited(askAddress_, askClient_, email, r)) return fault(w, "too many requests", 429);
  // Whether the address has an account is read before the code is given and is reported as "new".
  bool fresh = links_.userByEmail(email).empty();
  std::string code = codes_.give(email, now());
  if (links_.sendCode) {
    links_.sendCode(email, code);
  } else {
    // Without a sendCode hook, the code is printed to standard error.
    std::fprintf(stderr, "sign-in code for %s: %s\n", email.c_str(), code.c_str());
    std::fflush(stderr);
  }
  std::string out;
  jsonWriter(out).object().field("new", fresh).end().finish();
  writeJSONText(w, out);
}

void signIn::login(response& w, request& r) {
  if (r.method != "POST") return fault(w, "method not allowed", 405);
  auto o = bodyObject(r);
  if (!o) return fault(w, "login failed", 400);
  std::string email = cleanEmail(textOf(*o, "email"));
  if (email.empty()) return fault(w, "bad email", 400);
  if (limited(loginAddress_, loginClient_, email, r)) return fault(w, "too many requests", 429);

  // For an existing account, any "name" in the body is ignored.
  std::string name = links_.userByEmail(email);
  bool fresh = name.empty();
  if (fresh) {
    // The name is checked before the code is spent, so a refused name can be corrected with it.
    name = textOf(*o, "name");
    if (!links_.validName(name)) return fault(w, "bad name", 400);
    if (links_.userExists(name)) return fault(w, "name taken", 409);
  }
  // A wrong, expired or exhausted code is answered 401 "login failed".
  if (!codes_.take(email, textOf(*o, "code"), now())) return fault(w, "login failed", 401);
  if (fresh) {
    // By this point the code is already spent, so a failed create needs a new code.
    if (auto made = links_.create(name, email); !made) return fault(w, "name taken", 409);
  }
  if (links_.joinInvited) links_.joinInvited(name, email);

  // A page that signs in again with its own valid token keeps it; any other gets a new one.
  std::string token = textOf(*o, "token");
  // A presented token is kept only when it still belongs to this same account.
  if (token.empty() || tokens_.whose(token) != name) {
    auto issued = tokens_.issue(name);
    if (!issued) return fault(w, "server error", 500);
    token = *issued;
  }
  std::string out;
  jsonWriter(out).object().field("token", token).field("username", name).end().finish();
  writeJSONText(w, out);
}

void signIn::logout(response& w, request& r) {
  if (r.method != "POST") return fault(w, "method not allowed", 405);
  std::string token = bearerOf(r);
  std::string name = token.empty() ? "" : tokens_.whose(token);
  // Without a valid bearer token the route answers 404.
  if (name.empty()) return fault(w, "404 page not found", 404);
  auto o = bodyObject(r);
  auto* all = o ? o->if_contains("all") : nullptr;
  // Only a JSON true for "all" revokes every token of the account; anything else revokes just the
  // presented one.
  bool everywhere = all && all->is_bool() && all->as_bool();
  auto done = everywhere ? tokens_.revokeAll(name) : tokens_.revoke(token);
  if (!done) return fault(w, "server error", 500);
  // Success is 204, with no body.
  w.status(204);
}

}  // namespace vasp
