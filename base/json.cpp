// The JSON writer's escaping, numbers and Boost.JSON values, and the parser wrapper.
#include "base/json.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include <boost/json/parse.hpp>

namespace vasp {

namespace {

// How each ASCII byte is written inside a string: 0 raw, 'u' as \u00XX, otherwise a backslash and that letter.
// < > & are escaped so that output can sit inside HTML script text unharmed.
constexpr std::array<char, 128> asciiEscapes = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; c++) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  t['<'] = t['>'] = t['&'] = 'u';
  return t;
}();

// utf8Size returns the length of the well-formed UTF-8 sequence starting at p (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates, values past U+10FFFF, a cut-off sequence, a stray byte).
size_t utf8Size(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (size_t(end - p) < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; i++)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

constexpr char hexDigits[] = "0123456789abcdef";

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  auto run = p;  // start of the bytes not yet copied
  auto flush = [&](const unsigned char* to) { out.append(reinterpret_cast<const char*>(run), to - run); };
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      char e = asciiEscapes[c];
      if (!e) {
        p++;
        continue;
      }
      flush(p);
      out += '\\';
      if (e == 'u') {
        char u[] = {'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15]};
        out.append(u, sizeof u);
      } else {
        out += e;
      }
      run = ++p;
      continue;
    }
    size_t n = utf8Size(p, end);
    if (n == 0) {
      flush(p);
      out += "\\ufffd";
      run = ++p;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source, so they never go out raw.
    if (n == 3 && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
      flush(p);
      out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
      run = p += 3;
      continue;
    }
    p += n;
  }
  flush(p);
  out += '"';
}

std::string jsonQuote(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

jsonWriter& jsonWriter::object() {
  sep();
  out_ += '{';
  open_ += '}';
  comma_ = false;
  return *this;
}

jsonWriter& jsonWriter::array() {
  sep();
  out_ += '[';
  open_ += ']';
  comma_ = false;
  return *this;
}

jsonWriter& jsonWriter::end() {
  if (!open_.empty()) {
    out_ += open_.back();
    open_.pop_back();
  }
  comma_ = true;
  return *this;
}

jsonWriter& jsonWriter::key(std::string_view k) {
  sep();
  appendQuoted(out_, k);
  out_ += ':';
  comma_ = false;
  return *this;
}

jsonWriter& jsonWriter::value(std::string_view s) {
  sep();
  appendQuoted(out_, s);
  comma_ = true;
  return *this;
}

jsonWriter& jsonWriter::value(bool b) { return raw(b ? "true" : "false"); }

jsonWriter& jsonWriter::value(std::nullptr_t) { return raw("null"); }

jsonWriter& jsonWriter::value(double d) {
  if (!std::isfinite(d)) return raw("null");
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);  // the shortest form that reads back as d
  return raw(std::string_view(buf, r.ptr - buf));
}

jsonWriter& jsonWriter::integer(long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return raw(std::string_view(buf, r.ptr - buf));
}

jsonWriter& jsonWriter::unsignedInteger(unsigned long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return raw(std::string_view(buf, r.ptr - buf));
}

jsonWriter& jsonWriter::raw(std::string_view json) {
  sep();
  out_ += json;
  comma_ = true;
  return *this;
}

jsonWriter& jsonWriter::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return value(nullptr);
    case boost::json::kind::bool_: return value(v.get_bool());
    case boost::json::kind::int64: return integer(v.get_int64());
    case boost::json::kind::uint64: return unsignedInteger(v.get_uint64());
    case boost::json::kind::double_: return value(v.get_double());
    case boost::json::kind::string: return value(std::string_view(v.get_string()));
    case boost::json::kind::array: return value(v.get_array());
    case boost::json::kind::object: return value(v.get_object());
  }
  return value(nullptr);
}

jsonWriter& jsonWriter::value(const boost::json::array& a) {
  array();
  for (auto& e : a) value(e);
  return end();
}

// A Boost.JSON object keeps insertion order; we write it as a map, in byte order of the keys.
jsonWriter& jsonWriter::value(const boost::json::object& o) {
  using member = const boost::json::key_value_pair*;
  member small[16];
  std::vector<member> big;
  member* first = small;
  if (o.size() > std::size(small)) {
    big.resize(o.size());
    first = big.data();
  }
  size_t n = 0;
  for (auto& m : o) first[n++] = &m;
  std::sort(first, first + n,
            [](member a, member b) { return std::string_view(a->key()) < std::string_view(b->key()); });
  object();
  for (size_t i = 0; i < n; i++) key(std::string_view(first[i]->key())).value(first[i]->value());
  return end();
}

jsonWriter& jsonWriter::ordered(const boost::json::value& v) {
  if (v.is_array()) {
    array();
    for (auto& e : v.get_array()) ordered(e);
    return end();
  }
  if (!v.is_object()) return value(v);
  object();
  for (auto& m : v.get_object()) key(std::string_view(m.key())).ordered(m.value());
  return end();
}

bool jsonEmpty(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return true;
    case boost::json::kind::bool_: return !v.get_bool();
    case boost::json::kind::int64: return v.get_int64() == 0;
    case boost::json::kind::uint64: return v.get_uint64() == 0;
    case boost::json::kind::double_: return v.get_double() == 0;
    case boost::json::kind::string: return v.get_string().empty();
    case boost::json::kind::array: return v.get_array().empty();
    case boost::json::kind::object: return v.get_object().empty();
  }
  return false;
}

result<boost::json::value> parseJSON(std::string_view text) {
  boost::json::parse_options opt;
  // Outlines of real documents nest deeper than Boost's default of 32.
  opt.max_depth = 1000;
  boost::system::error_code ec;
  auto v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, {}, opt);
  if (ec) {
    std::string msg = ec.message();
    for (auto& c : msg) c = (char)std::tolower((unsigned char)c);
    return fail(std::move(msg));
  }
  return v;
}

}  // namespace vasp
