// The server side of HTTP as handlers see it: a request, a response and the handler that joins them.
// The same types serve HTTP/1.1 and HTTP/2, plain and over TLS.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vasp {

// headers keeps fields in arrival order; names compare without regard to case.
class headers {
 public:
  // get returns the first value of a field, or "" when there is none.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // all returns every value of a field in order.
  std::vector<std::string> all(std::string_view name) const;
  // set replaces every value of a field with one.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

bool sameName(std::string_view a, std::string_view b);

// exchange is what a connection gives one request/response pair; the HTTP/1.1 and HTTP/2 connections
// and the test recorder implement it. Handlers never see it.
class exchange {
 public:
  virtual ~exchange() = default;
  // readBody reads up to n bytes of the request body; 0 means the body ended. Blocks the caller.
  virtual result<size_t> readBody(char* buf, size_t n) = 0;
  // send passes the status and headers (only on the first call), then body bytes. With flush the
  // bytes go out now; last marks the end of the response. Returns false once the client is gone.
  virtual bool send(int status, const headers& head, std::string_view body, bool flush, bool last) = 0;
  // sendShared sends body bytes that many responses share, at once; the connection may keep body
  // instead of copying it. A connection that cannot keep it copies it.
  virtual bool sendShared(int status, const headers& head, std::shared_ptr<const std::string> body) {
    return send(status, head, *body, true, false);
  }
  // room tells whether the client keeps up: little enough is queued and unsent. send itself never
  // waits; waitRoom waits until room() or the client is gone (at once on a connection thread).
  virtual bool room() = 0;
  virtual void waitRoom() = 0;
  virtual bool gone() = 0;
  // onGone registers a callback run once when the client goes away (at once if it has gone already).
  // It runs on a connection thread and must not block.
  virtual void onGone(std::function<void()> f) = 0;
  // onRoom registers a callback run once when room() turns true again (at once if it is true now).
  // It runs on a connection thread and must not block.
  virtual void onRoom(std::function<void()> f) = 0;
};

// request is one request as a handler sees it, valid for the handler call. Copy what a kept
// response needs later (the exchange is shared, so onGone keeps working).
class request {
 public:
  std::string method;   // "GET"
  std::string target;   // the raw request target: "/a%20b?x=1"
  std::string rawPath;  // the path as sent, still escaped: "/a%20b"
  std::string path;     // the path unescaped: "/a b"
  std::string query;    // the raw query without "?": "x=1"
  std::string host;     // the Host header, or the :authority of HTTP/2
  headers head;
  bool tls = false;
  int proto = 11;       // 10, 11 or 20
  std::string remote;   // peer address text
  std::map<std::string, std::string, std::less<>> values;  // path values set by the route table

  // value returns the path value of a route pattern's {name}, or "".
  std::string value(std::string_view name) const;
  // read reads up to n body bytes; 0 at the end of the body.
  result<size_t> read(char* buf, size_t n);
  // body reads the whole body; more than limit bytes is the error "request body too large".
  result<std::string> body(size_t limit);
  // gone is true once the client has gone away; onGone runs f then (see exchange::onGone).
  bool gone() const;
  void onGone(std::function<void()> f) const;
  // queryValue returns the first unescaped value of key in the query, and whether it was there.
  std::pair<std::string, bool> queryValue(std::string_view key) const;

  std::shared_ptr<exchange> x;  // set by the connection
};

// response writes one answer. The status and headers go out with the first write or flush; a handler
// that writes nothing answers 200 with an empty body. Writes from any thread are safe while the
// response lives; write waits while a slow client holds too much unsent, offer never waits.
class response : public std::enable_shared_from_this<response> {
 public:
  explicit response(std::shared_ptr<exchange> x) : x_(std::move(x)) {}
  ~response();
  response(const response&) = delete;
  response& operator=(const response&) = delete;

  headers& head() { return head_; }
  // status sets the status code; only the first call before anything is sent counts.
  void status(int code);
  int code() const { return code_; }
  bool sent() const { return sent_; }
  // write queues body bytes (nothing for HEAD requests); false once the client is gone.
  bool write(std::string_view data);
  // writeWhole answers with data as the whole body, its length known up front and its bytes handed to
  // the connection without a copy; after anything else was written it is write. It waits for a slow
  // client as write does, and the response ends with the handler as usual. False once the client is
  // gone.
  bool writeWhole(std::string data);
  // offer queues body bytes and sends them now, only when that needs no waiting; false when it
  // could not. room tells beforehand, and onRoom calls back once there is room again.
  bool offer(std::string_view data);
  // offerShared is offer for bytes many responses share (one event for every subscriber): they are
  // kept, not copied, until written.
  bool offerShared(std::shared_ptr<const std::string> data);
  bool room() const { return x_->room(); }
  void onRoom(std::function<void()> f) { x_->onRoom(std::move(f)); }
  // flush sends what is queued now.
  bool flush();
  // end finishes the response; the connection goes on to its next request.
  void end();
  bool ended() const { return ended_; }
  // keep makes the response outlive the handler call: it stays open until end() is called or the
  // last handle is dropped. An idle kept response holds no thread. The response must have been
  // made with std::make_shared (connections do so).
  std::shared_ptr<response> keep() { return shared_from_this(); }
  bool headOnly = false;  // HEAD: headers only

 private:
  bool pass(std::string_view data, bool flush, bool last, bool wait = true);

  std::recursive_mutex mu_;
  std::shared_ptr<exchange> x_;
  headers head_;
  int code_ = 0;
  bool sent_ = false, ended_ = false;
  std::string pending_;
};

// handler answers one request. The request and response live only during the call (unless the
// response is kept); a failure in one handler touches only its own request.
using handler = std::function<void(response&, request&)>;

// fault answers a plain-text error: the message, a line feed, and the status.
void fault(response& w, std::string_view message, int status);

// statusText gives the reason phrase of a status code ("Not Found").
std::string_view statusText(int code);

// unescape decodes %XX escapes (and, for queries, '+' as space); false on a malformed escape.
bool unescape(std::string_view in, std::string& out, bool query = false);

}  // namespace vasp
