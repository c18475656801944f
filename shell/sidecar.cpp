// The sidecar's launch, its handshake over the first line, and the reader thread of the line channel.
#include "shell/sidecar.h"

#include <condition_variable>
#include <optional>
#include <thread>

#include "shell/lines.h"

namespace vasp {

void sidecarSlot::store(std::unique_ptr<child> proc, std::string address) {
  std::unique_ptr<child> before;
  std::lock_guard g(mu_);
  before = std::move(proc_);
  proc_ = std::move(proc);
  address_ = std::move(address);
  if (before) before->kill();
}

std::unique_ptr<child> sidecarSlot::take() {
  std::lock_guard g(mu_);
  address_.clear();
  return std::move(proc_);
}

std::string sidecarSlot::address() {
  std::lock_guard g(mu_);
  return address_;
}

sidecarSlot& theSidecar() {
  static sidecarSlot slot;
  return slot;
}

namespace {

// oneShot hands the first line from the reader thread to the main thread, once. The reader may
// outlive the wait; a line that comes after the main thread gave up is dropped.
struct oneShot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> line;
  bool closed = false;
  // Set once the main thread has stored the sidecar in the slot (taken) or given it up: later lines
  // wait for it, so a relaunch that comes at once still finds the sidecar in the slot.
  std::optional<bool> taken;

  void send(std::optional<std::string> l) {
    std::lock_guard g(mu);
    if (closed) return;
    line = std::move(l);
    closed = true;
    cv.notify_all();
  }

  // wait returns the line, or nothing when the deadline passed or the reader closed without one.
  std::optional<std::string> wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock g(mu);
    cv.wait_until(g, deadline, [&] { return closed; });
    closed = true;  // a late line is dropped
    return line;
  }

  void settle(bool took) {
    std::lock_guard g(mu);
    taken = took;
    cv.notify_all();
  }

  bool settled() {
    std::unique_lock g(mu);
    cv.wait(g, [&] { return taken.has_value(); });
    return *taken;
  }
};

void relaunchShell(platform& p, sidecarSlot& slot, const launchOptions& how) {
  if (auto proc = slot.take()) proc->kill();
  p.relaunch();
  how.exit(0);
}

void readChannel(std::unique_ptr<lineSource> out, std::shared_ptr<oneShot> first, platform& p, sidecarSlot& slot,
                 launchOptions how) {
  auto line = out->next();
  if (!line) return first->send(std::nullopt);
  first->send(trimLine(*line));
  // A sidecar the main thread refused is being killed: nothing it says counts.
  if (!first->settled()) return;
  while ((line = out->next())) {
    auto c = commandOf(*line);
    if (c.what == command::relaunch) return relaunchShell(p, slot, how);
    if (c.what == command::visit) p.openPage(c.url);
  }
  // The sidecar ended. The window stays; the page simply cannot reach the address any more.
}

}  // namespace

std::expected<std::string, std::string> launchSidecar(platform& p, sidecarSlot& slot, const launchOptions& how) {
  auto began = std::chrono::steady_clock::now();
  auto made = p.startSidecar();
  if (!made) return std::unexpected(made.error());
  if (!made->out) {
    made->proc->kill();
    return std::unexpected("no sidecar stdout");
  }
  auto first = std::make_shared<oneShot>();
  std::thread(readChannel, std::move(made->out), first, std::ref(p), std::ref(slot), how).detach();

  auto line = first->wait(began + how.wait);
  if (!line) {
    made->proc->kill();
    first->settle(false);
    return std::unexpected("sidecar never answered");
  }
  auto address = addressOf(*line);
  if (!address) {
    made->proc->kill();
    first->settle(false);
    return std::unexpected(address.error());
  }
  slot.store(std::move(made->proc), *address);
  first->settle(true);
  return *address;
}

}  // namespace vasp
