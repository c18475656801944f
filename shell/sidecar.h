// Launching the sidecar and reading its address; the slot that holds the running sidecar; the
// reader thread that carries the sidecar's later commands (relaunch, visit) to the shell.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/platform.h"

namespace vasp {

// The one running sidecar and the address it announced. The reader thread empties it on relaunch
// while the main thread may be running, hence the lock; it is never held across anything but a kill.
class sidecarSlot {
 public:
  // store puts proc in the slot with its address, killing and releasing any sidecar already there.
  void store(std::unique_ptr<child> proc, std::string address);
  // take empties the slot and hands over what it held (nothing when empty).
  std::unique_ptr<child> take();
  std::string address();

 private:
  std::mutex mu_;
  std::unique_ptr<child> proc_;
  std::string address_;
};

sidecarSlot& theSidecar();

struct launchOptions {
  // How long the sidecar has to print its address, counted from its start.
  std::chrono::milliseconds wait = std::chrono::seconds(10);
  // How the relaunch procedure ends the process; tests replace it.
  std::function<void(int)> exit = [](int code) { std::_Exit(code); };
};

// launchSidecar starts the sidecar, waits for its first line and, when that is an address, stores the
// sidecar in the slot and returns the address; the reader thread then goes on acting on later lines.
// On failure the sidecar is killed and the error is the text the shell reports: the system's text
// when it cannot start, "sidecar never answered" when no line came in time or the output closed
// first, or the first line itself when it is not an address.
std::expected<std::string, std::string> launchSidecar(platform& p, sidecarSlot& slot,
                                                      const launchOptions& how = {});

}  // namespace vasp
