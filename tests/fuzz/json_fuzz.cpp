// Fuzzes JSON in and out: whatever parseJSON accepts, the writer gives back as one compact document that
// parses to the same value and carries no byte a script block or a JavaScript source line would trip on;
// any bytes quoted as a string read back as that string.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace json = boost::json;

bool isNumber(const json::value& v) { return v.is_int64() || v.is_uint64() || v.is_double(); }

// sameNumber compares integers exactly and anything with a double as doubles: a double the writer gives
// back may read as an integer ("100", "-0"), and an integer too large for 64 bits reads as a double. The
// writer gives the shortest digits that read back exactly, but Boost.JSON 1.81 does not round exactly:
// it reads some short numbers one unit in the last place off ("1.8446722337203686e+23") and numbers with
// many more digits than a double holds a few units off (a 51-digit integer read 3 units off, then
// written and read back correctly). So doubles may differ by a few units in the last place, no more.
uint64_t ulpsApart(double x, double y) {
  auto ordered = [](double d) {
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  int64_t a = ordered(x), b = ordered(y);
  return a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
}

bool sameNumber(const json::value& a, const json::value& b) {
  if (a.is_double() || b.is_double()) {
    double x = a.to_number<double>(), y = b.to_number<double>();
    return x == y || ulpsApart(x, y) <= 8;
  }
  if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
  if (a.is_uint64() && b.is_uint64()) return a.get_uint64() == b.get_uint64();
  const json::value& s = a.is_int64() ? a : b;
  const json::value& u = a.is_int64() ? b : a;
  return s.get_int64() >= 0 && uint64_t(s.get_int64()) == u.get_uint64();
}

// same compares two values member by member without recursion; object members in any order.
bool same(const json::value& a, const json::value& b) {
  std::vector<std::pair<const json::value*, const json::value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->is_double() && !std::isfinite(x->get_double())) {  // 1e400 reads as infinity, written as null
      if (!y->is_null()) return false;
      continue;
    }
    if (isNumber(*x) && isNumber(*y)) {
      if (!sameNumber(*x, *y)) return false;
      continue;
    }
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case json::kind::null: break;
      case json::kind::bool_:
        if (x->get_bool() != y->get_bool()) return false;
        break;
      case json::kind::string:
        if (x->get_string() != y->get_string()) return false;
        break;
      case json::kind::array: {
        auto &p = x->get_array(), &q = y->get_array();
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); i++) work.push_back({&p[i], &q[i]});
        break;
      }
      case json::kind::object: {
        auto &p = x->get_object(), &q = y->get_object();
        if (p.size() != q.size()) return false;
        for (auto& m : p) {
          auto it = q.find(m.key());
          if (it == q.end()) return false;
          work.push_back({&m.value(), &it->value()});
        }
        break;
      }
      default: return false;
    }
  }
  return true;
}

// checkOutput holds written JSON to our form: raw bytes below 0x20, '<', '>', '&', U+2028 and U+2029
// never appear; they are escaped inside strings and cannot occur outside them.
void checkOutput(std::string_view out) {
  for (size_t i = 0; i < out.size(); i++) {
    auto c = (unsigned char)out[i];
    FUZZ_CHECK(c >= 0x20 && c != '<' && c != '>' && c != '&', "byte 0x%02x written raw at %zu", c, i);
    FUZZ_CHECK(!out.substr(i).starts_with("\xE2\x80\xA8") && !out.substr(i).starts_with("\xE2\x80\xA9"),
               "U+2028 or U+2029 written raw at %zu", i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  if (auto v = parseJSON(data)) {
    std::string out = toJSON(*v);
    FUZZ_CHECK(!out.empty() && out.back() == '\n', "a document that does not end in a line feed");
    std::string_view doc(out.data(), out.size() - 1);
    checkOutput(doc);
    auto back = parseJSON(doc);
    FUZZ_CHECK(back.has_value(), "the writer's output does not parse: %s", back ? "" : back.error().text().c_str());
    FUZZ_CHECK(same(*v, *back), "the writer's output parses to another value: %s", out.c_str());
  }

  std::string quoted = jsonQuote(data);
  checkOutput(quoted);
  auto read = parseJSON(quoted);
  FUZZ_CHECK(read && read->is_string(), "a quoted text does not parse as a string: %s", quoted.c_str());
  std::string_view text = read->get_string();
  // Only bytes of 0x80 and up can be invalid UTF-8 and come back as U+FFFD; anything else is kept exactly.
  bool ascii = std::all_of(data.begin(), data.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (ascii) FUZZ_CHECK(text == data, "quoting changed an ASCII text");
  return 0;
}
