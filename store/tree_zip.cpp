// Streamed zips of folders, written with libarchive straight into the response.
#include "store/tree_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <memory>

namespace vasp {
namespace {

struct archiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct entryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t toResponse(archive*, void* ctx, const void* buf, size_t n) {
  auto* w = static_cast<response*>(ctx);
  // A client gone away fails the write, which makes every later archive call fail and ends the walk.
  if (!w->write(std::string_view(static_cast<const char*>(buf), n))) return -1;
  return la_ssize_t(n);
}

std::string joined(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

// entryPart is a file or folder name as a zip entry may carry it. A backslash is a separator to the
// unpackers of Windows, so "..\x" would land outside the folder: it is written "%5C" instead.
std::string entryPart(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') out += "%5C";
    else out += c;
  }
  return out;
}

// addFolder writes every file below dir (inside is its name within the zip); false once the archive
// failed.
bool addFolder(archive* a, store& s, const std::string& dir, const std::string& inside, time_t now) {
  auto rows = s.list(dir);
  if (!rows) return true;
  for (auto& row : *rows) {
    if (row.name == ".vasp" || row.name.empty() || row.name == "." || row.name == "..") continue;
    auto path = joined(dir, row.name);
    auto name = joined(inside, entryPart(row.name));
    if (row.dir) {
      if (!addFolder(a, s, path, name, now)) return false;
      continue;
    }
    auto data = s.read(path);
    if (!data) continue;
    std::unique_ptr<archive_entry, entryFree> e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), la_int64_t(data->size()));
    archive_entry_set_mtime(e.get(), now, 0);
    if (archive_write_header(a, e.get()) != ARCHIVE_OK) return false;
    for (size_t at = 0; at < data->size();) {
      auto n = archive_write_data(a, data->data() + at, std::min<size_t>(data->size() - at, 65536));
      if (n <= 0) return false;
      at += size_t(n);
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK) return false;
  }
  return true;
}

bool tokenChar(unsigned char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(char(c)) == std::string_view::npos;
}

}  // namespace

std::string attachmentFor(std::string_view name) {
  bool token = !name.empty(), ascii = true;
  for (unsigned char c : name) {
    if (!tokenChar(c)) token = false;
    if (c < ' ' || c >= 0x7f) ascii = false;
  }
  if (token) return "attachment; filename=" + std::string(name);
  if (ascii) {
    std::string out = "attachment; filename=\"";
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "attachment; filename*=utf-8''";
  for (unsigned char c : name) {
    if (tokenChar(c) && c != '%' && c != '*' && c != '\'') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void treeZip(response& w, store& s, std::string_view path) {
  // Only a folder has a zip; anything else is missing rather than an empty archive.
  if (!s.list(path)) return fault(w, "404 page not found", 404);
  std::string name(path.substr(path.rfind('/') + 1));
  if (path.empty()) name = s.self(path).name;
  if (name.empty()) name = ".";
  w.head().set("Content-Type", "application/zip");
  w.head().set("Content-Encoding", "identity");
  w.head().set("Content-Disposition", attachmentFor(name + ".zip"));

  std::unique_ptr<archive, archiveFree> a(archive_write_new());
  archive_write_set_format_zip(a.get());
  archive_write_set_bytes_per_block(a.get(), 4096);
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open2(a.get(), &w, nullptr, toResponse, nullptr, nullptr) != ARCHIVE_OK) return;
  if (addFolder(a.get(), s, std::string(path), "", time(nullptr))) archive_write_close(a.get());
}

}  // namespace vasp
