// A stream of a place that is not here yet comes from the cloud until the place lands on this
// machine; then it ends, so the client reconnects and reaches the local place.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/server.h"
#include "house/roots.h"
#include "sidecar/machine.h"
#include "sidecar/serve.h"

namespace vasp {
namespace {

using namespace std::chrono_literals;

size_t keepBytes(char*, size_t size, size_t n, void* to) {
  static_cast<std::atomic<size_t>*>(to)->fetch_add(size * n);
  return size * n;
}

TEST(landing, aProxiedStreamEndsWhenItsPlaceLands) {
  static std::mutex keptMu;
  static std::vector<std::shared_ptr<response>> kept;
  // The cloud holds every stream open and never ends it.
  auto cloud = serve("127.0.0.1:0", [](response& w, request&) {
    auto k = w.keep();
    k->head().set("Content-Type", "text/event-stream");
    k->write(": open\n\n");
    k->flush();
    std::lock_guard g(keptMu);
    kept.push_back(k);
  });
  ASSERT_TRUE(cloud.has_value());
  ::setenv("QUORBEL_CLOUD", ("http://" + *cloud).c_str(), 1);
  auto machine = serve("127.0.0.1:0", serveMachine);
  ASSERT_TRUE(machine.has_value());
  announce("http://" + *machine);  // the machine answers requests addressed to its own port only

  std::atomic<size_t> got{0};
  std::atomic<bool> ended{false};
  std::string url = "http://" + *machine + "/api/repo/far-away/file/me/";
  std::thread reader([&] {
    CURL* c = curl_easy_init();
    curl_slist* head = curl_slist_append(nullptr, "Accept: text/event-stream");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, head);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_perform(c);
    curl_slist_free_all(head);
    curl_easy_cleanup(c);
    ended = true;
  });

  auto until = std::chrono::steady_clock::now() + 10s;
  while (got == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_GT(got.load(), 0u) << "the cloud's stream passes through";
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(ended) << "the stream stays open while the place is elsewhere";

  landed("another-place");
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(ended) << "only its own place ends it";

  auto landedAt = std::chrono::steady_clock::now();
  landed("far-away");
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - landedAt, 3s);
}

}  // namespace
}  // namespace vasp
