// The install and registration steps on Windows.
#include <windows.h>

#include <filesystem>

#include "shell/image.h"
#include "shell/platform/windows/install.h"
#include "shell/platform/windows/spawn.h"
#include "shell/platform/windows/text.h"
#include "shell/words.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const std::string& utf8) { return fs::path(widen(utf8)); }

// parentOf cuts at the last backslash or slash, so both separators count; a path without either
// gives "", and "C:\\a\\vasp.exe" gives "C:\\a".
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

void ensureBeside(const std::string& folder, std::span<const unsigned char> image) {
  ensureImage(pathOf(folder + "\\quorbel.exe"), image);
}

void shortcut(const std::string& folder, const std::string& exe) {
  std::string appdata = env(L"APPDATA");
  if (appdata.empty()) return;
  std::string lnk = appdata + "\\Microsoft\\Windows\\Start Menu\\Programs\\vasp.lnk";
  std::string script = "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + psQuote(lnk) +
                       "); $s.TargetPath = " + psQuote(exe) + "; $s.WorkingDirectory = " + psQuote(folder) +
                       "; $s.Save()";
  runHidden("powershell", {"-NoProfile", "-Command", script});
}

}  // namespace

// False means start-up goes on where it is; every false return after the first check first lays
// the sidecar beside the executable that keeps running.
bool installFrom(std::span<const unsigned char> image) {
  std::string self = selfPath();
  std::string here = parentOf(self);
  std::string local = env(L"LOCALAPPDATA");
  if (self.empty() || here.empty() || local.empty()) return false;
  std::string folder = local + "\\Programs\\vasp";
  if (sameFolder(here, folder)) {
    ensureBeside(folder, image);
    return false;
  }
  std::error_code ec;
  fs::create_directories(pathOf(folder), ec);
  // create_directories reports failure only through ec, so whether the folder exists is checked
  // instead; without it the running copy stays put.
  if (!fs::is_directory(pathOf(folder), ec)) {
    ensureBeside(here, image);
    return false;
  }
  std::string exe = folder + "\\vasp.exe";
  std::wstring from = widen(self), to = widen(exe);
  // Moving is tried first and replaces any older installed copy; copying is the fallback when the
  // move fails, for example across volumes.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) && !CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    ensureBeside(here, image);
    return false;
  }
  DeleteFileW((to + L":Zone.Identifier").c_str());
  // The shell no longer runs from the old folder, so the sidecar left there is removed.
  DeleteFileW(widen(here + "\\quorbel.exe").c_str());
  ensureBeside(folder, image);
  shortcut(folder, exe);
  // The installed copy is started with the install folder as its working folder.
  startProgram(exe, folder);
  return true;
}

void registerScheme() {
  std::string self = selfPath();
  if (self.empty()) return;
  runHidden("reg", {"add", "HKCU\\Software\\Classes\\vasp", "/ve", "/d", "URL:vasp", "/f"});
  // The URL Protocol value marks the key as a scheme handler; its data stays empty.
  runHidden("reg", {"add", "HKCU\\Software\\Classes\\vasp", "/v", "URL Protocol", "/d", "", "/f"});
  // All three keys are under HKCU, so registration needs no elevation and holds for this user
  // only.
  runHidden("reg", {"add", "HKCU\\Software\\Classes\\vasp\\shell\\open\\command", "/ve", "/d", openCommand(self), "/f"});
}

}  // namespace vasp
