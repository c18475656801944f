// Requests to the cloud through libcurl: short ones with a deadline and a cap on what is read.
#include "house/cloud_ask.h"

#include <curl/curl.h>

#include <memory>

#include "base/cloud_ca.h"
#include "base/transfer.h"

namespace vasp {

namespace {

struct taken {
  std::string body;
  size_t most = 0;
  bool full = false;  // the answer is longer than the cap; the transfer stopped there
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<taken*>(user);
  size_t got = size * n;
  size_t room = t->most - t->body.size();
  if (got > room) {
    t->full = true;
    return 0;  // stops the transfer: the rest of the answer is not wanted
  }
  t->body.append(data, got);
  return got;
}

bool breaksLine(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

cloudReply cloudAsk(std::string_view method, const std::string& url, std::string_view body,
                    const std::string& token, const headers& head, std::chrono::milliseconds limit, size_t most) {
  // A line break would end the header and start another one of the caller's choosing.
  if (breaksLine(token) || breaksLine(method)) return {};
  for (auto& [k, v] : head.items())
    if (breaksLine(k) || breaksLine(v)) return {};
  transferHandle c = newTransfer();
  if (!c) return {};
  std::string verb(method);
  taken t;
  t.most = most;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, long(limit.count()));
  // A cloud with its own certificate is trusted through the file named for it; checks stay on.
  if (std::string ca = cloudCA(); !ca.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &t);

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> lines(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& line) { lines.reset(curl_slist_append(lines.release(), line.c_str())); };
  if (!token.empty()) add("Authorization: " + token);
  for (auto& [k, v] : head.items()) add(k + ": " + v);
  if (!head.has("Content-Type")) add("Content-Type:");
  add("Expect:");
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, lines.get());

  if (verb == "HEAD") {
    curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  } else if (verb != "GET" || !body.empty()) {
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  CURLcode done = curl_easy_perform(c.get());
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // An answer cut at the cap would pass for a whole one (a file read short), so it counts as failed.
  if (done != CURLE_OK || t.full || status <= 0) return {};
  return {int(status), std::move(t.body)};
}

}  // namespace vasp
