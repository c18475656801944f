// The listener: accepts on one port, sniffs the first byte of each connection (0x16 starts TLS),
// and hands the connection to HTTP/1.1 or HTTP/2. Handlers run on their own threads.
#include "base/server.h"

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "base/cert.h"
#include "base/conn.h"

namespace vasp {
namespace net {

namespace {

// Connection threads are never joined: they run until the process ends. OpenSSL would otherwise tear
// itself down at exit while one of them is still in a handshake. This must come before any other use
// of OpenSSL, hence at load time.
const bool openSslStaysAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The handler pool grows while every thread is busy (a handler may wait on git for minutes) and
// shrinks when threads sit idle, so a burst costs threads only while it lasts.
struct pool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  int idle = 0;

  void add(std::function<void()> f) {
    std::unique_lock g(mu);
    jobs.push_back(std::move(f));
    if (idle > 0) {
      cv.notify_one();
      return;
    }
    g.unlock();
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock g(mu);
    for (;;) {
      while (jobs.empty()) {
        idle++;
        bool woke = cv.wait_for(g, std::chrono::seconds(30), [&] { return !jobs.empty(); });
        idle--;
        if (!woke) return;
      }
      auto f = std::move(jobs.front());
      jobs.pop_front();
      g.unlock();
      f();
      f = nullptr;
      g.lock();
    }
  }
};

pool& handlers() {
  static auto* p = new pool;
  return *p;
}

// One event loop per core, each on its own thread; connections are spread over them.
struct loops {
  std::vector<std::unique_ptr<asio::io_context>> ctxs;
  size_t next = 0;
  loops() {
    unsigned n = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; i++) {
      ctxs.push_back(std::make_unique<asio::io_context>(1));
      auto* c = ctxs.back().get();
      std::thread([c] {
        onLoop = true;
        auto guard = asio::make_work_guard(*c);
        c->run();
      }).detach();
    }
  }
  asio::io_context& pick() { return *ctxs[next++ % ctxs.size()]; }
};

struct listener {
  asio::io_context& ctx;
  tcp::acceptor acc;
  std::shared_ptr<asio::ssl::context> tls;
  served h;
  loops& ls;

  listener(asio::io_context& c, loops& l) : ctx(c), acc(c), ls(l) {}

  void accept() {
    auto& target = ls.pick();
    acc.async_accept(target, [this, &target](boost::system::error_code ec, tcp::socket s) {
      if (ec == asio::error::operation_aborted) return;  // the listener closed
      if (ec) {
        // Transient failures (out of descriptors) are retried after a short pause.
        auto t = std::make_shared<asio::steady_timer>(ctx, std::chrono::milliseconds(10));
        t->async_wait([this, t](auto) { accept(); });
        return;
      }
      s.set_option(tcp::no_delay(true));
      auto sock = std::make_shared<tcp::socket>(std::move(s));
      asio::post(target, [this, sock] { sniff(sock); });
      accept();
    });
  }

  // sniff peeks at the first byte within 10 seconds; the bytes read stay in the buffer and are
  // served, not lost.
  void sniff(std::shared_ptr<tcp::socket> sock) {
    auto buf = std::make_shared<boost::beast::flat_buffer>(4096);
    auto timer = std::make_shared<asio::steady_timer>(sock->get_executor(), std::chrono::seconds(10));
    timer->async_wait([sock](boost::system::error_code ec) {
      if (!ec) sock->close(ec);
    });
    sock->async_read_some(buf->prepare(4096), [this, sock, buf, timer](boost::system::error_code ec, size_t n) {
      timer->cancel();
      if (ec || n == 0) {
        sock->close(ec);
        return;
      }
      buf->commit(n);
      auto first = static_cast<const unsigned char*>(buf->data().data())[0];
      if (first == 0x16) return handshake(sock, buf);
      serveH1(sock, std::move(*buf), h);
    });
  }

  void handshake(std::shared_ptr<tcp::socket> sock, std::shared_ptr<boost::beast::flat_buffer> buf) {
    auto ts = std::make_shared<tlsStream>(std::move(*sock), *tls);
    ts->async_handshake(asio::ssl::stream_base::server, buf->data(),
                        [this, ts, buf](boost::system::error_code ec, size_t) {
                          if (ec) {
                            boost::system::error_code ep;
                            auto peer = ts->lowest_layer().remote_endpoint(ep);
                            std::fprintf(stderr, "http: TLS handshake error from %s: %s\n",
                                         ep ? "unknown" : (peer.address().to_string() + ":" + std::to_string(peer.port())).c_str(),
                                         ec.message().c_str());
                            ts->lowest_layer().close(ec);
                            return;
                          }
                          const unsigned char* proto = nullptr;
                          unsigned len = 0;
                          SSL_get0_alpn_selected(ts->native_handle(), &proto, &len);
                          if (len == 2 && proto[0] == 'h' && proto[1] == '2') return serveH2(ts, h);
                          serveH1(ts, boost::beast::flat_buffer(4096), h);
                        });
  }
};

}  // namespace

void work(std::function<void()> f) { handlers().add(std::move(f)); }

thread_local bool onLoop = false;

}  // namespace net

result<std::string> serve(const std::string& addr, handler h, std::function<bool(const request&)> quick) {
  auto cert = selfSigned();
  if (!cert) return fail(cert.error());
  auto ctx = tlsServerContext(*cert);
  if (!ctx) return fail(ctx.error());
  return serveWith(addr, std::move(h), std::move(quick), *ctx);
}

result<std::string> serveWith(const std::string& addr, handler h, std::function<bool(const request&)> quick,
                              ssl_ctx_st* tls) {
  using namespace net;
  auto tlsCtx = std::make_shared<asio::ssl::context>(tls);
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return fail("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
  // A bracketed IPv6 address ("[::1]:7334") is resolved without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  static loops* ls = new loops;
  auto* l = new listener(ls->pick(), *ls);  // lives as long as the process
  l->h = served{std::move(h), std::move(quick)};
  l->tls = std::move(tlsCtx);

  boost::system::error_code ec;
  tcp::resolver res(l->ctx);
  auto eps = res.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, ec);
  if (ec || eps.empty()) return fail("listen tcp " + addr + ": " + (ec ? ec.message() : "no address"));
  tcp::endpoint ep = *eps.begin();
  l->acc.open(ep.protocol(), ec);
  if (!ec) l->acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) l->acc.bind(ep, ec);
  if (!ec) l->acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen tcp " + addr + ": bind: " + ec.message());
  auto bound = l->acc.local_endpoint(ec);
  asio::post(l->ctx, [l] { l->accept(); });
  return bound.address().to_string() + ":" + std::to_string(bound.port());
}

}  // namespace vasp
