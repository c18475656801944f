// The machine verbs: each one a thing a page or the command-line client asks of this machine.
#include "sidecar/verbs.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string_view>

#include "house/cloud_link.h"
#include "sidecar/desk.h"
#include "sidecar/houses.h"
#include "sidecar/link_into.h"
#include "sidecar/open.h"
#include "sidecar/page_link.h"
#include "sidecar/tell_shell.h"

namespace vasp {

namespace {

constexpr size_t verbLimit = 4096;

// Agent applications are reached only through their URL schemes.
const std::map<std::string, std::string, std::less<>> agentTemplates = {
    {"claude", "claude://code/new?folder={folder}&q={words}"},
    {"codex", "codex://threads/new?path={folder}&prompt={words}"},
};

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// httpLink is text as a parsed http or https URL in its normalised form (scheme and host in lower
// case), or "" when it is neither. The parser refuses control characters, so the result is always
// one line.
std::string httpLink(const std::string& text) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "";
  auto part = [&](CURLUPart which) {
    char* got = nullptr;
    if (curl_url_get(u.get(), which, &got, 0) != CURLUE_OK) return std::string();
    std::string s = got;
    curl_free(got);
    return s;
  };
  std::string scheme = part(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return "";
  std::string host = lower(part(CURLUPART_HOST));
  if (curl_url_set(u.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return "";
  return part(CURLUPART_URL);
}

// queryEscaped escapes s as one component of a URL query, a space becoming "+".
std::string queryEscaped(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
    else if (c == ' ') out += '+';
    else out.append({'%', hex[c >> 4], hex[c & 15]});
  }
  return out;
}

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// landingOf is the stream key the cloud gives the repository at owner/name, "" when it names none.
std::string landingOf(const std::string& owner, const std::string& name, const std::string& token) {
  std::string place = cloudKnock(owner + "/" + name, token);
  const std::string_view repo = "/api/repo/";
  if (!place.starts_with(repo)) return "";
  return place.substr(repo.size(), place.find('/', repo.size()) - repo.size());
}

// checkoutFor finds the local checkout folder of a place address, cloning it into its house when
// needed. A clone another request has under way is waited for until it lands.
result<std::string> checkoutFor(const std::string& address, const std::string& token) {
  if (std::string dir = checkoutOf(address, token); !dir.empty()) return dir;
  auto [owner, name] = addressParts(address);
  auto h = houseOf(owner);
  if (h && !name.empty()) {
    std::string dir = h->root + "/" + std::string(baseOf(name));
    std::string key = birthingAt(dir) ? landingOf(owner, std::string(baseOf(name)), token) : "";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waited = false;
    while (!key.empty() && birthingAt(dir) && std::chrono::steady_clock::now() < until) {
      waited = true;
      if (landing(key, std::chrono::seconds(1))) break;
    }
    if (waited)
      if (std::string got = checkoutOf(address, token); !got.empty()) return got;
  }
  return fail("no local checkout of " + address);
}

// folderOf is an absolute path as it is, or the checkout of an address.
result<std::string> folderOf(const std::string& where, const request& r) {
  if (where.starts_with("/")) return where;
  return checkoutFor(where, callerToken(r));
}

void answerText(response& w, int status, const std::string& text) {
  w.head().set("Content-Type", "text/plain; charset=utf-8");
  w.status(status);
  w.write(text);
}

void reveal(response& w, request& r, const std::string& body) {
  auto folder = folderOf(body, r);
  if (!folder) return fault(w, folder.error().text(), 500);
  revealFile(*folder);
  w.status(204);
}

// agent starts an agent app in a folder: the body's lines are the agent's name, the folder (or a place
// address) and the words to start with.
void agent(response& w, request& r, const std::string& body) {
  auto nl = body.find('\n');
  std::string name = body.substr(0, nl);
  std::string rest = nl == std::string::npos ? "" : body.substr(nl + 1);
  nl = rest.find('\n');
  std::string where = rest.substr(0, nl);
  std::string words = nl == std::string::npos ? "" : rest.substr(nl + 1);

  auto form = agentTemplates.find(lower(name));
  if (form == agentTemplates.end()) return fault(w, "no such agent", 404);
  // An agent works in the repository's folder, whichever branch the address names.
  if (!where.starts_with("/")) {
    auto [owner, repo] = addressParts(where);
    where = owner + (repo.empty() ? "" : "/" + std::string(baseOf(repo)));
  }
  auto folder = folderOf(where, r);
  if (!folder) return fault(w, folder.error().text(), 500);
  std::string url = form->second;
  replaceAll(url, "{folder}", queryEscaped(*folder));
  replaceAll(url, "{words}", queryEscaped(words));
  openURL(url);
  w.status(204);
}

void link(response& w, const std::string& body) {
  auto space = body.find(' ');
  if (space == std::string::npos || !body.substr(space + 1).starts_with("/")) return fault(w, "bad request", 400);
  auto made = linkIntoHouse(body.substr(0, space), body.substr(space + 1));
  if (!made) return fault(w, made.error().text(), 500);
  answerText(w, 200, *made);
}

}  // namespace

void machineVerb(response& w, request& r) {
  // Browsers say where a request comes from; a page of another site must not drive this machine.
  if (r.head.has("Sec-Fetch-Site") && r.head.get("Sec-Fetch-Site") != "same-origin") return fault(w, "not yours", 403);
  auto read = r.body(verbLimit);
  if (!read) return fault(w, "bad request", 400);
  std::string body = trimmed(*read);
  std::string verb = r.value("verb");

  if (verb == "folder") return answerText(w, 200, chooseFolder());
  if (verb == "reveal") return reveal(w, r, body);
  if (verb == "agent") return agent(w, r, body);
  if (verb == "visit" || verb == "page") {
    std::string url = httpLink(body);
    if (url.empty()) return fault(w, "only http links", 400);
    if (verb == "page") return answerText(w, 200, pageLink(url));
    tellShell("visit " + url);
    return w.status(204);
  }
  if (verb == "link") return link(w, body);
  if (verb == "open") {
    if (body.empty()) return fault(w, "bad request", 400);
    return openVerb(w, r, body);
  }
  fault(w, "no such path", 404);
}

}  // namespace vasp
