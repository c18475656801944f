// Launching a sidecar and reading its line channel, with real processes standing in for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "shell/platform/linux/spawn.h"
#include "shell/sidecar.h"
#include "tests/shell/screen.h"
#include "tests/temp_folder.h"

namespace vasp {

using namespace std::chrono_literals;

namespace {

// A platform whose sidecar is a shell script, recording what the channel asks of it.
struct scripted : platform {
  std::string script;
  std::mutex mu;
  std::vector<std::string> pages;
  std::atomic<int> relaunches{0};

  bool install() override { return false; }
  void registerScheme() override {}
  bool handOver(const std::string&) override { return false; }
  std::expected<started, std::string> startSidecar() override { return spawnChild("/bin/sh", {"sh", "-c", script}); }
  std::expected<void, std::string> show(const std::string&, const std::string&) override { return {}; }
  void openPage(const std::string& url) override {
    std::lock_guard g(mu);
    pages.push_back(url);
  }
  void relaunch() override { ++relaunches; }
  std::vector<std::string> seen() {
    std::lock_guard g(mu);
    return pages;
  }
};

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 || readFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos; }

}  // namespace

TEST(launchSidecar, answersTheTrimmedAddressAndActsOnLaterLines) {
  scripted p;
  std::atomic<int> exits{-1};
  launchOptions how{10s, [&](int code) { exits = code; }};
  p.script = "echo '  http://127.0.0.1:7333  '; echo 'visit https://example.com/a b'; echo visit; "
             "echo 'relaunch now'; echo 'visit http://x/'; echo relaunch; exec cat >/dev/null";
  sidecarSlot slot;
  auto got = launchSidecar(p, slot, how);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, "http://127.0.0.1:7333");
  ASSERT_TRUE(xtest::waitUntil([&] { return exits == 0; }, 5s));
  EXPECT_EQ(p.seen(), (std::vector<std::string>{"https://example.com/a b", "http://x/"}));
  EXPECT_EQ(p.relaunches, 1);
  EXPECT_EQ(slot.address(), "");  // the relaunch emptied the slot and killed the sidecar
}

TEST(launchSidecar, failsWithTheLineAndKillsTheSidecar) {
  tempFolder t;
  scripted p;
  p.script = "echo $$ > " + t / "pid" + "; echo 'error: port taken'; exec sleep 60";
  sidecarSlot slot;
  auto got = launchSidecar(p, slot);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "error: port taken");
  pid_t pid = std::atoi(readFile(t / "pid").c_str());
  EXPECT_TRUE(xtest::waitUntil([&] { return gone(pid); }, 5s));
}

TEST(launchSidecar, givesUpWhenNoLineComesInTime) {
  tempFolder t;
  scripted p;
  p.script = "echo $$ > " + t / "pid" + "; exec sleep 60";
  sidecarSlot slot;
  auto began = std::chrono::steady_clock::now();
  auto got = launchSidecar(p, slot, {300ms});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "sidecar never answered");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  pid_t pid = std::atoi(readFile(t / "pid").c_str());
  EXPECT_TRUE(xtest::waitUntil([&] { return gone(pid); }, 5s));
}

TEST(launchSidecar, failsAtOnceWhenTheSidecarEndsWithoutALine) {
  scripted p;
  p.script = "exit 1";
  sidecarSlot slot;
  auto began = std::chrono::steady_clock::now();
  auto got = launchSidecar(p, slot);
  EXPECT_EQ(got.error(), "sidecar never answered");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST(launchSidecar, reportsAProgramThatCannotStart) {
  struct missing : scripted {
    std::expected<started, std::string> startSidecar() override { return spawnChild("/nonexistent/quorbel", {"quorbel"}); }
  } p;
  sidecarSlot slot;
  auto got = launchSidecar(p, slot);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "/nonexistent/quorbel: No such file or directory");
}

TEST(sidecarSlot, killsTheSidecarItReplaces) {
  tempFolder t;
  scripted p;
  sidecarSlot slot;
  p.script = "echo $$ > " + t / "one" + "; echo http://127.0.0.1:1; exec sleep 60";
  ASSERT_TRUE(launchSidecar(p, slot).has_value());
  p.script = "echo http://127.0.0.1:2; exec cat >/dev/null";
  ASSERT_TRUE(launchSidecar(p, slot).has_value());
  EXPECT_EQ(slot.address(), "http://127.0.0.1:2");
  pid_t one = std::atoi(readFile(t / "one").c_str());
  EXPECT_TRUE(xtest::waitUntil([&] { return gone(one); }, 5s));
  slot.take();  // closes the second sidecar's input: it ends by itself
}

}  // namespace vasp
