// A served folder for black-box tests: quorbel running in a fresh home, real git folders opened as
// places through POST /open, and requests over plain HTTP/1.1 or over TLS with HTTP/2.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "base/json.h"
#include "tests/sidecar/run.h"

namespace place {

using namespace run;

enum proto { h1, h2 };

inline std::string protoName(const ::testing::TestParamInfo<proto>& p) { return p.param == h1 ? "h1" : "h2"; }

struct answer {
  int status = 0;
  long version = 0;
  std::map<std::string, std::string> head;  // lower-case names
  std::string body;
  std::string header(const std::string& name) const {
    auto at = head.find(name);
    return at == head.end() ? "" : at->second;
  }
};

inline size_t collect(char* data, size_t size, size_t n, void* to) {
  static_cast<std::string*>(to)->append(data, size * n);
  return size * n;
}

inline size_t headerLine(char* data, size_t size, size_t n, void* to) {
  auto* a = static_cast<answer*>(to);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    a->head.clear();  // an interim answer gives way to the final one
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    size_t v = line.find_first_not_of(' ', colon + 1);
    a->head[name] = v == std::string::npos ? "" : line.substr(v);
  }
  return size * n;
}

// setup makes a curl handle for one request to path on the loopback port: plain HTTP/1.1, or TLS
// offering only h2 in ALPN. head holds "Name: value" lines separated by "\n". The path is sent as
// written, ".." and escapes included.
inline CURL* setup(int port, proto p, const std::string& method, const std::string& path, const std::string& head,
                   const std::string* body, curl_slist** list) {
  CURL* c = curl_easy_init();
  std::string url = std::string(p == h2 ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, p == h2 ? long(CURL_HTTP_VERSION_2TLS) : long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  *list = curl_slist_append(nullptr, "Expect:");
  for (size_t at = 0; at < head.size();) {
    size_t nl = head.find('\n', at);
    if (nl == std::string::npos) nl = head.size();
    if (nl > at) *list = curl_slist_append(*list, head.substr(at, nl - at).c_str());
    at = nl + 1;
  }
  if (body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body->size()));
  }
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (method != "GET" || body) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, *list);
  return c;
}

// fetch sends one request and reads the whole answer; over h2 it checks that HTTP/2 was spoken.
inline answer fetch(int port, proto p, const std::string& method, const std::string& path, const std::string& head = "",
                    std::optional<std::string> body = std::nullopt) {
  answer a;
  curl_slist* list = nullptr;
  CURL* c = setup(port, p, method, path, head, body ? &*body : nullptr, &list);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  CURLcode rc = curl_easy_perform(c);
  EXPECT_EQ(rc, CURLE_OK) << method << " " << path << ": " << curl_easy_strerror(rc);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &a.version);
  a.status = int(code);
  curl_easy_cleanup(c);
  curl_slist_free_all(list);
  if (p == h2 && rc == CURLE_OK) {
    EXPECT_EQ(a.version, long(CURL_HTTP_VERSION_2_0)) << path;
  }
  return a;
}

// streamUntil reads an event stream at path until enough says it has what it waits for, or the limit
// passes; started runs once the first bytes arrived (the stream is subscribed by then).
inline std::string streamUntil(int port, proto p, const std::string& path,
                               const std::function<bool(const std::string&)>& enough,
                               const std::function<void()>& started, long limitMs = 15000) {
  struct reading {
    std::string text;
    const std::function<bool(const std::string&)>* enough;
    std::atomic<bool> begun{false};
  } r;
  r.enough = &enough;
  curl_slist* list = nullptr;
  CURL* c = setup(port, p, "GET", path, "Accept: text/event-stream", nullptr, &list);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limitMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* to) -> size_t {
    auto* r = static_cast<reading*>(to);
    r->text.append(data, size * n);
    r->begun = true;
    return (*r->enough)(r->text) ? 0 : size * n;  // 0 ends the transfer
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  std::thread reader([&] { curl_easy_perform(c); });
  if (waitFor([&] { return r.begun.load(); }, 10s)) started();
  reader.join();
  curl_easy_cleanup(c);
  curl_slist_free_all(list);
  return r.text;
}

inline boost::json::value json(const std::string& text) {
  auto v = vasp::parseJSON(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : boost::json::value();
}

// names lists the `name` members of a JSON object's rows.
inline std::vector<std::string> names(const std::string& text) {
  std::vector<std::string> out;
  auto v = json(text);
  if (!v.is_object() || !v.as_object().contains("rows")) return out;
  for (auto& row : v.at("rows").as_array()) out.emplace_back(row.at("name").as_string());
  return out;
}

// sh runs a shell command in dir with a fixed git identity; the test fails when it does.
inline void sh(const fs::path& dir, const std::string& command) {
  std::string line = "cd '" + dir.string() +
                     "' && GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t "
                     "GIT_COMMITTER_EMAIL=t@example.com GIT_CONFIG_NOSYSTEM=1 " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

// gitFolder makes dir a git repository on branch main holding files (path -> content), all committed.
inline void gitFolder(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir);
  for (auto& [path, text] : files) spill(dir / path, text);
  sh(dir, "git init -q -b main && git add -A && git commit -q --allow-empty -m first");
}

// server is quorbel serving on a free port with HOME in a fresh folder; extra changes its environment.
struct server {
  tempDir home;
  int port = freePort();
  std::unique_ptr<child> c;

  explicit server(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {{"HOME", home.path.string()},
                                              {"QUORBEL_PORT", std::to_string(port)},
                                              {"QUORBEL_SRC", ""},
                                              {"QUORBEL_CLOUD", ""}};
    for (auto& [k, v] : extra) env[k] = v;
    c = start(exe, {"quorbel"}, env);
    std::string line = c->line();
    EXPECT_EQ(line, "http://127.0.0.1:" + std::to_string(port) + "\n") << c->errText;
  }

  // open opens folder as a place and gives its path prefix ("/api/repo/KEY/file/me"); "" on failure.
  std::string open(const fs::path& folder) {
    auto a = fetch(port, h1, "POST", "/open", "", folder.string());
    std::string origin = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.body.starts_with(origin + "/api/repo/")) << a.body;
    return a.body.starts_with(origin) ? a.body.substr(origin.size()) : "";
  }
};

// shared is one server for every test in this binary that needs no special environment.
inline server& shared() {
  static server s;
  return s;
}

// folder is a fresh git folder under a temporary parent (so "outside" has somewhere to be), opened
// on the shared server.
struct folder {
  tempDir top;
  fs::path dir = top.path / "f";
  std::string at;  // the place's path prefix
  folder(std::initializer_list<std::pair<const std::string, std::string>> files) {
    gitFolder(dir, std::map<std::string, std::string>(files));
    at = shared().open(dir);
  }
  answer go(proto p, const std::string& method, const std::string& path, const std::string& head = "",
            std::optional<std::string> body = std::nullopt) {
    return fetch(shared().port, p, method, at + path, head, std::move(body));
  }
};

}  // namespace place
