// Finding the cloud place of a local folder and asking it things with the machine's token.
#include "house/cloud_link.h"

#include <map>
#include <mutex>

#include "house/cloud_ask.h"
#include "store/disk_card.h"

namespace vasp {

namespace {

using namespace std::chrono_literals;

// How long the cloud's answer about an address is believed: a known place for an hour, an unknown
// one for a minute, so a place made meanwhile is found soon without asking on every request.
constexpr std::chrono::seconds knownFresh = 1h, unknownFresh = 60s;
constexpr std::chrono::milliseconds openLimit = 5s, placeLimit = 30s;
constexpr size_t openMost = 4096, placeMost = 4 << 20;

struct knownPlace {
  std::string place;
  std::chrono::steady_clock::time_point at;
};

std::mutex knockMu;
std::map<std::string, knownPlace, std::less<>> knocks;

std::string origin() { return cloudLink().origin ? cloudLink().origin() : ""; }

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

cloudLinks& cloudLink() {
  static cloudLinks links;
  return links;
}

std::string cloudLine(const std::string& root) {
  if (auto h = houseAt(root)) return "@" + h->owner;
  auto a = addressAt(root);
  if (a.owner.empty()) return "";
  return a.owner + "/" + a.name;
}

cloudReply cloudAnswer(const std::string& line, const std::string& token) {
  std::string base = origin();
  if (base.empty()) return {};
  auto got = cloudAsk("POST", base + "/open", line, token, headers{}, openLimit, openMost);
  if (got.status != 200) return {got.status, ""};
  return {200, trimmed(got.body)};
}

std::string cloudKnock(const std::string& line, const std::string& token) {
  std::string k = line + "\n" + token;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard g(knockMu);
    if (auto it = knocks.find(k); it != knocks.end()) {
      auto fresh = it->second.place.empty() ? unknownFresh : knownFresh;
      if (now - it->second.at < fresh) return it->second.place;
    }
  }
  // The lock is not held across the request: two callers may both ask, and the later answer stays.
  std::string place = cloudAnswer(line, token).body;
  std::lock_guard g(knockMu);
  knocks[k] = {place, std::chrono::steady_clock::now()};
  return place;
}

void knownAs(const std::string& line, const std::string& token, const std::string& place) {
  std::lock_guard g(knockMu);
  knocks[line + "\n" + token] = {place, std::chrono::steady_clock::now()};
}

cloudWhere cloudPlace(const std::string& root) {
  cloudWhere w;
  std::string line = cloudLine(root);
  w.token = cloudLink().token ? cloudLink().token() : "";
  if (line.empty() || w.token.empty()) return w;
  w.place = cloudKnock(line, w.token);
  w.ok = !w.place.empty();
  return w;
}

cloudReply placeDo(const std::string& place, const std::string& token, std::string_view method,
                   std::string_view path, std::string_view body, const headers& head) {
  std::string base = origin();
  if (base.empty() || place.empty()) return {};
  return cloudAsk(method, base + place + "/" + std::string(path), body, token, head, placeLimit, placeMost);
}

cloudReply cloudDo(const std::string& root, std::string_view method, std::string_view path,
                   std::string_view body, const headers& head) {
  auto where = cloudPlace(root);
  if (!where.ok) return {};
  return placeDo(where.place, where.token, method, path, body, head);
}

std::string cloudPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-._~$&+,:;=@/").find(char(c)) != std::string_view::npos;
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int relayCloud(response& w, request& r, const std::string& root, std::string_view path) {
  std::string body;
  if (r.method != "GET" && r.method != "HEAD") {
    auto b = r.body(placeMost);
    if (!b) return 0;
    body = std::move(*b);
  }
  headers head;
  if (auto accept = r.head.get("Accept"); !accept.empty()) head.set("Accept", accept);
  // A folder is asked for with its final "/", which the tree path has lost.
  std::string at = cloudPath(path);
  if (r.path.ends_with('/') && !at.empty() && !at.ends_with('/')) at += '/';
  auto reply = cloudDo(root, r.method, at, body, head);
  if (reply.status == 0) return 0;
  w.status(reply.status);
  w.write(reply.body);
  return reply.status;
}

}  // namespace vasp
