// The activity log: appended under one mutex, trimmed to its newer half past 8 MiB.
#include "cloud/activity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "base/json.h"
#include "store/put_at.h"

namespace vasp {

namespace {

// logMu covers setting the path, each append and any trim, so lines are never interleaved or lost
// to a trim.
std::mutex logMu;
std::string& logPath() {
  static auto* p = new std::string;
  return *p;
}

// The size above which a write triggers a trim: 8 << 20, that is 8 MiB.
constexpr off_t trimAbove = 8 << 20;

void trimEvents(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
  ::close(fd);
  // Cuts at the first newline at or after the middle, so the kept half starts on a whole line. For
  // example, a 9 MiB log keeps about its last 4.5 MiB. With no newline there, the file is emptied.
  auto cut = all.find('\n', all.size() / 2);
  (void)writeAtomic(path, cut == std::string::npos ? "" : std::string_view(all).substr(cut + 1), 0644);
}

}  // namespace

void setActivityLog(std::string path) {
  std::lock_guard g(logMu);
  logPath() = std::move(path);
}

void event(std::string_view user, std::string_view kind, boost::json::object fields) {
  std::lock_guard g(logMu);
  const std::string& path = logPath();
  if (path.empty()) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // ts, kind and user are set last, so they replace any fields of the same names passed in.
  fields["ts"] = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  fields["kind"] = kind;
  fields["user"] = user;
  std::string line;
  jsonWriter(line).value(fields).finish();
  if (line.empty() || line.back() != '\n') line += '\n';
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  struct stat st;
  // The size is checked after the write, and a trim runs while logMu is still held.
  bool big = ::fstat(fd, &st) == 0 && st.st_size > trimAbove;
  ::close(fd);
  if (big) trimEvents(path);
}

}  // namespace vasp
