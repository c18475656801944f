// bridge_bench: how long an event on the cloud takes to reach a page of a local checkout through the
// bridge, against a page connected to the cloud directly, in the same run (goal: p50 at most 1.5x).
// A real `quorbel cloud` holds the repository; this process is the machine: it bridges the checkout
// and serves its stream on a loopback port. Each round writes a new chat's chat.json on the cloud,
// whose "chat" event both subscribers wait for; times run from the start of that write.
// A plain program: run it by hand (`bridge_bench [rounds]`).
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "base/json.h"
#include "base/process.h"
#include "base/server.h"
#include "house/bridge.h"
#include "house/cloud_ask.h"
#include "house/cloud_link.h"
#include "house/keeper.h"
#include "store/hooks.h"
#include "store/local_place.h"
#include "tests/sidecar/run.h"

namespace {

using namespace vasp;
using clk = std::chrono::steady_clock;
using namespace std::chrono_literals;

void must(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "bridge_bench: %s\n", what.c_str());
  std::exit(1);
}

cloudReply ask(const std::string& method, const std::string& url, const std::string& body, const std::string& token) {
  return cloudAsk(method, url, body, token, headers{}, 30s, 1 << 20);
}

// subscriber reads one event stream on a thread of its own and notes when each chat was first heard.
struct subscriber {
  relayStop stop;
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, clk::time_point> heard;
  std::thread t;

  subscriber(std::string url, std::string token) {
    t = std::thread([this, url, token] {
      auto line = [&](std::string_view l) {
        auto now = clk::now();
        constexpr std::string_view mark = "\"chat\":\"";
        auto at = l.find(mark);
        if (at == std::string_view::npos) return;
        l.remove_prefix(at + mark.size());
        std::lock_guard g(mu);
        heard.try_emplace(std::string(l.substr(0, l.find('"'))), now);
        cv.notify_all();
      };
      while (!stop.stopped()) {
        readStream(url, token, stop, [] {}, line);
        stop.wait(100ms);
      }
    });
  }
  ~subscriber() {
    stop.stop();
    t.join();
  }
  // when waits for chat to be heard; none after the limit.
  std::optional<clk::time_point> when(const std::string& chat, std::chrono::milliseconds limit = 20s) {
    std::unique_lock g(mu);
    if (!cv.wait_for(g, limit, [&] { return heard.contains(chat); })) return std::nullopt;
    return heard[chat];
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  double load[3] = {};
  if (getloadavg(load, 3) > 0) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  run::tempDir home;
  std::string data = (home.path / "data").string();
  auto cloud = run::start(run::exe, {"quorbel", "cloud"},
                          {{"HOME", home.path.string()}, {"QUORBEL_DATA", data}, {"QUORBEL_LISTEN", "127.0.0.1:0"},
                           {"SMTP_HOST", ""}, {"QUORBEL_CLOUD", ""}});
  must(cloud != nullptr, "cannot start quorbel cloud");
  std::string first = cloud->line();
  must(first.starts_with("http://"), "quorbel cloud did not start: " + first);
  std::string origin = first.substr(0, first.size() - 1);

  // Sign in with the code the cloud writes to its standard error.
  must(ask("POST", origin + "/api/token", R"({"email":"ann@example.com"})", "").status == 200, "no sign-in code");
  std::smatch m;
  run::waitFor([&] {
    run::pump(cloud->err, cloud->errText, 10);
    return std::regex_search(cloud->errText, m, std::regex(R"(sign-in code for ann@example.com: (\d{6}))"));
  });
  must(!m.empty(), "no sign-in code in the cloud's output");
  auto in = ask("POST", origin + "/api/login",
                R"({"email":"ann@example.com","code":")" + m[1].str() + R"(","name":"ann"})", "");
  auto parsed = parseJSON(in.body);
  must(in.status == 200 && parsed && parsed->is_object(), "sign-in refused: " + in.body);
  std::string token = std::string(parsed->as_object().at("token").as_string());
  must(ask("PUT", origin + "/api/users/ann/file/me/notes/", "", token).status == 204, "cannot make ann/notes");
  std::string place = ask("POST", origin + "/open", "ann/notes", token).body;
  while (!place.empty() && (place.back() == '\n' || place.back() == '\r')) place.pop_back();
  must(place.starts_with("/api/"), "the cloud does not know ann/notes");

  // This process is the machine: signed in as ann, with ann/notes checked out in her house.
  setenv("HOME", (home.path / "machine").c_str(), 1);
  cloudLink().origin = [origin] { return origin; };
  cloudLink().token = [token] { return token; };
  hooks().cloudBase = [origin] { return origin; };
  localLink().token = [token] { return token; };
  localLink().onCloud = [](const std::string& root) { return !cloudLine(root).empty(); };
  plugBridges();
  must(addHouse("ann", token) != nullptr, "no house");
  std::string dir = shelfDir() + "/ann/notes";
  std::filesystem::create_directories(dir);
  auto git = [](const std::vector<std::string>& args) {
    auto done = vasp::runFull("git", args);
    return done && done->status == 0;
  };
  must(git({"init", "-q", dir}), "git init");
  must(git({"-C", dir, "remote", "add", "quorbel", origin + "/ann/notes.git"}), "git remote add");
  auto opened = openRoot(dir);
  must(opened.has_value(), "cannot open the checkout");
  auto local = serve("127.0.0.1:0", [r = opened->root, k = opened->key](response& w, request& req) {
    localPlace p(r, k);
    servePlace(w, req, p, "");
  });
  must(local.has_value(), "no local server");

  subscriber direct(origin + place + "/", token);
  subscriber bridged("http://" + *local + "/", "");
  // Wait until the bridge carries events before timing anything.
  for (int i = 0;; i++) {
    std::string chat = "warm" + std::to_string(i);
    ask("PUT", origin + place + "/.vasp/chats/" + chat + "/chat.json", R"({"state":"open"})", token);
    if (bridged.when(chat, 2s)) break;
    must(i < 10, "the bridge never carried an event");
  }

  std::vector<double> toDirect, toBridged, extra;
  for (int i = 0; i < rounds; i++) {
    std::string chat = "b" + std::to_string(i);
    auto t0 = clk::now();
    auto put = ask("PUT", origin + place + "/.vasp/chats/" + chat + "/chat.json", R"({"state":"open"})", token);
    must(put.status == 204, "chat write refused: " + std::to_string(put.status));
    auto d = direct.when(chat), b = bridged.when(chat);
    must(d && b, "an event did not arrive: " + chat);
    auto ms = [](clk::duration x) { return std::chrono::duration<double, std::milli>(x).count(); };
    toDirect.push_back(ms(*d - t0));
    toBridged.push_back(ms(*b - t0));
    extra.push_back(ms(*b - *d));
  }
  double dp = percentile(toDirect, 0.5), bp = percentile(toBridged, 0.5);
  std::printf("rounds %d\n", rounds);
  std::printf("direct   p50 %.3f ms  p99 %.3f ms\n", dp, percentile(toDirect, 0.99));
  std::printf("bridged  p50 %.3f ms  p99 %.3f ms\n", bp, percentile(toBridged, 0.99));
  std::printf("the bridge's own hop p50 %.3f ms\n", percentile(extra, 0.5));
  std::printf("ratio bridged/direct p50 %.2fx (goal <= 1.5x)\n", bp / dp);
  kill(cloud->pid, SIGTERM);
  cloud->finish(5s);
  std::fflush(stdout);
  std::_Exit(0);  // relays and servers run on detached threads for the life of the process
}
