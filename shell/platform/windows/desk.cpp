// The shell's platform on Windows and its entry: the start-up steps in their Win32 forms, with the
// sidecar image carried inside the executable.
#include <windows.h>
#include <shellapi.h>

#include <span>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/platform/windows/install.h"
#include "shell/platform/windows/spawn.h"
#include "shell/platform/windows/text.h"
#include "shell/platform/windows/window.h"
#include "shell/start.h"

// The sidecar's executable, laid into the program by sidecar_image.S.
extern "C" const unsigned char sidecarImage[];
extern "C" const unsigned char sidecarImageEnd[];

namespace vasp {

namespace {

std::span<const unsigned char> image() { return {sidecarImage, size_t(sidecarImageEnd - sidecarImage)}; }

class winDesk : public platform {
 public:
  bool install() override { return installFrom(image()); }
  void registerScheme() override { vasp::registerScheme(); }
  // Without its own path the shell skips installation, registration and the hand-over alike.
  bool handOver(const std::string& path) override { return !selfPath().empty() && vasp::handOver(path); }

  std::expected<started, std::string> startSidecar() override {
    std::string self = selfPath();
    auto slash = self.find_last_of("\\/");
    std::string program = slash == std::string::npos ? "quorbel.exe" : self.substr(0, slash + 1) + "quorbel.exe";
    return startSidecarAt(program);
  }

  std::expected<void, std::string> show(const std::string& address, const std::string& path) override {
    return showWindows(address, path);
  }

  void openPage(const std::string& url) override { postPage(url); }

  void relaunch() override {
    std::string self = selfPath();
    if (!self.empty()) startProgram(self);
  }
};

}  // namespace

}  // namespace vasp

int main() {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(vasp::narrow(wide[i]));
  if (wide) LocalFree(wide);
  // The reader thread may still use the platform while the process ends: it is never destroyed.
  static auto* desk = new vasp::winDesk;
  return vasp::runShell(args, *desk);
}
