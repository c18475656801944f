// The shell's platform on Linux: the start-up steps in their Linux forms.
#include <glib.h>

#include <filesystem>

#include "shell/platform.h"
#include "shell/platform/linux/handover.h"
#include "shell/platform/linux/install.h"
#include "shell/platform/linux/places.h"
#include "shell/platform/linux/spawn.h"
#include "shell/platform/linux/window.h"
#include "shell/start.h"

namespace vasp {

namespace {

class linuxDesk : public platform {
 public:
  bool install() override { return installShell(); }
  void registerScheme() override { registerLinks(); }
  bool handOver(const std::string& path) override { return sendLink(socketPath(), path); }

  std::expected<started, std::string> startSidecar() override {
    // The sidecar is the quorbel installed beside the shell.
    std::string self = selfPath();
    std::string program = self.empty() ? "" : (std::filesystem::path(self).parent_path() / "quorbel").string();
    return spawnChild(program, {program, "serve"});
  }

  std::expected<void, std::string> show(const std::string& address, const std::string& path) override {
    return showWindows(address, path, socketPath());
  }

  void openPage(const std::string& url) override { postPage(url); }

  void relaunch() override {
    std::string self = selfPath();
    if (!self.empty()) startDetached(self, {self});
  }
};

}  // namespace

}  // namespace vasp

// Under the leak checker (sanitized builds), what the toolkit's libraries keep until the process ends
// is theirs, not the shell's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\n";
}

int main(int argc, char** argv) {
  g_set_prgname("vasp-desktop");
  // The reader thread may still use the platform while the process ends: it is never destroyed.
  static auto* desk = new vasp::linuxDesk;
  return vasp::runShell(std::vector<std::string>(argv, argv + argc), *desk);
}
