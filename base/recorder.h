// recorder is an in-memory exchange for tests: it plays a request body and keeps what the handler sent.
#pragma once

#include <mutex>

#include "base/http.h"

namespace vasp {

class recorder : public exchange {
 public:
  explicit recorder(std::string body = "") : in_(std::move(body)) {}

  result<size_t> readBody(char* buf, size_t n) override {
    size_t k = std::min(n, in_.size() - at_);
    std::copy_n(in_.data() + at_, k, buf);
    at_ += k;
    return k;
  }
  bool send(int status, const headers& head, std::string_view body, bool, bool last) override {
    std::lock_guard g(mu_);
    if (sends++ == 0) {
      code = status;
      head_ = head;
    }
    out.append(body);
    if (last) done = true;
    return !left;
  }
  bool room() override { return true; }
  void waitRoom() override {}
  bool gone() override { return left; }
  void onGone(std::function<void()> f) override {
    if (left) f();
    else goneFns_.push_back(std::move(f));
  }
  void onRoom(std::function<void()> f) override { f(); }
  // leave acts out the client going away.
  void leave() {
    left = true;
    for (auto& f : goneFns_) f();
    goneFns_.clear();
  }
  const headers& head() const { return head_; }

  int code = 0;
  int sends = 0;
  std::string out;
  bool done = false, left = false;

 private:
  std::mutex mu_;
  std::string in_;
  size_t at_ = 0;
  headers head_;
  std::vector<std::function<void()>> goneFns_;
};

// recorded makes a request and response over a fresh recorder, ready for a handler.
struct recorded {
  std::shared_ptr<recorder> rec;
  request req;
  std::shared_ptr<response> res;
};
inline recorded record(std::string method, std::string target, std::string body = "") {
  recorded r;
  r.rec = std::make_shared<recorder>(std::move(body));
  r.req.method = std::move(method);
  r.req.target = target;
  auto q = target.find('?');
  r.req.rawPath = target.substr(0, q);
  if (q != std::string::npos) r.req.query = target.substr(q + 1);
  unescape(r.req.rawPath, r.req.path);
  r.req.host = "127.0.0.1";
  r.req.x = r.rec;
  r.res = std::make_shared<response>(r.rec);
  r.res->headOnly = r.req.method == "HEAD";
  return r;
}

}  // namespace vasp
