// The own git: the pinned archive's check, its unpacking beside the app, and the hint on Linux.
#include "sidecar/own_git.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/git.h"
#include "sidecar/fetched.h"
#include "sidecar/release_sign.h"
#include "sidecar/serve.h"
#include "sidecar/unpack.h"

namespace vasp {

namespace {

namespace fs = std::filesystem;

// Returns the environment variable's value, so an unset variable and an empty one look the same to
// askForGit.
std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// osField is the value of KEY=value in os-release text, quotes removed, or "".
std::string osField(std::string_view text, std::string_view key) {
  // Goes through the text line by line and the first line that matches wins; the key must be
  // followed directly by "=", so "ID" never matches an "ID_LIKE=" line. Quotes are removed only
  // when both ends carry the same quote character: ID="ubuntu" gives ubuntu, while ID='x" is
  // returned as it stands.
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

// Accepts exactly 64 hexadecimal characters in either case; askForGit lower-cases the digest
// first, so it can be compared directly with sha256Hex's lower-case output.
bool hexDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string ownGit() {
  std::string app = appFolder();
  return app.empty() ? "" : (fs::path(app) / "git").string();
}

// The digest is checked before anything is unpacked. The unpacking goes into folder + ".new" and
// only a successful unpack is renamed onto folder, so a failed unpack never leaves a half-written
// folder. A ".new" folder left by an earlier run is removed first.
result<> provisionGit(const gitSource& from) {
  auto archive = fetched(from.archive);
  if (!archive) return fail(archive.error());
  if (sha256Hex(*archive) != from.sha256) return fail("the git archive's digest is not the pinned one");
  std::string temp = from.folder + ".new";
  std::error_code ec;
  fs::remove_all(temp, ec);
  auto unpacked = unpack(temp, *archive, true);
  if (unpacked) {
    fs::rename(temp, from.folder, ec);
    if (!ec) return {};
  }
  fs::remove_all(temp, ec);
  // When the unpack succeeded, the failure came from putting the folder in place; otherwise the
  // unpack's own error is returned.
  return unpacked ? fail("cannot put git in place: " + ec.message()) : fail(unpacked.error());
}

// The words of ID, then of ID_LIKE, are tried in order against the table, and the first known word
// wins. For example, ID=linuxmint with ID_LIKE="ubuntu debian" gives "linuxmint ubuntu debian";
// linuxmint is unknown, so ubuntu picks apt. Text with no known word gives the plain line.
std::string gitPackageHint(std::string_view osRelease) {
  // ID names the distribution and ID_LIKE the families it follows; the first known word wins.
  std::string words = osField(osRelease, "ID") + " " + osField(osRelease, "ID_LIKE");
  struct family {
    std::string_view id, command;
  };
  static const family families[] = {
      {"debian", "sudo apt install git"},     {"ubuntu", "sudo apt install git"}, {"fedora", "sudo dnf install git"},
      {"rhel", "sudo dnf install git"},       {"centos", "sudo dnf install git"}, {"arch", "sudo pacman -S git"},
      {"alpine", "sudo apk add git"},         {"suse", "sudo zypper install git"}, {"opensuse", "sudo zypper install git"},
      {"gentoo", "sudo emerge dev-vcs/git"},  {"void", "sudo xbps-install git"},  {"nixos", "nix-env -iA nixpkgs.git"},
  };
  std::istringstream in(words);
  for (std::string w; in >> w;)
    for (auto& f : families)
      if (w == f.id) return "git not found: install your distribution's git package (" + std::string(f.command) + ")";
  return "git not found: install your distribution's git package";
}

void askForGit() {
#if defined(__linux__)
  // A missing /etc/os-release reads as empty text, which gives the generic hint.
  std::ifstream in("/etc/os-release");
  std::stringstream text;
  text << in.rdbuf();
  logLine(gitPackageHint(text.str()));
#endif
  gitSource from{setting("QUORBEL_GIT_ARCHIVE"), setting("QUORBEL_GIT_SHA256"), ownGit()};
  // Lower-casing here lets an upper-case digest pass hexDigest and still equal sha256Hex's output.
  for (auto& c : from.sha256) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A missing archive URL, a malformed digest or an unknown app folder ends the task quietly; the
  // result of provisionGit is also dropped.
  if (from.archive.empty() || !hexDigest(from.sha256) || from.folder.empty()) return;
  (void)provisionGit(from);
}

}  // namespace vasp
