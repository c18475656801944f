// Content types by extension and by the signatures browsers sniff.
#include "base/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace vasp {
namespace {

using namespace std::string_view_literals;

// Only the text after the last dot of the final path segment counts, compared without case, and an
// empty expectation means no known type. For example "x.tar.gz" resolves by "gz" alone,
// "dir.png/file" has no extension because its dot sits in a folder name, and "trailing." has an
// empty extension.
TEST(mimeTypeByExtension, readsTheLastExtensionWithoutCase) {
  struct { std::string_view name, want; } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"A/B.PNG", "image/png"},
      {"x.tar.gz", "application/gzip"},
      {"app.mjs", "text/javascript; charset=utf-8"},
      {"notes.Md", "text/markdown; charset=utf-8"},
      {"shape.obj", "model/obj"},
      {"song.MIDI", "audio/midi"},
      {"voice.opus", "audio/ogg"},
      {"dir.png/file", ""},
      {"noext", ""},
      {"trailing.", ""},
      {"x.unknownext", ""},
  };
  for (auto& c : cases) {
    // SCOPED_TRACE tags any failure with the case's name, so a failing row inside the loop can be
    // told apart from the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeByExtension(c.name), c.want);
  }
}

// The cases show the rules. Empty input counts as text, an escape byte does not make input binary
// while other control bytes do, an HTML tag must be followed by an ending byte, and a UTF-8
// byte-order mark still gives plain UTF-8 text.
TEST(sniff, matchesSignaturesBeforeTellingTextFromBinary) {
  constexpr auto html = "text/html; charset=utf-8"sv, text = "text/plain; charset=utf-8"sv,
                 binary = "application/octet-stream"sv;
  // Near-misses sit next to each match: "<bold>" is not the "<b>" tag, an ftyp box whose brands
  // lack mp4 falls back to binary, and a matroska header is not taken for webm. Each of these
  // shows that a signature must match in full.
  struct { std::string_view what, bytes, want; } cases[] = {
      {"empty", "", text},
      {"plain", "Hello, world\n", text},
      {"escape is not binary", "\x1b[1mbold\x1b[0m", text},
      {"control bytes", "ab\x01\x02", binary},
      {"doctype after white space", " \t\r\n<!DOCTYPE html><p>", html},
      {"tag in mixed case", "<HtMl><body>", html},
      {"short tag", "<a href=x>", html},
      {"comment", "<!-- c -->", html},
      {"longer tag is not <b>", "<bold>", text},
      {"tag needs its end byte", "<p", text},
      {"xml", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xFE\xFF\0h"sv, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xFF\xFEh\0"sv, "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xEF\xBB\xBFhi", text},
      {"gif", "GIF89a\1\0", "image/gif"},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"bmp", "BM\x36\0\0\0"sv, "image/bmp"},
      {"ico", "\0\0\1\0\1\0"sv, "image/x-icon"},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      {"wav", "RIFF\x24\0\0\0WAVEfmt "sv, "audio/wave"},
      {"ogg", "OggS\0\2\0\0"sv, "application/ogg"},
      {"mp3 with tag", "ID3\3\0\0\0", "audio/mpeg"},
      {"midi", "MThd\0\0\0\6\0\1"sv, "audio/midi"},
      {"mp4 brand after the minor version", "\0\0\0\x1C" "ftypisom\0\0\2\0isomiso2mp41"sv, "video/mp4"},
      {"ftyp box without mp4", "\0\0\0\x14" "ftypqt  \0\0\0\0qt  "sv, binary},
      {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\x82\x84webm\x42\x87"sv, "video/webm"},
      {"matroska is not webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"sv, binary},
      {"woff2", "wOF2\0\1\0\0"sv, "font/woff2"},
      {"ttf", "\0\1\0\0\0\x10"sv, "font/ttf"},
      {"zip", "PK\3\4\x14\0"sv, "application/zip"},
      {"gzip", "\x1F\x8B\x08\0"sv, "application/x-gzip"},
      {"rar 5", "Rar!\x1A\x07\1\0"sv, "application/x-rar-compressed"},
      {"wasm", "\0asm\1\0\0\0"sv, "application/wasm"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sniff(c.bytes), c.want);
  }
}

// Both strings are 600 bytes of 'a' with one NUL. At 550 the NUL lies past the 512-byte window, so
// the input stays text; at 500 it lies inside, so the input turns binary.
TEST(sniff, looksAtTheFirst512BytesOnly) {
  std::string late(600, 'a'), early(600, 'a');
  late[550] = '\0';
  early[500] = '\0';
  EXPECT_EQ(sniff(late), "text/plain; charset=utf-8");
  EXPECT_EQ(sniff(early), "application/octet-stream");
}

}  // namespace
}  // namespace vasp
