// embed writes a C++ source holding every file under a folder as an array of words, with a table of their
// paths, so that the executable carries the web client. Run at build time by tools/embed.cmake.
//
//   embed FOLDER OUT.cpp FUNCTION [LIST-HASH]
//
// The source defines vasp::FUNCTION() returning the files and vasp::FUNCTIONStamp() returning the
// newest file time in nanoseconds. LIST-HASH is ignored; it only changes the command line when the set
// of files changes, so that a removed file also regenerates the source.
//
// Each file also carries its blob id (the git blob SHA-1, the server's entity tag) and, unless its
// kind is compressed already, its gzip and brotli forms at the strongest settings, kept only when they
// save more than a tenth. Compressing at full strength is slow, so the forms are remembered by blob id
// in OUT.cpp.cache/ and an unchanged file is never compressed twice.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// literal writes text as a C++ string literal; octal escapes need no care about what follows them.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool readAll(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// writeAll writes beside the target and renames, so an interrupted build never leaves half a file.
bool writeAll(const fs::path& p, const std::string& bytes) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << bytes;
    if (!o.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

std::string blobID(const std::string& bytes) {
  std::string object = "blob " + std::to_string(bytes.size()) + '\0' + bytes;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(object.data(), object.size(), md, &n, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; i++) {
    hex += "0123456789abcdef"[md[i] >> 4];
    hex += "0123456789abcdef"[md[i] & 15];
  }
  return hex;
}

// gzipOf compresses at level 9 with a gzip header that holds no time or name, so a build is repeatable.
std::string gzipOf(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, uLong(in.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

std::string brotliOf(const std::string& in) {
  size_t n = BrotliEncoderMaxCompressedSize(in.size());
  if (n == 0) return "";
  std::string out(n, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &n, reinterpret_cast<uint8_t*>(out.data())))
    return "";
  out.resize(n);
  return out;
}

// packed answers one compressed form of bytes (blob id given), from the cache when it has it; "" when
// the form does not save enough to be worth sending.
std::string packed(const fs::path& cache, const std::string& blob, const std::string& bytes, const char* ext,
                   std::string (*pack)(const std::string&)) {
  fs::path at = cache / (blob + ext);
  std::string out;
  if (readAll(at, out)) return out;
  out = pack(bytes);
  if (out.size() * 10 >= bytes.size() * 9) out.clear();
  writeAll(at, out);  // an unwritable cache only costs the next build the same work
  return out;
}

// compressedAlready names the kinds of file whose bytes another compression would not shrink.
bool compressedAlready(const std::string& path) {
  static const char* kinds[] = {".woff2", ".woff", ".mp3", ".mp4", ".webm", ".ogg", ".png", ".jpg", ".jpeg",
                                ".gif",   ".webp", ".zip", ".gz",  ".br",   ".avif", ".ico"};
  std::string ext = fs::path(path).extension().string();
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto* k : kinds)
    if (ext == k) return true;
  return false;
}

// words writes bytes as a little-endian array of 64-bit words named name.
std::string words(const std::string& name, std::string bytes) {
  // One array per file, as 64-bit words: an array has no length limit in any compiler (a string
  // literal has), and eight bytes to a number make the compiler's work several times lighter than
  // one byte to a number. The words are little-endian; the assertion at the top guards the target.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  std::string src = "alignas(8) const std::uint64_t " + name + "[] = {";
  for (size_t k = 0; k < bytes.size(); k += 8) {
    uint64_t w = 0;
    for (int b = 7; b >= 0; b--) w = (w << 8) | static_cast<unsigned char>(bytes[k + size_t(b)]);
    if (k % 96 == 0) src += "\n";
    src += std::to_string(w);
    src += "u,";
  }
  return src + "\n};\n";
}

// view writes a std::string_view over the array name holding size bytes.
std::string view(const std::string& name, size_t size) {
  if (size == 0) return "{}";
  return "std::string_view(reinterpret_cast<const char*>(" + name + "), " + std::to_string(size) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: embed FOLDER OUT.cpp FUNCTION [LIST-HASH]\n";
    return 2;
  }
  fs::path top = argv[1], out = argv[2];
  std::string fn = argv[3];

  std::vector<std::string> paths;
  std::error_code ec;
  if (fs::is_directory(top, ec)) {
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) paths.push_back(fs::relative(it->path(), top).generic_string());
    }
    if (ec) {
      std::cerr << "embed: " << top << ": " << ec.message() << "\n";
      return 1;
    }
  }
  std::sort(paths.begin(), paths.end());
  fs::path cache = out;
  cache += ".cache";
  fs::create_directories(cache, ec);

  std::string src = "// Generated from " + top.generic_string() + " by tools/embed; edits here are lost.\n";
  src += "#include <bit>\n#include <cstdint>\n#include <span>\n#include <string_view>\n\n#include \"base/tree.h\"\n\n";
  src += "static_assert(std::endian::native == std::endian::little, \"the embedded words are little-endian\");\n\n";
  src += "namespace {\n\n";
  std::string table;
  int64_t newest = 0;
  for (size_t i = 0; i < paths.size(); i++) {
    std::string bytes;
    if (!readAll(top / paths[i], bytes)) {
      std::cerr << "embed: cannot read " << paths[i] << "\n";
      return 1;
    }
    size_t size = bytes.size();
    auto t = fs::last_write_time(top / paths[i], ec);
    if (!ec) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
      newest = std::max<int64_t>(newest, ns);
    }
    std::string name = "f" + std::to_string(i);
    std::string blob = blobID(bytes);
    if (bytes.empty()) {
      table += "      {" + literal(paths[i]) + ", nullptr, 0, " + literal(blob) + "},\n";
      continue;
    }
    std::string gz, br;
    if (!compressedAlready(paths[i])) {
      gz = packed(cache, blob, bytes, ".gz", gzipOf);
      br = packed(cache, blob, bytes, ".br", brotliOf);
    }
    src += words(name, bytes);
    if (!gz.empty()) src += words("g" + std::to_string(i), gz);
    if (!br.empty()) src += words("b" + std::to_string(i), br);
    table += "      {" + literal(paths[i]) + ", reinterpret_cast<const unsigned char*>(" + name + "), " +
             std::to_string(size) + ", " + literal(blob) + ", " + view("g" + std::to_string(i), gz.size()) + ", " +
             view("b" + std::to_string(i), br.size()) + "},\n";
  }
  src += "\n}  // namespace\n\nnamespace vasp {\n\n";
  if (paths.empty()) {
    src += "std::span<const embeddedFile> " + fn + "() { return {}; }\n";
  } else {
    // A local static: made on first use, so no other start-up code can see it unmade.
    src += "std::span<const embeddedFile> " + fn + "() {\n  static const embeddedFile files[] = {\n" + table +
           "  };\n  return files;\n}\n";
  }
  src += "int64_t " + fn + "Stamp() { return " + std::to_string(newest) + "; }\n\n}  // namespace vasp\n";

  if (!writeAll(out, src)) {
    std::cerr << "embed: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
