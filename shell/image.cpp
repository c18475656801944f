// Writing the sidecar image beside the shell.
#include "shell/image.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace vasp {

namespace fs = std::filesystem;

bool holdsImage(const fs::path& path, std::span<const unsigned char> image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The length is checked first, so a file of another size is never read whole.
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0 || size_t(size) != image.size()) return false;
  in.seekg(0);
  std::vector<char> buf(1 << 16);
  size_t at = 0;
  while (at < image.size()) {
    size_t want = std::min(buf.size(), image.size() - at);
    if (!in.read(buf.data(), std::streamsize(want))) return false;
    if (!std::equal(buf.begin(), buf.begin() + std::ptrdiff_t(want), image.begin() + std::ptrdiff_t(at),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
      return false;
    at += want;
  }
  return true;
}

void ensureImage(const fs::path& path, std::span<const unsigned char> image) {
  if (holdsImage(path, image)) return;
  fs::path fresh = path, old = path;
  fresh += ".new";
  old += ".old";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    out.close();
    if (!out) return;
  }
  std::error_code ec;
  // The image is a program: it must stay runnable where files carry an execute bit.
  fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec, ec);
  // Renaming works even while a sidecar started from path still runs.
  fs::rename(path, old, ec);
  fs::rename(fresh, path, ec);
}

}  // namespace vasp
