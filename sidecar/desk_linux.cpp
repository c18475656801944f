// The desktop on Linux: zenity for the folder dialog, the freedesktop file-manager interface over D-Bus
// to show a file, xdg-open for links and gio for the trash.
#include <algorithm>
#include <string_view>

#include "sidecar/desk.h"
#include "sidecar/say.h"

namespace vasp {

namespace {

// fileURI is the file:// URI of an absolute path, every byte but unreserved ones and "/" escaped, so
// that a "," (which dbus-send reads as an array separator) or a space never splits it.
std::string fileURI(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/").find(char(c)) != std::string_view::npos;
    if (keep) out += char(c);
    else out.append({'%', hex[c >> 4], hex[c & 15]});
  }
  return out;
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string chooseFolder() {
  auto out = say("zenity", {"--file-selection", "--directory", "--title=Choose a folder"});
  if (!out) return "";
  std::string path = *out;
  const char* space = " \t\r\n\f\v";
  path.erase(0, std::min(path.size(), path.find_first_not_of(space)));
  path.erase(path.find_last_not_of(space) + 1);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void revealFile(const std::string& path) {
  // --print-reply makes dbus-send wait for the answer, so a desktop without a file manager service
  // fails here and the parent folder is opened instead.
  auto shown = say("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                 "--type=method_call", "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1.ShowItems", "array:string:" + fileURI(path),
                                 "string:"});
  if (!shown) (void)say("xdg-open", {parentOf(path)});
}

void openURL(const std::string& url) { (void)say("xdg-open", {url}); }

void trash(const std::string& folder) { (void)say("gio", {"trash", "--", folder}); }

}  // namespace vasp
