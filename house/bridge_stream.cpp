// Reading a cloud place's event stream line by line, for as long as it lasts or until the relay that
// reads it is stopped. A multi handle lets a stop wake the transfer at once instead of at its next tick.
#include <curl/curl.h>

#include <memory>

#include "base/cloud_ca.h"
#include "base/transfer.h"
#include "house/bridge.h"

namespace vasp {

void relayStop::stop() {
  std::lock_guard g(mu_);
  if (stopped_) return;
  stopped_ = true;
  if (wake_) wake_();
  cv_.notify_all();
}

bool relayStop::stopped() {
  std::lock_guard g(mu_);
  return stopped_;
}

bool relayStop::wait(std::chrono::milliseconds d) {
  std::unique_lock g(mu_);
  return cv_.wait_for(g, d, [this] { return stopped_; });
}

void relayStop::onStop(std::function<void()> f) {
  std::lock_guard g(mu_);
  wake_ = std::move(f);
  if (stopped_ && wake_) wake_();
}

namespace {

struct reading {
  CURL* c = nullptr;
  const std::function<void()>* opened;
  const std::function<void(std::string_view)>* line;
  std::string buf;
  long status = 0;
};

size_t onHeader(char* data, size_t size, size_t n, void* to) {
  auto* r = static_cast<reading*>(to);
  std::string_view h(data, size * n);
  // The blank line ends a header block; an interim answer (1xx) has one of its own.
  if (h == "\r\n" || h == "\n") {
    long code = 0;
    curl_easy_getinfo(r->c, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      r->status = code;
      if (code == 200) (*r->opened)();
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* to) {
  auto* r = static_cast<reading*>(to);
  if (r->status != 200) return 0;  // nothing but a stream is read
  size_t from = 0, seen = r->buf.size();  // lines are looked for in what came now
  r->buf.append(data, size * n);
  for (size_t nl; (nl = r->buf.find('\n', seen)) != std::string::npos; from = seen = nl + 1) {
    if (nl - from > longestLine) return 0;
    std::string_view l(r->buf.data() + from, nl - from);
    if (l.ends_with('\r')) l.remove_suffix(1);
    (*r->line)(l);
  }
  r->buf.erase(0, from);
  if (r->buf.size() > longestLine) return 0;
  return size * n;
}

}  // namespace

int readStream(const std::string& url, const std::string& token, relayStop& stop,
               const std::function<void()>& opened, const std::function<void(std::string_view)>& line) {
  transferHandle c = newTransfer();
  std::unique_ptr<CURLM, void (*)(CURLM*)> m(curl_multi_init(), [](CURLM* m) { curl_multi_cleanup(m); });
  if (!c || !m) return 0;
  reading r;
  r.c = c.get();
  r.opened = &opened;
  r.line = &line;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // The stream has no deadline, but the cloud sends a heartbeat every 25 seconds: a connection that
  // stays silent for three of them is gone, and the relay connects again.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, 75L);
  curl_easy_setopt(c.get(), CURLOPT_TCP_KEEPALIVE, 1L);
  if (std::string ca = cloudCA(); !ca.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> head(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& l) { head.reset(curl_slist_append(head.release(), l.c_str())); };
  add("Accept: text/event-stream");
  if (!token.empty()) add("Authorization: " + token);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, head.get());
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &r);

  curl_multi_add_handle(m.get(), c.get());
  stop.onStop([mh = m.get()] { curl_multi_wakeup(mh); });
  int running = 1;
  while (running && !stop.stopped()) {
    if (curl_multi_perform(m.get(), &running) != CURLM_OK) break;
    if (running && curl_multi_poll(m.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  stop.onStop(nullptr);
  curl_multi_remove_handle(m.get(), c.get());
  return int(r.status);
}

}  // namespace vasp
