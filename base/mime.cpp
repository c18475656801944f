// Content types by extension and by signature. Sniffing follows the browsers' rules for a resource of
// unknown type, so a file served here is taken the same way a browser would take it unlabelled.
#include "base/mime.h"

#include <cstdint>

#include "base/http.h"

namespace vasp {

namespace {

struct typeEntry {
  std::string_view ext, type;
};

// Text types carry their charset so that browsers never guess one.
constexpr typeEntry byExtension[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"md", "text/markdown; charset=utf-8"},
    {"markdown", "text/markdown; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "text/xml; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"avif", "image/avif"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"ogv", "video/ogg"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"flac", "audio/flac"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"obj", "model/obj"},
    {"mtl", "model/mtl"},
    {"stl", "model/stl"},
    {"gltf", "model/gltf+json"},
    {"glb", "model/gltf-binary"},
};

bool isSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool isBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// at tells whether d holds pat at offset off, byte for byte.
bool at(std::string_view d, size_t off, std::string_view pat) {
  return d.size() >= off + pat.size() && d.substr(off, pat.size()) == pat;
}

// htmlAt tells whether d holds the tag pat (upper case) at off, in either case, followed by a space
// or '>' so that "<bold" is not taken for "<b".
bool htmlAt(std::string_view d, size_t off, std::string_view pat) {
  if (d.size() < off + pat.size() + 1) return false;
  for (size_t i = 0; i < pat.size(); i++) {
    unsigned char c = d[off + i];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != (unsigned char)pat[i]) return false;
  }
  char end = d[off + pat.size()];
  return end == ' ' || end == '>';
}

std::string_view sniffMarkup(std::string_view d) {
  static constexpr std::string_view tags[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",  "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",    "<!--"};
  size_t i = 0;
  while (i < d.size() && isSpace(d[i])) i++;
  for (auto t : tags)
    if (htmlAt(d, i, t)) return "text/html; charset=utf-8";
  if (at(d, i, "<?xml")) return "text/xml; charset=utf-8";
  if (at(d, 0, "%PDF-")) return "application/pdf";
  if (at(d, 0, "%!PS-Adobe-")) return "application/postscript";
  if (at(d, 0, "\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (at(d, 0, "\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (at(d, 0, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
  return "";
}

std::string_view sniffImage(std::string_view d) {
  using namespace std::string_view_literals;
  if (at(d, 0, "\0\0\1\0"sv) || at(d, 0, "\0\0\2\0"sv)) return "image/x-icon";
  if (at(d, 0, "BM")) return "image/bmp";
  if (at(d, 0, "GIF87a") || at(d, 0, "GIF89a")) return "image/gif";
  if (at(d, 0, "RIFF") && at(d, 8, "WEBPVP")) return "image/webp";
  if (at(d, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (at(d, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  return "";
}

// isMp4 looks for an "ftyp" box whose brands name mp4.
bool isMp4(std::string_view d) {
  if (d.size() < 12) return false;
  auto u = [&](size_t i) { return uint32_t((unsigned char)d[i]); };
  uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  if (d.size() < box || box % 4 != 0 || !at(d, 4, "ftyp")) return false;
  if (at(d, 8, "mp4")) return true;
  for (size_t i = 16; i < box; i += 4)  // the minor version at 12 is skipped
    if (at(d, i, "mp4")) return true;
  return false;
}

// isWebm looks for an EBML header whose DocType element says "webm".
bool isWebm(std::string_view d) {
  if (!at(d, 0, "\x1A\x45\xDF\xA3")) return false;
  for (size_t i = 4; i + 1 < d.size() && i < 38; i++) {
    if (!at(d, i, "\x42\x82")) continue;
    size_t j = i + 2;
    if (j >= d.size()) return false;
    // The element size is a variable-length integer: its length is one more than the count of
    // leading zero bits of its first byte.
    size_t len = 1;
    for (unsigned mask = 0x80; len < 8 && !((unsigned char)d[j] & mask); mask >>= 1) len++;
    j += len;
    if (j + 4 > d.size()) return false;
    while (j < d.size() && d[j] == '\0') j++;
    if (at(d, j, "webm")) return true;
  }
  return false;
}

std::string_view sniffMedia(std::string_view d) {
  using namespace std::string_view_literals;
  if (at(d, 0, "FORM") && at(d, 8, "AIFF")) return "audio/aiff";
  if (at(d, 0, "ID3")) return "audio/mpeg";
  if (at(d, 0, "OggS\0"sv)) return "application/ogg";
  if (at(d, 0, "MThd\0\0\0\6"sv)) return "audio/midi";
  if (at(d, 0, "RIFF") && at(d, 8, "AVI ")) return "video/avi";
  if (at(d, 0, "RIFF") && at(d, 8, "WAVE")) return "audio/wave";
  if (isMp4(d)) return "video/mp4";
  if (isWebm(d)) return "video/webm";
  return "";
}

std::string_view sniffPacked(std::string_view d) {
  using namespace std::string_view_literals;
  if (at(d, 34, "LP")) return "application/vnd.ms-fontobject";
  if (at(d, 0, "\0\1\0\0"sv)) return "font/ttf";
  if (at(d, 0, "OTTO")) return "font/otf";
  if (at(d, 0, "ttcf")) return "font/collection";
  if (at(d, 0, "wOFF")) return "font/woff";
  if (at(d, 0, "wOF2")) return "font/woff2";
  if (at(d, 0, "\x1F\x8B\x08")) return "application/x-gzip";
  if (at(d, 0, "PK\3\4")) return "application/zip";
  // Both RAR versions in use: 1.5 ends its mark with 0x00, 5.0 with 0x01 0x00.
  if (at(d, 0, "Rar!\x1A\x07\0"sv) || at(d, 0, "Rar!\x1A\x07\1\0"sv)) return "application/x-rar-compressed";
  if (at(d, 0, "\0asm"sv)) return "application/wasm";
  return "";
}

}  // namespace

std::string_view typeByExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  auto ext = name.substr(dot + 1);
  if (ext.empty() || ext.find('/') != std::string_view::npos) return "";
  for (auto& e : byExtension)
    if (sameName(e.ext, ext)) return e.type;
  return "";
}

std::string_view sniff(std::string_view bytes) {
  auto d = bytes.substr(0, sniffLength);
  for (auto step : {sniffMarkup, sniffImage, sniffMedia, sniffPacked}) {
    auto t = step(d);
    if (!t.empty()) return t;
  }
  for (unsigned char c : d)
    if (isBinary(c)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace vasp
