// The cloud proxy through libcurl: the request body is streamed up as the client sends it, and the
// answer is streamed down piece by piece.
#include "sidecar/proxy.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "base/cloud_ca.h"
#include "base/transfer.h"

namespace vasp {

namespace {

// Hop-by-hop fields belong to one connection and are never passed on; lengths and framing are
// worked out again on each side.
bool hopByHop(std::string_view name) {
  for (std::string_view h : {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate",
                             "Proxy-Authorization", "TE", "Trailer", "Transfer-Encoding", "Upgrade",
                             "Content-Length", "Host", "Expect"})
    if (sameName(name, h)) return true;
  return false;
}

struct forward {
  response* w = nullptr;
  request* r = nullptr;
  const proxyOptions* o = nullptr;
  size_t given = 0;  // how much of o->body went up
  int status = 0;
  headers head;
  bool started = false;  // the answer's head went to the client
  bool lost = false;     // the client went away
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* f = static_cast<forward*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new head: an interim answer (100 Continue) is replaced by the final one.
    f->head = headers();
    auto space = line.find(' ');
    f->status = space == std::string_view::npos ? 502 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto name = line.substr(0, colon);
    if (!hopByHop(name) && !(name.size() >= 15 && sameName(name.substr(0, 15), "Access-Control-")))
      f->head.add(name, trimmed(line.substr(colon + 1)));
  }
  return size * n;
}

void start(forward* f) {
  if (f->started) return;
  f->started = true;
  f->w->status(f->status ? f->status : 502);
  for (auto& [k, v] : f->head.items()) f->w->head().add(k, v);
  f->w->flush();
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* f = static_cast<forward*>(user);
  start(f);
  if (!f->w->write(std::string_view(data, size * n)) || !f->w->flush()) {
    f->lost = true;
    return 0;
  }
  return size * n;
}

size_t onRead(char* buf, size_t size, size_t n, void* user) {
  auto* f = static_cast<forward*>(user);
  size_t room = size * n;
  if (f->o->body) {
    size_t left = f->o->body->size() - f->given;
    size_t take = std::min(left, room);
    std::copy_n(f->o->body->data() + f->given, take, buf);
    f->given += take;
    return take;
  }
  auto got = f->r->read(buf, room);
  return got ? *got : CURL_READFUNC_ABORT;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* f = static_cast<forward*>(user);
  if (f->o->cancel && f->o->cancel->load()) return 1;
  return f->r->gone() ? 1 : 0;
}

}  // namespace

std::string cloudBase() {
  const char* v = std::getenv("QUORBEL_CLOUD");
  std::string base = v ? v : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

void cloudProxy(response& w, request& r, const proxyOptions& o) {
  std::string base = cloudBase();
  transferHandle c = base.empty() ? transferHandle(nullptr, curl_easy_cleanup) : newTransfer();
  if (!c) {
    w.status(502);
    return;
  }
  forward f;
  f.w = &w;
  f.r = &r;
  f.o = &o;
  std::string url = base + (o.path ? *o.path : r.rawPath) + (r.query.empty() ? "" : "?" + r.query);
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A cloud with its own certificate is trusted through the file named for it, and only the cloud.
  if (std::string ca = cloudCA(); !ca.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &f);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &f);
  curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &f);
  // Answers pass through as the cloud wrote them, compressed or not.
  curl_easy_setopt(c.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L);

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> head(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& line) { head.reset(curl_slist_append(head.release(), line.c_str())); };
  for (auto& [k, v] : r.head.items())
    if (!hopByHop(k) && !(!o.token.empty() && sameName(k, "Authorization"))) add(k + ": " + v);
  if (!o.token.empty()) add("Authorization: Bearer " + o.token);
  add("Expect:");  // the body goes up at once
  add("Accept-Encoding:");
  if (!r.head.has("Content-Type")) add("Content-Type:");

  bool hasBody = o.body ? !o.body->empty() || (r.method != "GET" && r.method != "HEAD")
                        : r.head.has("Content-Length") || r.head.has("Transfer-Encoding") || r.proto == 20;
  if (r.method == "HEAD") {
    curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  } else if (hasBody && r.method != "GET") {
    curl_easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c.get(), CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(c.get(), CURLOPT_READDATA, &f);
    std::string length = o.body ? std::to_string(o.body->size()) : r.head.get("Content-Length");
    if (!length.empty()) curl_easy_setopt(c.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(std::atoll(length.c_str())));
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method != "GET") {
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, head.get());

  CURLcode done = curl_easy_perform(c.get());
  if (f.started) return;  // whatever ended it, the client has the answer so far
  if (done != CURLE_OK || f.status == 0) {
    w.status(502);
    return;
  }
  start(&f);  // an answer with an empty body
}

}  // namespace vasp
