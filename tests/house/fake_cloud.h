// A stand-in cloud on loopback for tests of the requests a sidecar makes: it records every request
// and answers with what the test gives it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/server.h"

namespace vasp {

struct asked {
  std::string method, path, body, token, accept;
};

class fakeCloud {
 public:
  using answerer = std::function<void(response& w, request& r, const std::string& body)>;

  // The server lives for the rest of the process; state is shared with it, so the cloud may go.
  explicit fakeCloud(answerer a) : s_(std::make_shared<state>()) {
    s_->answer = std::move(a);
    auto s = s_;
    auto at = serve("127.0.0.1:0", [s](response& w, request& r) {
      auto body = r.body(64 << 20);
      std::string b = body ? *body : "";
      {
        std::lock_guard g(s->mu);
        s->seen.push_back({r.method, r.rawPath, b, r.head.get("Authorization"), r.head.get("Accept")});
      }
      std::function<void(response&, request&, const std::string&)> a;
      {
        std::lock_guard g(s->mu);
        a = s->answer;
      }
      a(w, r, b);
    });
    origin = at ? "http://" + *at : "";
  }

  void answer(answerer a) {
    std::lock_guard g(s_->mu);
    s_->answer = std::move(a);
  }
  std::vector<asked> seen() {
    std::lock_guard g(s_->mu);
    return s_->seen;
  }
  size_t count(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (auto& a : seen())
      if (a.method == method && a.path == path) n++;
    return n;
  }

  std::string origin;

 private:
  struct state {
    std::mutex mu;
    answerer answer;
    std::vector<asked> seen;
  };
  std::shared_ptr<state> s_;
};

}  // namespace vasp
