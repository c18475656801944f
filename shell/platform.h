// What the start-up sequence asks of the operating system: one implementation per platform under
// platform/. The sequence itself (start.cpp) and the sidecar's handshake (sidecar.cpp) are the same
// everywhere.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace vasp {

// A started sidecar process. Destroying it closes the shell's end of the sidecar's standard input,
// which is how a sidecar learns that its shell is gone; it does not kill the process.
struct child {
  virtual ~child() = default;
  // kill ends the process at once and never waits for it; a process already gone counts as killed.
  virtual void kill() = 0;
};

// The sidecar's standard output, read line by line by one thread.
struct lineSource {
  virtual ~lineSource() = default;
  // next is the next line without its line feed, or nothing at the end of the stream or on an error.
  virtual std::optional<std::string> next() = 0;
};

struct started {
  std::unique_ptr<child> proc;
  std::unique_ptr<lineSource> out;
};

// The platform's side of the shell. Every call but openPage and relaunch is made on the main thread.
struct platform {
  virtual ~platform() = default;

  // install copies the shell into the per-user program folder when it does not run from there yet,
  // and starts the installed copy: true then, and the process ends with 0. False when start-up
  // continues here (already installed, or installation impossible); failures are silent.
  virtual bool install() = 0;

  // registerScheme makes vasp:// links start the running executable. Failures are silent.
  virtual void registerScheme() = 0;

  // handOver gives path to a running main window: true when one took it and was brought forward.
  virtual bool handOver(const std::string& path) = 0;

  // startSidecar starts the sidecar beside the running executable with the argument "serve", its
  // standard input a pipe the shell keeps and its standard output a pipe the shell reads; the error
  // is the system's text.
  virtual std::expected<started, std::string> startSidecar() = 0;

  // show opens the main window on address + path and runs it until it is closed; the error is the
  // system's text for what could not be made.
  virtual std::expected<void, std::string> show(const std::string& address, const std::string& path) = 0;

  // openPage opens url in a new page window. Called from the sidecar's reader thread: it only posts
  // the request to the main thread, and drops it when there is no window yet.
  virtual void openPage(const std::string& url) = 0;

  // relaunch starts the running executable again with no arguments and does not wait for it; a
  // failure is ignored.
  virtual void relaunch() = 0;
};

}  // namespace vasp
