// JSON out and in: a writer that appends compact JSON in our exact form (escaping, member order, numbers),
// and a thin parser over Boost.JSON. Our own writer exists because output must follow these rules byte for byte.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "base/error.h"

namespace vasp {

class jsonWriter;

// A record is a type with `void writeJSON(jsonWriter&) const` that writes one value, usually an object
// whose members come in declared order (with omitEmpty for optional members).
template <class T>
concept jsonRecord = requires(const T& t, jsonWriter& w) { t.writeJSON(w); };

// Integers are written exactly; bool and character types are not integers here.
template <class T>
concept jsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t>;

// appendQuoted appends s as a quoted JSON string in our escaping; this cannot fail (invalid UTF-8 bytes
// become \ufffd).
void appendQuoted(std::string& out, std::string_view s);
// jsonQuote returns s quoted and escaped.
std::string jsonQuote(std::string_view s);

// jsonWriter appends one compact JSON document to a string it does not own. Calls nest like the document:
//   w.object().field("name", n).key("rows").array(); for (...) w.value(r); w.end().end().finish();
// The caller keeps the calls well formed (a key before each member value, an end for each object/array);
// the writer does not check them, so a listing of thousands of rows costs no more than the bytes it writes.
class jsonWriter {
 public:
  explicit jsonWriter(std::string& out) : out_(out) {}

  jsonWriter& object();
  jsonWriter& array();
  // end closes the innermost open object or array.
  jsonWriter& end();
  jsonWriter& key(std::string_view k);

  jsonWriter& value(std::string_view s);
  jsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  jsonWriter& value(const char* s) { return value(std::string_view(s ? s : "")); }
  jsonWriter& value(bool b);
  jsonWriter& value(std::nullptr_t);
  jsonWriter& value(double d);  // NaN and infinities are written as null
  template <jsonInteger T>
  jsonWriter& value(T n) {
    if constexpr (std::is_signed_v<T>) return integer((long long)n);
    else return unsignedInteger((unsigned long long)n);
  }
  // A Boost.JSON value is written in our form: object members sorted by byte order of their keys.
  jsonWriter& value(const boost::json::value& v);
  jsonWriter& value(const boost::json::object& o);
  jsonWriter& value(const boost::json::array& a);
  // ordered writes v with every object's members in the order they were inserted: records built in
  // their declared order, or text read from elsewhere, written back as they came.
  jsonWriter& ordered(const boost::json::value& v);
  jsonWriter& value(const boost::json::string& s) { return value(std::string_view(s)); }
  template <jsonRecord T>
  jsonWriter& value(const T& r) {
    r.writeJSON(*this);
    return *this;
  }
  // An absent optional is null (use omitEmpty to leave the member out instead).
  template <class T>
  jsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : value(nullptr);
  }
  template <class T, class A>
  jsonWriter& value(const std::vector<T, A>& v) {
    array();
    for (auto& e : v) value(e);
    return end();
  }
  // std::map with the default order iterates in byte order of the names already.
  template <class T, class C, class A>
    requires std::same_as<C, std::less<std::string>> || std::same_as<C, std::less<>>
  jsonWriter& value(const std::map<std::string, T, C, A>& m) {
    object();
    for (auto& [k, v] : m) key(k).value(v);
    return end();
  }
  template <class T, class H, class E, class A>
  jsonWriter& value(const std::unordered_map<std::string, T, H, E, A>& m) {
    std::vector<const typename std::unordered_map<std::string, T, H, E, A>::value_type*> kv;
    kv.reserve(m.size());
    for (auto& e : m) kv.push_back(&e);
    std::sort(kv.begin(), kv.end(), [](auto a, auto b) { return a->first < b->first; });
    object();
    for (auto e : kv) key(e->first).value(e->second);
    return end();
  }

  // raw splices text that is already one JSON value in our form (a cached fragment) without checking it.
  jsonWriter& raw(std::string_view json);

  // field writes one member.
  template <class T>
  jsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }
  // omitEmpty writes one member unless its value is empty (see jsonEmpty).
  template <class T>
  jsonWriter& omitEmpty(std::string_view k, const T& v);

  // finish ends the document with its line feed.
  void finish() { out_ += '\n'; }
  std::string& out() { return out_; }

 private:
  jsonWriter& integer(long long n);
  jsonWriter& unsignedInteger(unsigned long long n);
  void sep() {
    if (comma_) out_ += ',';
  }

  std::string& out_;
  std::string open_;    // closers of the open objects and arrays, innermost last
  bool comma_ = false;  // a value was written at this level, so the next one needs a comma
};

// jsonEmpty tells whether a member value counts as empty for omitEmpty: an empty string, zero, false, null,
// an absent optional, an empty array or map. A present record is never empty.
inline bool jsonEmpty(std::string_view s) { return s.empty(); }
inline bool jsonEmpty(const std::string& s) { return s.empty(); }
inline bool jsonEmpty(const char* s) { return !s || !*s; }
inline bool jsonEmpty(bool b) { return !b; }
inline bool jsonEmpty(std::nullptr_t) { return true; }
inline bool jsonEmpty(double d) { return d == 0; }
template <jsonInteger T>
bool jsonEmpty(T n) { return n == 0; }
bool jsonEmpty(const boost::json::value& v);
inline bool jsonEmpty(const boost::json::object& o) { return o.empty(); }
inline bool jsonEmpty(const boost::json::array& a) { return a.empty(); }
inline bool jsonEmpty(const boost::json::string& s) { return s.empty(); }
template <jsonRecord T>
bool jsonEmpty(const T&) { return false; }
template <class T>
bool jsonEmpty(const std::optional<T>& v) { return !v; }
template <class T, class A>
bool jsonEmpty(const std::vector<T, A>& v) { return v.empty(); }
template <class T, class C, class A>
bool jsonEmpty(const std::map<std::string, T, C, A>& m) { return m.empty(); }
template <class T, class H, class E, class A>
bool jsonEmpty(const std::unordered_map<std::string, T, H, E, A>& m) { return m.empty(); }

template <class T>
jsonWriter& jsonWriter::omitEmpty(std::string_view k, const T& v) {
  if (!jsonEmpty(v)) field(k, v);
  return *this;
}

// toJSON returns v as one document: compact JSON and a line feed.
template <class T>
std::string toJSON(const T& v) {
  std::string out;
  jsonWriter w(out);
  w.value(v);
  w.finish();
  return out;
}

// parseJSON parses one JSON document (surrounding white space allowed); the error is the parser's message.
result<boost::json::value> parseJSON(std::string_view text);

// textOf is the string member k of o, "" when it is missing or not a string; stringsOf the strings of
// the array member k, anything else in it skipped. Both read records that came from elsewhere.
inline std::string textOf(const boost::json::object& o, std::string_view k) {
  auto* v = o.if_contains(k);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}
inline std::vector<std::string> stringsOf(const boost::json::object& o, std::string_view k) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(k); v && v->is_array())
    for (auto& e : v->as_array())
      if (e.is_string()) out.emplace_back(e.as_string());
  return out;
}

}  // namespace vasp
