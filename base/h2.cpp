// HTTP/2 connections over TLS, framed by nghttp2. Each stream's handler runs on its own thread;
// bodies flow both ways with flow control: request DATA is acknowledged only as the handler reads
// it, and response DATA is pulled by nghttp2 as the peer's window allows.
#include <nghttp2/nghttp2.h>

#include <condition_variable>
#include <unordered_map>

#include "base/conn.h"
#include "base/deadline.h"
#include "base/trim.h"

namespace vasp::net {

using boost::system::error_code;

namespace {

constexpr size_t highWater = 1 << 20;
constexpr size_t lowWater = 256 << 10;

// How far a request body may run ahead of its handler: per stream, and for the connection its
// streams share. Bytes are acknowledged as the handler reads them, so this is also the most a
// connection holds unread. The room is wide on purpose: a client must not be held back on the last
// bytes of a body just because the handler lags by a few MiB (git unpacking a push does). libcurl
// 7.88, held there by a closed window, asks for body again after the body's end, and git (before
// 2.44) then blocks for good in that read: the push hangs while the server waits for the rest.
constexpr int32_t streamRoom = 16 << 20;
constexpr int32_t connRoom = 64 << 20;

struct h2conn;

// One stream: the request as it arrives and the response as the handler writes it. Fields shared
// with handler threads are guarded by mu.
struct h2x : exchange, departure, std::enable_shared_from_this<h2x> {
  std::weak_ptr<h2conn> c;
  int32_t id = 0;
  std::string in;        // request body received, not yet read
  bool inDone = false;   // END_STREAM seen
  std::string out;       // response body queued, not yet framed
  bool submitted = false, started = false, done = false, headOnly = false;
  int status = 200;
  headers head;
  std::function<void()> roomFn;
  request req;
  size_t headerBytes = 0;   // the decoded header list so far, counted as HTTP/2 does (RFC 9113 6.5.2)
  bool dispatched = false;  // the handler has it (or has had it)

  result<size_t> readBody(char* buf, size_t n) override;
  bool send(int status, const headers& head, std::string_view body, bool flush, bool last) override;
  bool room() override {
    std::lock_guard g(mu);
    return !left && out.size() < highWater;
  }
  void waitRoom() override;
  bool gone() override { return isGone(); }
  void onRoom(std::function<void()> f) override {
    std::unique_lock g(mu);
    if (left || out.size() < highWater) {
      g.unlock();
      f();
      return;
    }
    roomFn = std::move(f);
  }
  void onGone(std::function<void()> f) override { whenGone(std::move(f)); }
};

struct h2conn : std::enable_shared_from_this<h2conn> {
  std::shared_ptr<tlsStream> s;
  const served& h;
  nghttp2_session* ses = nullptr;
  std::unordered_map<int32_t, std::shared_ptr<h2x>> streams;
  std::array<char, 16384> rbuf;
  std::string wbuf;
  bool writing = false, closed = false;
  std::string remote;  // the peer's address, read once per connection
  int32_t lastId = 0;  // the highest stream the client has opened
  asio::steady_timer idle;
  bool heard = false;  // a frame arrived since the idle timer was last set
  deadline sending;  // a write the client leaves untaken too long ends the connection

  h2conn(std::shared_ptr<tlsStream> st, const served& hh) : s(std::move(st)), h(hh), idle(s->get_executor()), sending(s->get_executor(), [this] { stalled(); }) {
    error_code ec;
    auto peer = s->lowest_layer().remote_endpoint(ec);
    if (!ec) remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  }
  ~h2conn() {
    if (ses) nghttp2_session_del(ses);
  }
  auto exec() { return s->get_executor(); }

  bool start();
  // watchIdle ends the connection after the idle time in which nothing arrived and no request was
  // being answered: a client that opens connections and leaves them holds nothing for long.
  void watchIdle() {
    idle.expires_after(h.lim.idle);
    idle.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->closed) return;
      bool working = false;
      for (auto& [id, x] : self->streams) working = working || x->dispatched;
      if (self->heard || working) {
        self->heard = false;
        return self->watchIdle();
      }
      nghttp2_session_terminate_session(self->ses, NGHTTP2_NO_ERROR);
      self->pump();
      self->end();
    });
  }
  void read() {
    s->async_read_some(asio::buffer(rbuf), [self = shared_from_this()](error_code ec, size_t n) {
      if (ec) return self->end();
      self->heard = true;
      auto rv = nghttp2_session_mem_recv(self->ses, reinterpret_cast<const uint8_t*>(self->rbuf.data()), n);
      if (rv < 0) return self->end();
      self->pump();
      if (!self->closed) self->read();
    });
  }
  // pump frames and writes what nghttp2 has ready; runs on the loop thread.
  void pump() {
    if (writing || closed) return;
    wbuf.clear();
    for (;;) {
      const uint8_t* data = nullptr;
      auto n = nghttp2_session_mem_send(ses, &data);
      if (n < 0) return end();
      if (n == 0) break;
      wbuf.append(reinterpret_cast<const char*>(data), n);
      if (wbuf.size() >= 256 << 10) break;
    }
    if (wbuf.empty()) {
      if (!nghttp2_session_want_read(ses) && !nghttp2_session_want_write(ses)) end();
      return;
    }
    writing = true;
    sending.set(h.lim.send, shared_from_this());
    asio::async_write(*s, asio::buffer(wbuf), [self = shared_from_this()](error_code ec, size_t) {
      self->writing = false;
      self->sending.clear();
      if (ec) return self->end();
      self->pump();
    });
  }
  // stalled drops a connection whose client left a write untaken: what it did not take is dropped
  // with it, not kept in the kernel.
  void stalled() {
    error_code ignored;
    s->lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    end();
  }
  void end() {
    if (closed) return;
    closed = true;
    auto all = std::move(streams);
    streams.clear();
    idle.cancel();
    sending.stop();
    for (auto& [id, x] : all) x->leave();
    error_code ec;
    s->lowest_layer().close(ec);
  }
  void dispatch(std::shared_ptr<h2x> x) {
    if (!splitTarget(x->req) || x->req.method.empty()) {
      nghttp2_submit_rst_stream(ses, NGHTTP2_FLAG_NONE, x->id, NGHTTP2_PROTOCOL_ERROR);
      return;
    }
    x->headOnly = x->req.method == "HEAD";
    x->dispatched = true;
    x->req.x = x;
    auto w = std::make_shared<response>(x);
    w->headOnly = x->headOnly;
    // The request points back at its own exchange only for the handler call.
    if (x->inDone && h.quick && h.quick(x->req)) {
      h.h(*w, x->req);
      x->req.x.reset();
      return;
    }
    std::function<void()> job = [self = shared_from_this(), x, w]() mutable {
      self->h.h(*w, x->req);
      x->req.x.reset();
      w.reset();
    };
    if (work(h, job)) return;
    job = nullptr;
    busy(*w);
    x->req.x.reset();
  }
  // submit sends the response headers of x; runs on the loop thread.
  void submit(std::shared_ptr<h2x> x);
};

ssize_t readData(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags, nghttp2_data_source* src,
                 void*) {
  auto* x = static_cast<h2x*>(src->ptr);
  std::lock_guard g(x->mu);
  size_t n = std::min(length, x->out.size());
  std::memcpy(buf, x->out.data(), n);
  x->out.erase(0, n);
  if (x->out.size() < lowWater) {
    x->cv.notify_all();
    if (x->roomFn) {
      auto conn = x->c.lock();
      if (conn) asio::post(conn->exec(), std::move(x->roomFn));
      x->roomFn = nullptr;
    }
  }
  if (x->out.empty() && x->done) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return n;
  }
  if (n == 0) return NGHTTP2_ERR_DEFERRED;
  return n;
}

void h2conn::submit(std::shared_ptr<h2x> x) {
  if (closed || !streams.count(x->id)) return;
  std::vector<nghttp2_nv> nv;
  std::vector<std::string> keep;  // lower-case names outlive the call
  std::string code;
  bool noBody;
  {
    std::lock_guard g(x->mu);
    code = std::to_string(x->status);
    noBody = x->headOnly || x->status == 204 || x->status == 304;
    keep.reserve(x->head.items().size());
    for (auto& [k, v] : x->head.items()) {
      if (sameName(k, "Connection") || sameName(k, "Keep-Alive") || sameName(k, "Transfer-Encoding") ||
          sameName(k, "Upgrade") || sameName(k, "Proxy-Connection"))
        continue;
      std::string name = k;
      for (auto& ch : name) ch = std::tolower((unsigned char)ch);
      keep.push_back(std::move(name));
    }
  }
  auto nvOf = [](const std::string& n, const std::string& v) {
    return nghttp2_nv{(uint8_t*)n.data(), (uint8_t*)v.data(), n.size(), v.size(), NGHTTP2_NV_FLAG_NONE};
  };
  static const std::string statusName = ":status";
  nv.push_back(nvOf(statusName, code));
  size_t i = 0;
  for (auto& [k, v] : x->head.items()) {
    if (sameName(k, "Connection") || sameName(k, "Keep-Alive") || sameName(k, "Transfer-Encoding") ||
        sameName(k, "Upgrade") || sameName(k, "Proxy-Connection"))
      continue;
    nv.push_back(nvOf(keep[i++], v));
  }
  std::string length;
  {
    std::lock_guard g(x->mu);
    if (!x->head.has("Content-Length") && x->done && !noBody && !x->headOnly) {
      static const std::string cl = "content-length";
      length = std::to_string(x->out.size());
      nv.push_back(nvOf(cl, length));
    }
  }
  nghttp2_data_provider dp{};
  dp.source.ptr = x.get();
  dp.read_callback = readData;
  if (noBody) {
    std::lock_guard g(x->mu);
    x->out.clear();
  }
  nghttp2_submit_response(ses, x->id, nv.data(), nv.size(), noBody ? nullptr : &dp);
  pump();
}

result<size_t> h2x::readBody(char* buf, size_t n) {
  std::unique_lock g(mu);
  auto conn = c.lock();
  auto wait = conn ? conn->h.lim.body : std::chrono::milliseconds(0);
  if (!cv.wait_for(g, wait, [&] { return !in.empty() || inDone || left; })) {
    // The body stalled: the stream is reset, the rest of the connection goes on.
    g.unlock();
    if (conn)
      asio::post(conn->exec(), [conn, id = id] {
        if (conn->closed) return;
        nghttp2_submit_rst_stream(conn->ses, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        conn->pump();
      });
    return fail("read body: timed out");
  }
  if (in.empty()) {
    if (inDone) return 0;
    return fail("client gone");
  }
  size_t k = std::min(n, in.size());
  std::memcpy(buf, in.data(), k);
  in.erase(0, k);
  g.unlock();
  // Tell the peer it may send more, now that the handler has taken these bytes.
  if (conn) {
    asio::post(conn->exec(), [conn, id = id, k] {
      if (conn->closed) return;
      nghttp2_session_consume(conn->ses, id, k);
      conn->pump();
    });
  }
  return k;
}

bool h2x::send(int st, const headers& h, std::string_view body, bool, bool last) {
  std::unique_lock g(mu);
  if (left || done) return false;
  if (!headOnly && st != 204 && st != 304) out.append(body);
  if (last) done = true;
  auto conn = c.lock();
  if (!conn) return false;
  auto self = shared_from_this();
  if (!started) {
    started = true;
    status = st;
    head = h;
    asio::post(conn->exec(), [conn, self] { conn->submit(self); });
  } else {
    asio::post(conn->exec(), [conn, self] {
      if (conn->closed || !conn->streams.count(self->id)) return;
      nghttp2_session_resume_data(conn->ses, self->id);
      conn->pump();
    });
  }
  return !left;
}

void h2x::waitRoom() {
  if (onLoop) return;  // a connection thread never waits for a client
  std::unique_lock g(mu);
  if (out.size() < highWater) return;
  cv.wait(g, [&] { return left || out.size() < lowWater; });
}

int onBeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<h2conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  c->lastId = std::max(c->lastId, f->hd.stream_id);
  busyNow();
  auto x = std::make_shared<h2x>();
  x->c = c->weak_from_this();
  x->id = f->hd.stream_id;
  x->req.proto = 20;
  x->req.tls = true;
  x->req.remote = c->remote;
  c->streams[x->id] = x;
  return 0;
}

int onHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t nlen, const uint8_t* value,
             size_t vlen, uint8_t, void* u) {
  auto* c = static_cast<h2conn*>(u);
  auto it = c->streams.find(f->hd.stream_id);
  if (it == c->streams.end()) return 0;
  auto& x = *it->second;
  // A header list decoded past the limit is refused before it is held: HPACK lets a few bytes on
  // the wire stand for megabytes of fields.
  x.headerBytes += nlen + vlen + 32;
  if (x.headerBytes > headerLimit) {
    nghttp2_submit_rst_stream(c->ses, NGHTTP2_FLAG_NONE, f->hd.stream_id, NGHTTP2_ENHANCE_YOUR_CALM);
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }
  auto& r = x.req;
  std::string_view n((const char*)name, nlen), v((const char*)value, vlen);
  if (n == ":method") r.method = v;
  else if (n == ":path") r.target = v;
  else if (n == ":authority") r.host = v;
  else if (n.starts_with(':')) {
  } else {
    r.head.add(n, v);
    if (n == "host" && r.host.empty()) r.host = v;
  }
  return 0;
}

// onBeginFrame refuses HEADERS opening a stream below one already opened (RFC 9113 5.1.1): nghttp2
// would drop it quietly, where the rule is a connection error.
int onBeginFrame(nghttp2_session* ses, const nghttp2_frame_hd* hd, void* u) {
  auto* c = static_cast<h2conn*>(u);
  if (hd->type != NGHTTP2_HEADERS || hd->stream_id % 2 == 0 || hd->stream_id >= c->lastId) return 0;
  if (nghttp2_session_find_stream(ses, hd->stream_id)) return 0;  // trailers of an open stream
  nghttp2_session_terminate_session(ses, NGHTTP2_PROTOCOL_ERROR);
  return 0;
}

int onFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<h2conn*>(u);
  auto it = c->streams.find(f->hd.stream_id);
  if (it == c->streams.end()) return 0;
  auto x = it->second;
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST) {
    if (f->hd.flags & NGHTTP2_FLAG_END_STREAM) x->inDone = true;
    if (x->req.head.has("Host") == false && !x->req.host.empty()) x->req.head.add("Host", x->req.host);
    c->dispatch(x);
  } else if ((f->hd.type == NGHTTP2_DATA || f->hd.type == NGHTTP2_HEADERS) && (f->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    std::lock_guard g(x->mu);
    x->inDone = true;
    x->cv.notify_all();
  }
  return 0;
}

int onData(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* u) {
  auto* c = static_cast<h2conn*>(u);
  auto it = c->streams.find(id);
  if (it == c->streams.end()) return 0;
  std::lock_guard g(it->second->mu);
  it->second->in.append((const char*)data, len);
  it->second->cv.notify_all();
  return 0;
}

int onClose(nghttp2_session*, int32_t id, uint32_t, void* u) {
  auto* c = static_cast<h2conn*>(u);
  auto it = c->streams.find(id);
  if (it == c->streams.end()) return 0;
  auto x = it->second;
  c->streams.erase(it);
  size_t unread;
  {
    std::lock_guard g(x->mu);
    unread = x->in.size();
    x->in.clear();
  }
  // Body bytes nobody read still count against the connection's window: give them back.
  if (unread) nghttp2_session_consume_connection(c->ses, unread);
  x->leave();
  return 0;
}

bool h2conn::start() {
  nghttp2_session_callbacks* cb;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, onBeginHeaders);
  nghttp2_session_callbacks_set_on_begin_frame_callback(cb, onBeginFrame);
  nghttp2_session_callbacks_set_on_header_callback(cb, onHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, onFrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, onData);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, onClose);
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  nghttp2_option_set_no_auto_window_update(opt, 1);
  int rv = nghttp2_session_server_new2(&ses, cb, this, opt);
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cb);
  if (rv != 0) return false;
  nghttp2_settings_entry iv[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256},
                                 {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, streamRoom},
                                 {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, uint32_t(headerLimit)}};
  nghttp2_submit_settings(ses, NGHTTP2_FLAG_NONE, iv, 3);
  // The connection window starts at 64 KiB; widen it so that several uploads can run at once.
  nghttp2_session_set_local_window_size(ses, NGHTTP2_FLAG_NONE, 0, connRoom);
  return true;
}

}  // namespace

void serveH2(std::shared_ptr<tlsStream> s, const served& h) {
  auto c = std::make_shared<h2conn>(std::move(s), h);
  if (!c->start()) return;
  c->pump();
  c->read();
  c->watchIdle();
}

}  // namespace vasp::net
