// The update check, from the settings to the "relaunch" line.
#include "sidecar/update.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>

#include "base/git.h"
#include "sidecar/fetched.h"
#include "sidecar/release_sign.h"
#include "sidecar/tell_shell.h"
#include "sidecar/unpack.h"

namespace vasp {

namespace {

namespace fs = std::filesystem;

// An unset variable reads as "", which updateSettings treats as a missing setting.
std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  // Returning here on an all-space string keeps the npos of find_last_not_of out of the length
  // arithmetic.
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

// dropOldFiles deletes the NAME.old files in folder, and the files of an unpacking that never finished
// (the process ended midway); one still in use simply stays.
void dropOldFiles(const std::string& folder) {
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop simply stops.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    std::string name = it->path().filename().string();
    // Only regular files are removed, so a folder named like NAME.old is left alone.
    if ((name.ends_with(".old") || name.starts_with(".vasp-new-")) && it->is_regular_file(typeEc)) {
      std::error_code gone;
      fs::remove(it->path(), gone);
    }
  }
}

}  // namespace

std::string releaseName() {
#ifdef _WIN32
  return "vasp-win.zip";
#else
  // The machine this program was built for, which is the one whose release it can run.
#if defined(__x86_64__)
  std::string machine = "x86_64";
#elif defined(__aarch64__)
  std::string machine = "aarch64";
#else
  struct utsname u {};
  // On other architectures this uses the running kernel's machine name, or "unknown" when uname
  // fails.
  std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
#endif
#if defined(__APPLE__)
  return "vasp-mac-" + machine + ".zip";
#else
  return "vasp-linux-" + machine + ".zip";
#endif
#endif
}

result<updateSource> updateSettings() {
  updateSource s;
  s.base = setting("QUORBEL_UPDATES");
  std::string keyFile = setting("QUORBEL_UPDATE_KEY");
  if (s.base.empty() || keyFile.empty()) return fail("no update server or key set");
  // Both URLs are base plus archive name, so base "dl" becomes "dl/" and the archive is fetched
  // from "dl/vasp-linux-x86_64.zip".
  if (!s.base.ends_with('/')) s.base += '/';
  auto key = readUpdateKey(keyFile);
  if (!key) return fail(key.error());
  s.key = *key;
  s.archive = releaseName();
  s.folder = appFolder();
  if (s.folder.empty()) return fail("the program's own folder is unknown");
  s.version = ownVersion;
  return s;
}

result<bool> checkUpdate(const updateSource& from) {
  dropOldFiles(from.folder);
  auto sig = fetched(from.base + from.archive + ".sig");
  if (!sig) return fail(sig.error());
  // The text reads "VERSION SIGNATURE", so "2.1 AbC=" gives version "2.1" and signature "AbC=".
  // With no space, the whole text is the version and the signature is empty.
  std::string text = trimmed(*sig);
  size_t space = text.find(' ');
  std::string version = text.substr(0, space);
  std::string signature = space == std::string::npos ? "" : text.substr(space + 1);
  // The archive is downloaded only when the announced version is newer, so an up-to-date install
  // costs one small fetch.
  if (!newer(version, from.version)) return false;

  auto archive = fetched(from.base + from.archive);
  if (!archive) return fail(archive.error());
  // The signature is checked before unpacking, so an unsigned archive never touches the app
  // folder.
  if (!signedBy(from.key, version, *archive, fromBase64(signature)))
    return fail("the release " + version + " is not signed by the update key");
  if (auto unpacked = unpack(from.folder, *archive, false); !unpacked) return fail(unpacked.error());
  return true;
}

void update() {
  auto from = updateSettings();
  if (!from) return;
  auto done = checkUpdate(*from);
  // Both an error and false leave the shell untold.
  if (done && *done) tellShell("relaunch");
}

}  // namespace vasp
