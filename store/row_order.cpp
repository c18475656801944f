// Natural name order and row ranks. Sorting ten thousand rows compares names a few hundred thousand
// times, so the comparison works on names lowered once and never allocates.
#include "store/row_order.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace vasp {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitRun(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isDigit(s[n])) n++;
  return n;
}

// utf8Lower lowers the code point c using the C.UTF-8 locale's case table, when the system has one.
wint_t utf8Lower(wint_t c) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return utf8 ? towlower_l(c, utf8) : c;
}

// decode reads one well-formed UTF-8 sequence at s[i]; 0 when the bytes there are not one.
size_t decode(std::string_view s, size_t i, char32_t& c) {
  auto b = [&](size_t k) { return (unsigned char)s[i + k]; };
  unsigned char lead = b(0);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  c = lead & (0x7F >> n);
  for (size_t k = 1; k < n; k++) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(k) & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string lowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char ch = name[i];
    if ((unsigned char)ch < 0x80) {
      out += (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
      i++;
      continue;
    }
    char32_t c;
    size_t n = decode(name, i, c);
    if (n == 0) {
      out += ch;
      i++;
      continue;
    }
    encode(out, char32_t(utf8Lower(wint_t(c))));
    i += n;
  }
  return out;
}

int compareLowered(std::string_view a, std::string_view b) {
  // Equal leading bytes decide nothing, except that a run of digits they end inside must be read whole:
  // skip them, backing up to the start of such a run.
  size_t same = 0, most = std::min(a.size(), b.size());
  while (same < most && a[same] == b[same]) same++;
  while (same > 0 && isDigit(a[same - 1])) same--;
  a.remove_prefix(same);
  b.remove_prefix(same);
  while (!a.empty() && !b.empty()) {
    size_t na = digitRun(a), nb = digitRun(b);
    if (na > 0 && nb > 0) {
      std::string_view da = a.substr(0, na), db = b.substr(0, nb);
      da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
      db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
      a.remove_prefix(na);
      b.remove_prefix(nb);
      continue;
    }
    if (a[0] != b[0]) return (unsigned char)a[0] < (unsigned char)b[0] ? -1 : 1;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

namespace {

// keyInto appends the natural key of s, lowering ASCII letters on the way when lower is set.
void keyInto(std::string& out, std::string_view s, bool lower) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (!isDigit(c)) {
      out += lower && c >= 'A' && c <= 'Z' ? char(c + 32) : c;
      i++;
      continue;
    }
    size_t run = digitRun(s.substr(i));
    std::string_view digits = s.substr(i, run);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    // The length code: a "9" for every nine digits, then the rest as one digit. Longer runs get
    // greater codes and no code is the start of another.
    for (size_t n = digits.size();; n -= 9) {
      if (n < 9) {
        out += char('0' + n);
        break;
      }
      out += '9';
    }
    out += digits;
    i += run;
  }
}

}  // namespace

void appendNameKey(std::string& out, std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (ascii) keyInto(out, name, true);
  else keyInto(out, lowerName(name), false);
}

std::string nameKey(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  appendNameKey(out, name);
  return out;
}

bool lessName(std::string_view a, std::string_view b) { return compareLowered(lowerName(a), lowerName(b)) < 0; }

int rowRank(const treeEntry& row) {
  if (row.dir) return 1;
  return lowerName(row.name).starts_with("index.") ? 2 : 0;
}

bool rowLess(const treeEntry& a, const treeEntry& b) {
  int ra = rowRank(a), rb = rowRank(b);
  if (ra != rb) return ra > rb;
  return lessName(a.name, b.name);
}

}  // namespace vasp
