// Content codings a request accepts, read from Accept-Encoding.
#include "base/accept.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string>

namespace vasp {

namespace {

// trim strips only spaces and tabs, the whitespace allowed around list entries and their
// parameters.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The bytes go through unsigned char before tolower, so bytes above 127 never reach it as negative
// values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// weightOf reads the parameters after an entry's name; only q counts, and a bad q is 0.
double weightOf(std::string_view params) {
  // With no q parameter the weight stays 1. When several q parameters appear, the last one wins,
  // but any bad one returns 0 at once.
  double q = 1;
  while (!params.empty()) {
    size_t semi = params.find(';');
    std::string_view p = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    size_t eq = p.find('=');
    if (eq == std::string_view::npos || !sameName(trim(p.substr(0, eq)), "q")) continue;
    std::string_view v = trim(p.substr(eq + 1));
    double got = -1;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), got);
    // from_chars must use up the whole value and land within 0 to 1, so "0.5x" and "2" both give
    // 0. A NaN also fails, because both comparisons are false.
    if (ec != std::errc() || end != v.data() + v.size() || !(got >= 0 && got <= 1)) return 0;
    q = got;
  }
  return q;
}

}  // namespace

double codingWeight(std::string_view header, std::string_view coding) {
  // own and any stay empty until an entry names them, and a later duplicate entry replaces an
  // earlier one.
  std::optional<double> own, any;
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view entry = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    size_t semi = entry.find(';');
    std::string_view name = trim(entry.substr(0, semi));
    std::string_view params = semi == std::string_view::npos ? std::string_view() : entry.substr(semi + 1);
    // For example, "gzip;q=0.5, *;q=0.1" read for "br" leaves own empty and sets any to 0.1, so
    // the result is 0.1. "*" matches only exactly.
    if (sameName(name, coding)) own = weightOf(params);
    else if (name == "*") any = weightOf(params);
  }
  if (own) return *own;
  if (any) return *any;
  return sameName(coding, "identity") ? 1 : 0;
}

}  // namespace vasp
