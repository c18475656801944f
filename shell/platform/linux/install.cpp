// Installing the shell per user and registering the vasp:// scheme through a desktop entry.
#include "shell/platform/linux/install.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/image.h"
#include "shell/platform/linux/places.h"
#include "shell/platform/linux/spawn.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view icon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<rect x="4" y="4" width="56" height="56" rx="12" fill="#1f3a5f"/>
<path d="M16 18 L32 48 L48 18" fill="none" stroke="#f4efe6" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)";

std::vector<unsigned char> readWhole(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = bool(in);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = ok && !in.bad();
  return bytes;
}

// copyInto makes dest hold the bytes of source, replacing it through ".new" and ".old" so that a
// copy running from dest is never written over in place.
bool copyInto(const fs::path& source, const fs::path& dest) {
  bool ok = false;
  auto bytes = readWhole(source, ok);
  if (!ok || bytes.empty()) return false;
  ensureImage(dest, bytes);
  return holdsImage(dest, bytes);
}

void writeText(const fs::path& p, std::string_view text) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::vector<unsigned char> bytes(text.begin(), text.end());
  if (!holdsImage(p, bytes)) {
    fs::path fresh = p;
    fresh += ".new";
    std::ofstream(fresh, std::ios::binary) << text;
    fs::rename(fresh, p, ec);
  }
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
}

// execQuoted writes a path as one quoted argument of a desktop entry's Exec key: inside the quotes
// '"', '`', '$' and '\' take a backslash, then the key's own string escaping doubles every backslash,
// and '%' (a field code) is doubled.
std::string execQuoted(const std::string& path) {
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$') q += std::string("\\\\") + c;
    else if (c == '\\') q += "\\\\\\\\";
    else if (c == '%') q += "%%";
    else q += c;
  }
  return q + "\"";
}

}  // namespace

std::string desktopEntry(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=vasp\n"
         "Comment=Your folders, shown as themselves\n"
         "Exec=" + execQuoted(exe) + " %u\n"
         "Icon=vasp\n"
         "Terminal=false\n"
         "Categories=Office;\n"
         "MimeType=x-scheme-handler/vasp;\n"
         "StartupWMClass=vasp-desktop\n";
}

bool installShell() {
  std::string self = selfPath(), folder = installFolder();
  if (self.empty() || folder.empty()) return false;
  fs::path here = fs::path(self).parent_path();
  std::error_code ec;
  if (fs::equivalent(here, folder, ec) || here == fs::path(folder)) return false;
  if (!fs::create_directories(folder, ec) && ec) return false;
  fs::path exe = fs::path(folder) / "vasp-desktop";
  // The shell is useless without its sidecar: a copy that lacks one is not started.
  if (!copyInto(here / "quorbel", fs::path(folder) / "quorbel")) return false;
  if (!copyInto(self, exe)) return false;
  // The installed copy starts without arguments: a link given to this first run is dropped.
  startDetached(exe.string(), {exe.string()}, folder);
  return true;
}

void registerLinks() {
  std::string self = selfPath(), data = dataHome();
  if (self.empty() || data.empty()) return;
  if (self.find_first_of("\r\n") != std::string::npos) return;  // no entry can name it
  writeText(fs::path(data) / "icons/hicolor/scalable/apps/vasp.svg", icon);
  writeText(fs::path(data) / "applications/vasp.desktop", desktopEntry(self));
  runWaited("xdg-mime", {"xdg-mime", "default", "vasp.desktop", "x-scheme-handler/vasp"});
}

}  // namespace vasp
