// HTTP/1.1 connections: Beast parses requests; responses are framed here (Content-Length when the
// whole body is known at the first send, chunked otherwise) so that streams and zips can run for
// hours. One connection runs on one event loop; handlers run on their own threads and reach the
// connection through its exchange.
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cctype>
#include <deque>

#include "base/conn.h"
#include "base/deadline.h"
#include "base/trim.h"

namespace vasp::net {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// A writer waits while this much is unsent, counting what the write in progress holds: a client
// that reads slowly costs the server no more than this.
constexpr size_t highWater = 512 << 10;
constexpr size_t lowWater = 128 << 10;

bool splitHeadless(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

template <class Stream>
struct h1conn;

// outQueue is what waits to be written: text of the connection's own, and shared pieces (one event's
// encoding, held once for every subscriber) that are written without a copy.
struct outQueue {
  std::vector<std::shared_ptr<const std::string>> pieces;
  std::string tail;  // text not yet made a piece
  size_t bytes = 0;  // in pieces

  size_t size() const { return bytes + tail.size(); }
  bool empty() const { return size() == 0; }
  void seal() {
    if (tail.empty()) return;
    bytes += tail.size();
    pieces.push_back(std::make_shared<const std::string>(std::move(tail)));
    tail.clear();
  }
  void add(std::shared_ptr<const std::string> p) {
    seal();
    bytes += p->size();
    pieces.push_back(std::move(p));
  }
};

// The exchange of one request on an HTTP/1.1 connection.
template <class Stream>
struct h1x : exchange, departure, std::enable_shared_from_this<h1x<Stream>> {
  std::shared_ptr<h1conn<Stream>> c;
  bool headOnly = false, close = false, http10 = false;
  bool broken = false;  // the body could not be read to its end: the connection cannot go on
  bool expect100 = false;  // the client waits for "100 Continue" before it sends the body
  bool started = false, chunked = false, done = false;
  std::function<void()> roomFn;

  // body reads, answered on the loop thread
  bool bodyDone = false;
  bool reading = false;
  result<size_t> got = 0;

  result<size_t> readBody(char* buf, size_t n) override;
  bool send(int status, const headers& head, std::string_view body, bool flush, bool last) override;
  bool sendShared(int status, const headers& head, std::shared_ptr<const std::string> body) override;
  void kick();  // mu held
  bool room() override;
  void waitRoom() override;
  void onRoom(std::function<void()> f) override {
    std::unique_lock g(mu);
    if (left || c->unsent() < highWater) {
      g.unlock();
      f();
      return;
    }
    roomFn = std::move(f);
  }
  bool gone() override { return isGone(); }
  void onGone(std::function<void()> f) override { whenGone(std::move(f)); }
};

template <class Stream>
struct h1conn : std::enable_shared_from_this<h1conn<Stream>> {
  std::shared_ptr<Stream> s;
  boost::beast::flat_buffer buf;
  const served& h;
  std::optional<http::request_parser<http::buffer_body>> parser;
  std::shared_ptr<h1x<Stream>> x;  // the exchange in progress

  // output, shared with handler threads under x->mu
  outQueue outq;
  std::vector<std::shared_ptr<const std::string>> wbuf;  // what the write in progress holds
  size_t flying = 0;                                       // its bytes (under x->mu)
  size_t unsent() const { return outq.size() + flying; }
  bool writing = false;
  bool kicked = false;    // a pump is already on its way to the loop (under x->mu)
  bool watching = false;  // a read is out to notice the client leaving
  bool returned = false;  // the handler call has returned

  std::string remote;  // the peer's address, read once per connection

  // One deadline at a time for reading: the header block, a piece of the body, or the wait for the
  // next request; and one for a write the client leaves untaken too long.
  deadline reading, sending;
  bool fresh = true;  // no request has been read yet

  h1conn(std::shared_ptr<Stream> st, boost::beast::flat_buffer b, const served& hh)
      : s(std::move(st)),
        buf(std::move(b)),
        h(hh),
        reading(boost::beast::get_lowest_layer(*s).get_executor(), [this] { shut(); }),
        sending(boost::beast::get_lowest_layer(*s).get_executor(), [this] { stalled(); }) {
    error_code ec;
    auto peer = sock().remote_endpoint(ec);
    if (!ec) remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  }

  auto& sock() { return boost::beast::get_lowest_layer(*s); }
  auto exec() { return sock().get_executor(); }

  // arm closes the connection unless disarm comes first, within d; runs on the loop thread.
  void arm(std::chrono::milliseconds d) { reading.set(d, this->shared_from_this()); }
  void disarm() { reading.clear(); }

  // stalled drops a connection whose client left a write untaken: what it did not take is dropped
  // with it, not kept in the kernel.
  void stalled() {
    error_code ignored;
    sock().set_option(asio::socket_base::linger(true, 0), ignored);
    if (x) x->leave();
    shut();
  }

  void next() {
    x.reset();
    returned = false;
    parser.emplace();
    parser->header_limit(headerLimit);
    parser->body_limit(h.lim.maxBody);
    if (!fresh && buf.size() == 0) {
      // Between requests the client may take the idle time to start the next one; once it has,
      // the header block must be done within the header time.
      arm(h.lim.idle);
      s->async_read_some(buf.prepare(4096), [self = this->shared_from_this()](error_code ec, size_t n) {
        if (ec) return self->shut();
        self->buf.commit(n);
        self->readHeader();
      });
      return;
    }
    readHeader();
  }

  void readHeader() {
    fresh = false;
    arm(h.lim.header);
    http::async_read_header(*s, buf, *parser, [self = this->shared_from_this()](error_code ec, size_t) {
      self->disarm();
      self->onHeader(ec);
    });
  }

  void shut() {
    // The exchange points back at this connection: let go of it, so neither outlives the socket.
    if (x) {
      auto x1 = std::move(x);
      x.reset();
      x1->leave();
    }
    reading.stop();
    sending.stop();
    error_code ec;
    sock().shutdown(tcp::socket::shutdown_both, ec);
    sock().close(ec);
  }

  void onHeader(error_code ec) {
    if (ec) {
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
          ec == asio::error::operation_aborted || ec == asio::ssl::error::stream_truncated)
        return shut();
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return refuse(431, "request header fields too large");
      if (ec == http::error::body_limit) return refuse(413, "request body too large");
      return badRequest();
    }
    busyNow();
    auto& m = parser->get();
    if (!wellFramed(m)) return badRequest();
    if (auto n = parser->content_length(); n && *n > h.lim.maxBody) return refuse(413, "request body too large");
    auto x1 = std::make_shared<h1x<Stream>>();
    x1->c = this->shared_from_this();
    x = x1;
    request r;
    r.method = std::string(m.method_string());
    r.target = std::string(m.target());
    r.proto = m.version() == 10 ? 10 : 11;
    r.tls = !std::is_same_v<Stream, tcp::socket>;
    for (auto& f : m) r.head.add(f.name_string(), f.value());
    r.host = r.head.get("Host");
    r.remote = remote;
    if (r.method.empty() || r.target.empty() || !splitTarget(r) || (r.proto == 11 && !m.count(http::field::host)))
      return badRequest();
    x1->http10 = r.proto == 10;
    x1->close = !m.keep_alive();
    x1->headOnly = r.method == "HEAD";
    x1->bodyDone = parser->is_done();
    x1->expect100 = !x1->bodyDone && r.proto == 11 && sameName(r.head.get("Expect"), "100-continue");
    r.x = x1;
    auto w = std::make_shared<response>(x1);
    w->headOnly = x1->headOnly;
    if (x1->bodyDone && h.quick && h.quick(r)) {
      h.h(*w, r);
      w.reset();
      return onReturned(x1);
    }
    std::function<void()> job = [self = this->shared_from_this(), x1, w, r = std::move(r)]() mutable {
      self->h.h(*w, r);
      w.reset();  // ends the response unless the handler kept it
      asio::post(self->exec(), [self, x1] { self->onReturned(x1); });
    };
    if (work(h, job)) return;
    // Every handler thread is taken: answer at once, and drop the connection if a body was coming,
    // since nobody will read it.
    if (!x1->bodyDone) x1->close = true;
    x1->expect100 = false;
    busy(*w);
    job = nullptr;
    w.reset();
    onReturned(x1);
  }

  // wellFramed refuses what two parsers could read differently (RFC 9112 6.1, 6.3): a
  // Transfer-Encoding other than "chunked" alone, or beside a Content-Length, or in HTTP/1.0, and a
  // Host that is missing from HTTP/1.1, given twice, or not a host and port.
  static bool wellFramed(const http::request<http::buffer_body>& m) {
    size_t hosts = m.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && m.version() != 10)) return false;
    if (hosts == 1 && !hostLike(m[http::field::host])) return false;
    if (m.count(http::field::transfer_encoding) == 0) return true;
    if (m.version() == 10 || m.count(http::field::content_length)) return false;
    int codings = 0;
    for (auto& f : m) {
      if (f.name() != http::field::transfer_encoding) continue;
      std::string_view v = f.value();
      while (!v.empty()) {
        auto comma = v.find(',');
        auto item = v.substr(0, comma);
        v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty()) continue;
        if (!sameName(item, "chunked")) return false;
        codings++;
      }
    }
    return codings == 1;
  }

  // hostLike tells a Host value made of the characters of a host name or address and a port.
  static bool hostLike(std::string_view v) {
    for (unsigned char c : v)
      if (!(std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:[]%").find(char(c)) != std::string_view::npos))
        return false;
    return true;
  }

  void badRequest() { refuse(400, "400 Bad Request"); }

  // refuse answers status with text before any handler ran, and closes the connection: what
  // follows the header block cannot be read safely.
  void refuse(int status, std::string_view text) {
    auto msg = std::make_shared<std::string>("HTTP/1.1 " + std::to_string(status) + " " + std::string(statusText(status)) +
                                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                             std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                             std::string(text));
    auto self = this->shared_from_this();
    asio::async_write(*s, asio::buffer(*msg), [self, msg](error_code, size_t) { self->shut(); });
  }

  // pump writes what handler threads queued; runs on the loop thread.
  void pump() {
    if (!x) return;
    {
      std::lock_guard g(x->mu);
      kicked = false;
      if (writing) return;  // the write's completion pumps again
      if (outq.empty()) {
        finishIfDone();
        return;
      }
      outq.seal();
      flying = outq.bytes;
      wbuf.swap(outq.pieces);
      outq.pieces.clear();
      outq.bytes = 0;
    }
    writing = true;
    std::vector<asio::const_buffer> bufs;
    bufs.reserve(wbuf.size());
    for (auto& p : wbuf) bufs.push_back(asio::buffer(*p));
    sending.set(h.lim.send, this->shared_from_this());
    asio::async_write(*s, bufs, [self = this->shared_from_this()](error_code ec, size_t) {
      self->writing = false;
      self->sending.clear();
      self->wbuf.clear();
      if (auto x = self->x) {
        // Room comes back as the client takes what was written.
        std::lock_guard g(x->mu);
        self->flying = 0;
        if (x->roomFn && self->unsent() < highWater) {
          asio::post(self->exec(), std::move(x->roomFn));
          x->roomFn = nullptr;
        }
        x->cv.notify_all();
      } else {
        self->flying = 0;
      }
      if (ec) {
        if (self->x) self->x->leave();
        return self->shut();
      }
      self->pump();
    });
  }

  // finishIfDone moves on once the response has ended and all of it is written (x->mu held).
  void finishIfDone() {
    if (!x->done || writing || !outq.empty()) return;
    if (!returned) return;  // the handler still runs; it may yet read the body
    auto x1 = x;
    asio::post(exec(), [self = this->shared_from_this(), x1] { self->after(x1); });
  }

  void after(std::shared_ptr<h1x<Stream>> x1) {
    if (x != x1) return;
    // A client still waiting for "100 Continue" never sends the body: the connection cannot go on.
    if (x1->close || x1->left || x1->broken || (x1->expect100 && !parser->is_done())) return shut();
    if (watching) return;  // the watch read completes first, then we go on (see watch)
    drain();
  }

  // drain discards what the handler left of the body, then reads the next request.
  void drain() {
    auto x1 = x;
    if (parser->is_done()) return next();
    if (!parser->is_done() && parser->content_length() && *parser->content_length() > (4u << 20)) return shut();
    auto chunk = std::make_shared<std::array<char, 16384>>();
    parser->get().body().data = chunk->data();
    parser->get().body().size = chunk->size();
    arm(h.lim.body);
    http::async_read_some(*s, buf, *parser, [self = this->shared_from_this(), chunk](error_code ec, size_t) {
      self->disarm();
      if (ec && ec != http::error::need_buffer) return self->shut();
      self->drain();
    });
  }

  void onReturned(std::shared_ptr<h1x<Stream>> x1) {
    if (x != x1) return;
    returned = true;
    std::lock_guard g(x1->mu);
    if (x1->done) return finishIfDone();
    // The handler kept the response: notice the client leaving while it stays open. The body is
    // dropped first, since nobody reads it any more.
    if (parser->is_done()) watch();
  }

  void watch() {
    watching = true;
    auto self = this->shared_from_this();
    s->async_read_some(buf.prepare(4096), [self](error_code ec, size_t n) {
      self->watching = false;
      if (ec) {
        if (self->x) self->x->leave();
        return self->shut();
      }
      self->buf.commit(n);  // a pipelined next request: kept for the parser
      if (self->x) {
        std::lock_guard g(self->x->mu);
        if (self->x->done && !self->writing && self->outq.empty()) {
          auto x1 = self->x;
          asio::post(self->exec(), [self, x1] { self->after(x1); });
        }
      }
    });
  }
};

template <class Stream>
result<size_t> h1x<Stream>::readBody(char* out, size_t n) {
  std::unique_lock g(mu);
  if (bodyDone || n == 0) return 0;
  if (left) return fail("client gone");
  if (expect100) {
    // The handler wants the body: tell the client to send it, unless an answer already went out.
    expect100 = false;
    if (!started) {
      c->outq.tail += "HTTP/1.1 100 Continue\r\n\r\n";
      auto conn = c;
      asio::post(conn->exec(), [conn] { conn->pump(); });
    }
  }
  reading = true;
  got = 0;
  g.unlock();
  auto self = this->shared_from_this();
  asio::post(c->exec(), [self, out, n] {
    auto& p = *self->c->parser;
    p.get().body().data = out;
    p.get().body().size = n;
    self->c->arm(self->c->h.lim.body);
    http::async_read_some(*self->c->s, self->c->buf, p, [self, n](error_code ec, size_t) {
      self->c->disarm();
      auto& p = *self->c->parser;
      size_t k = n - p.get().body().size;
      std::lock_guard g(self->mu);
      if (ec && ec != http::error::need_buffer) {
        self->got = fail("read body: " + ec.message());
        self->broken = true;
      }
      else self->got = k;
      if (p.is_done()) self->bodyDone = true;
      self->reading = false;
      self->cv.notify_all();
    });
  });
  g.lock();
  cv.wait(g, [&] { return !reading; });
  if (got && *got == 0 && !bodyDone) {
    // A read that produced only framing (a chunk header): try again.
    g.unlock();
    return readBody(out, n);
  }
  return got;
}

template <class Stream>
bool h1x<Stream>::room() {
  std::lock_guard g(mu);
  return !left && c->unsent() < highWater;
}

template <class Stream>
bool h1x<Stream>::send(int status, const headers& head, std::string_view body, bool flush, bool last) {
  std::unique_lock g(mu);
  if (left || done) return false;
  auto& q = c->outq.tail;
  if (!started) {
    started = true;
    bool noBody = headOnly || splitHeadless(status);
    bool hasLength = head.has("Content-Length");
    q += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    q += std::to_string(status);
    q += ' ';
    q += statusText(status);
    q += "\r\n";
    for (auto& [k, v] : head.items()) {
      if (sameName(k, "Transfer-Encoding")) continue;
      if (sameName(k, "Connection") && v.find("close") != std::string::npos) close = true;
      q += k;
      q += ": ";
      q += v;
      q += "\r\n";
    }
    if (!hasLength && !splitHeadless(status)) {
      if (last && (!headOnly || !body.empty())) {
        q += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      } else if (!last && !headOnly) {
        if (http10) close = true;
        else {
          chunked = true;
          q += "Transfer-Encoding: chunked\r\n";
        }
      }
    }
    if (noBody) body = {};
    if (close) q += "Connection: close\r\n";
    else if (http10) q += "Connection: keep-alive\r\n";
    q += "\r\n";
  }
  if (!body.empty() && !headOnly) {
    if (chunked) {
      char size[20];
      int k = std::snprintf(size, sizeof size, "%zx\r\n", body.size());
      q.append(size, k);
      q += body;
      q += "\r\n";
    } else {
      q += body;
    }
  }
  if (last) {
    if (chunked) q += "0\r\n\r\n";
    done = true;
  }
  (void)flush;  // every send goes out now; gathering happens in the response
  kick();
  return !left;
}

template <class Stream>
void h1x<Stream>::kick() {
  if (c->kicked) return;
  // One pump on its way is enough: it takes everything queued by then.
  c->kicked = true;
  auto conn = c;
  asio::post(conn->exec(), [conn] { conn->pump(); });
}

template <class Stream>
bool h1x<Stream>::sendShared(int status, const headers& head, std::shared_ptr<const std::string> body) {
  if (!send(status, head, {}, true, false)) return false;  // the status line and headers, once
  if (headOnly || body->empty()) return true;
  std::unique_lock g(mu);
  if (left || done) return false;
  if (chunked) {
    char size[20];
    int k = std::snprintf(size, sizeof size, "%zx\r\n", body->size());
    c->outq.tail.append(size, k);
    c->outq.add(std::move(body));
    c->outq.tail += "\r\n";
  } else {
    c->outq.add(std::move(body));
  }
  kick();
  return !left;
}

template <class Stream>
void h1x<Stream>::waitRoom() {
  if (onLoop) return;  // a connection thread never waits for a client
  std::unique_lock g(mu);
  if (c->unsent() < highWater) return;
  cv.wait(g, [&] { return left || c->unsent() < lowWater; });
}

template <class Stream>
void start(std::shared_ptr<Stream> s, boost::beast::flat_buffer buf, const served& h) {
  auto c = std::make_shared<h1conn<Stream>>(std::move(s), std::move(buf), h);
  c->next();
}

}  // namespace

void serveH1(std::shared_ptr<tcp::socket> s, boost::beast::flat_buffer buf, const served& h) {
  start(std::move(s), std::move(buf), h);
}
void serveH1(std::shared_ptr<tlsStream> s, boost::beast::flat_buffer buf, const served& h) {
  start(std::move(s), std::move(buf), h);
}

bool splitTarget(request& r) {
  std::string_view t = r.target;
  if (t.empty() || (t[0] != '/' && t != "*")) {
    // absolute-form targets ("http://host/path") keep only their path
    auto scheme = t.find("://");
    if (scheme == std::string_view::npos) return false;
    auto slash = t.find('/', scheme + 3);
    t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
  }
  auto q = t.find('?');
  r.rawPath = std::string(t.substr(0, q));
  r.query = q == std::string_view::npos ? "" : std::string(t.substr(q + 1));
  // A NUL names no file anywhere and would cut a path short where it meets the system.
  return unescape(r.rawPath, r.path) && r.path.find('\0') == std::string::npos;
}

}  // namespace vasp::net
