// SQLite files read from their bytes, after the published file format: header, table b-tree pages, cells,
// varints, records and overflow pages. Every read is checked against the data's end first.
#include "outline/sqlite.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "outline/utf8.h"

namespace vasp {

namespace {

uint32_t be16(std::string_view d, size_t at) { return uint32_t((unsigned char)d[at]) << 8 | (unsigned char)d[at + 1]; }

uint32_t be32(std::string_view d, size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

// varint reads one of SQLite's varints at d[at]: big-endian groups of 7 bits, the high bit saying another
// byte follows, and a ninth byte giving all its 8 bits. It gives the bytes read, 0 when d ends first.
size_t varint(std::string_view d, size_t at, uint64_t& v) {
  v = 0;
  for (size_t i = 0; i < 9; i++) {
    if (at + i >= d.size()) return 0;
    auto b = (unsigned char)d[at + i];
    if (i == 8) {
      v = v << 8 | b;
      return 9;
    }
    v = v << 7 | (b & 0x7f);
    if (!(b & 0x80)) return i + 1;
  }
  return 0;
}

// serialSize is how many bytes a value of a record serial type takes.
uint64_t serialSize(uint64_t type) {
  switch (type) {
    case 0: case 8: case 9: case 10: case 11: return 0;
    case 1: case 2: case 3: case 4: return type;
    case 5: return 6;
    case 6: case 7: return 8;
    default: return (type - 12) / 2;  // (type - 13) / 2 for odd types comes to the same
  }
}

// realText writes a double in the fewest digits that read back as the same value, in plain decimals unless
// the decimal exponent is below -4 or 21 and up, where it takes an exponent: 0.5, 1e+21, 1e-07.
std::string realText(double d) {
  char buf[40];
  if (!std::isfinite(d)) return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
  char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  std::string_view s(buf, size_t(end - buf));  // "-d.ddde+XX"
  size_t e = s.find('e');
  int exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), end, exp);
  if (exp < -4 || exp >= 21) return std::string(s);
  bool negative = s[0] == '-';
  char digits[20];
  size_t n = 0;
  for (char c : s.substr(0, e))
    if (c >= '0' && c <= '9') digits[n++] = c;
  char out[48];
  char* o = out;
  if (negative) *o++ = '-';
  if (exp < 0) {
    *o++ = '0', *o++ = '.';
    for (int i = -1; i > exp; i--) *o++ = '0';
    for (size_t i = 0; i < n; i++) *o++ = digits[i];
  } else {
    // The digits before the point (padded with zeros), then any after it.
    for (size_t i = 0; i <= size_t(exp); i++) *o++ = i < n ? digits[i] : '0';
    if (n > size_t(exp) + 1) {
      *o++ = '.';
      for (size_t i = size_t(exp) + 1; i < n; i++) *o++ = digits[i];
    }
  }
  return std::string(out, size_t(o - out));
}


// utf16Text turns a database's UTF-16 text into UTF-8; an unpaired surrogate becomes U+FFFD and an odd
// last byte is dropped.
std::string utf16Text(std::string_view b, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) {
    auto x = (unsigned char)b[i], y = (unsigned char)b[i + 1];
    return bigEndian ? uint32_t(x) << 8 | y : uint32_t(y) << 8 | x;
  };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    putUtf8(out, c);
  }
  return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimBlank(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// closingQuote gives the position of the quote that ends a quoted name or string opening at s[0], where a
// doubled quote stands for itself; s.size() when it never ends.
size_t closingQuote(std::string_view s) {
  char close = s[0] == '[' ? ']' : s[0];
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i] != close) continue;
    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
      i++;
      continue;
    }
    return i;
  }
  return s.size();
}

bool opensQuote(char c) { return c == '"' || c == '\'' || c == '`' || c == '['; }

// splitDefinitions cuts the inside of a CREATE TABLE's parentheses at the commas between definitions:
// not those inside parentheses or quotes, as in DECIMAL(10, 2) or DEFAULT 'a, b'.
std::vector<std::string_view> splitDefinitions(std::string_view body) {
  std::vector<std::string_view> pieces;
  size_t from = 0, depth = 0;
  for (size_t i = 0; i < body.size(); i++) {
    char c = body[i];
    if (opensQuote(c)) i += closingQuote(body.substr(i));
    else if (c == '(') depth++;
    else if (c == ')' && depth) depth--;
    else if (c == ',' && !depth) {
      pieces.push_back(body.substr(from, i - from));
      from = i + 1;
    }
  }
  pieces.push_back(body.substr(from));
  return pieces;
}

// leadingName reads the name a definition starts with and moves past it; quoted reports whether it was
// quoted (a quoted name is never a keyword).
std::string leadingName(std::string_view& s, bool& quoted) {
  quoted = !s.empty() && opensQuote(s[0]);
  std::string name;
  if (quoted) {
    size_t end = closingQuote(s);
    char close = s[0] == '[' ? ']' : s[0];
    for (size_t i = 1; i < end && i < s.size(); i++) {
      name += s[i];
      if (s[i] == close) i++;  // a doubled quote
    }
    s.remove_prefix(std::min(end + 1, s.size()));
    return name;
  }
  size_t end = 0;
  while (end < s.size() && !blank(s[end]) && s[end] != '(') end++;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  auto quote = [](char c) { return c == '"' || c == '`' || c == '[' || c == ']' || c == '\''; };
  while (!word.empty() && quote(word.front())) word.remove_prefix(1);
  while (!word.empty() && quote(word.back())) word.remove_suffix(1);
  return std::string(word);
}

// Words that start a table constraint rather than a column; SQLite reserves them, so a column by one of
// these names is always quoted.
bool constraintWord(std::string_view w) {
  return w == "constraint" || w == "primary" || w == "unique" || w == "check" || w == "foreign";
}

}  // namespace

std::optional<sqliteFile> sqliteOpen(std::string_view data) {
  if (data.size() < 100 || !data.starts_with("SQLite format 3")) return std::nullopt;
  sqliteFile f;
  f.data = data;
  f.pageSize = be16(data, 16);
  if (f.pageSize == 1) f.pageSize = 65536;
  auto reserved = size_t((unsigned char)data[20]);
  if (f.pageSize < reserved + 512) return std::nullopt;
  f.usable = f.pageSize - reserved;
  uint32_t enc = be32(data, 56);
  f.encoding = enc == 2 || enc == 3 ? int(enc) : 1;
  f.pages = (data.size() + f.pageSize - 1) / f.pageSize;
  f.bytesLeft = data.size();
  f.visitsLeft = f.pages;
  return f;
}

std::optional<std::string_view> sqlitePayload(const sqliteFile& f, size_t at, uint64_t length, std::string& spill) {
  const uint64_t u = f.usable, x = u - 35, m = (u - 12) * 32 / 255 - 23;
  uint64_t local = length;
  if (length > x) {
    uint64_t k = m + (length - m) % (u - 4);
    local = k <= x ? k : m;
  }
  if (!f.fits(at, local)) return std::nullopt;
  std::string_view here = f.data.substr(at, local);
  if (length == local || !f.fits(at + local, 4)) return here;
  spill.assign(here);
  uint32_t next = be32(f.data, at + local);
  // Each page of the file can carry one part of the chain, so a chain longer than the file is a loop.
  for (size_t hops = 0; next != 0 && spill.size() < length && hops < f.pages; hops++) {
    uint64_t page = uint64_t(next - 1) * f.pageSize;
    uint64_t take = std::min<uint64_t>(u - 4, length - spill.size());
    if (!f.fits(page, 4 + take)) break;
    spill.append(f.data.substr(page + 4, take));
    next = be32(f.data, page);
  }
  return spill;
}

std::string sqliteText(uint64_t type, std::string_view b, int encoding) {
  if (type >= 1 && type <= 6) {
    size_t need = serialSize(type);
    if (b.size() < need) return {};
    // Sign-extend from the first byte, then shift the rest in.
    int64_t v = (signed char)b[0];
    for (size_t i = 1; i < need; i++) v = int64_t(uint64_t(v) << 8 | (unsigned char)b[i]);
    return std::to_string(v);
  }
  switch (type) {
    case 0: return {};
    case 7: {
      if (b.size() < 8) return {};
      uint64_t bits = uint64_t(be32(b, 0)) << 32 | be32(b, 4);
      return realText(std::bit_cast<double>(bits));
    }
    case 8: return "0";
    case 9: return "1";
  }
  if (type >= 13 && type % 2 == 1) return encoding == 1 ? std::string(b) : utf16Text(b, encoding == 3);
  return std::to_string(b.size()) + " bytes";
}

std::vector<std::string> sqliteRecord(std::string_view payload, int encoding) {
  std::vector<std::string> out;
  uint64_t h = 0;
  size_t n = varint(payload, 0, h);
  if (!n || h > payload.size()) return out;
  std::string_view header = payload.substr(0, h);
  out.reserve(size_t(std::min<uint64_t>(h, 64)));
  size_t body = h;
  for (size_t at = n; at < header.size();) {
    uint64_t type = 0;
    size_t k = varint(header, at, type);
    if (!k) break;
    at += k;
    size_t take = size_t(std::min<uint64_t>(serialSize(type), payload.size() - body));
    out.push_back(sqliteText(type, payload.substr(body, take), encoding));
    body += take;
  }
  return out;
}

void sqliteWalk(sqliteFile& f, int64_t root, std::optional<size_t> rowidColumn,
                std::vector<std::vector<std::string>>& rows) {
  if (root < 1 || uint64_t(root) > f.pages) return;
  const size_t first = rows.size();
  // Pages wait on a stack rather than in nested calls, so a damaged file's deep chain of interior pages
  // cannot exhaust the call stack; children are stacked last to first so they come off in key order.
  std::vector<uint32_t> stack{uint32_t(root)}, kids;
  std::unordered_set<uint32_t> seen;
  std::string spill;
  std::string_view d = f.data;
  while (!stack.empty()) {
    uint32_t page = stack.back();
    stack.pop_back();
    if (page < 1 || rows.size() - first > sqliteMaxRows || !f.visitsLeft || !seen.insert(page).second) continue;
    f.visitsLeft--;
    const uint64_t start = uint64_t(page - 1) * f.pageSize, head = page == 1 ? 100 : start;
    if (!f.fits(head, 12)) continue;
    const auto type = (unsigned char)d[head];
    const uint32_t cells = be16(d, head + 3);
    if (type == 5) {
      kids.clear();
      for (uint32_t i = 0; i < cells && f.fits(head + 12 + 2 * i, 2); i++) {
        uint64_t cell = start + be16(d, head + 12 + 2 * i);
        if (!f.fits(cell, 4)) continue;
        // An interior cell is at least a cell pointer and a page number in a sound file.
        if (f.bytesLeft < 6) return;
        f.bytesLeft -= 6;
        kids.push_back(be32(d, cell));
      }
      stack.push_back(be32(d, head + 8));
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    } else if (type == 13) {
      for (uint32_t i = 0; i < cells && f.fits(head + 8 + 2 * i, 2); i++) {
        uint64_t cell = start + be16(d, head + 8 + 2 * i), length = 0, rowid = 0;
        size_t a = varint(d, cell, length);
        size_t b = a ? varint(d, cell + a, rowid) : 0;
        if (!b) continue;
        auto payload = sqlitePayload(f, cell + a + b, length, spill);
        if (!payload) continue;
        // A leaf cell takes its payload and at least a cell pointer and two varints in a sound file.
        if (f.bytesLeft < payload->size() + 4) {
          f.bytesLeft = 0;
          return;
        }
        f.bytesLeft -= payload->size() + 4;
        auto row = sqliteRecord(*payload, f.encoding);
        if (rowidColumn && *rowidColumn < row.size() && row[*rowidColumn].empty())
          row[*rowidColumn] = std::to_string(int64_t(rowid));
        rows.push_back(std::move(row));
      }
    }
  }
}

sqliteColumnList sqliteColumns(std::string_view sql) {
  sqliteColumnList out;
  size_t open = sql.find('('), close = sql.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return out;
  std::vector<std::string> types;  // each column's first type word, lower case
  std::string keyColumn;           // the one column of a PRIMARY KEY (...) table constraint
  for (std::string_view piece : splitDefinitions(sql.substr(open + 1, close - open - 1))) {
    piece = trimBlank(piece);
    if (piece.empty()) continue;
    std::string_view rest = piece;
    bool quoted = false;
    std::string name = leadingName(rest, quoted);
    if (!quoted && constraintWord(lowered(name))) {
      size_t key = lowered(piece).find("primary key");
      size_t from = piece.find('(', key), to = piece.find(')', from);
      if (key != std::string::npos && to != std::string_view::npos) {
        std::string_view inside = trimBlank(piece.substr(from + 1, to - from - 1));
        if (inside.find(',') == std::string_view::npos) keyColumn = leadingName(inside, quoted);
      }
      continue;
    }
    if (lowered(piece).find("integer primary key") != std::string::npos) out.rowid = out.names.size();
    rest = trimBlank(rest);
    size_t word = 0;
    while (word < rest.size() && !blank(rest[word]) && rest[word] != '(') word++;
    types.push_back(lowered(rest.substr(0, word)));
    out.names.push_back(std::move(name));
  }
  // PRIMARY KEY (id) on a column declared INTEGER makes that column the row id, as INTEGER PRIMARY KEY does.
  if (!out.rowid && !keyColumn.empty())
    for (size_t i = 0; i < out.names.size(); i++)
      if (lowered(out.names[i]) == lowered(keyColumn) && types[i] == "integer") out.rowid = i;
  return out;
}

std::vector<docSheet> sqliteSheets(std::string_view data) {
  auto f = sqliteOpen(data);
  if (!f) return {};
  std::vector<std::vector<std::string>> schema;
  sqliteWalk(*f, 1, std::nullopt, schema);
  std::vector<docSheet> out;
  for (auto& row : schema) {
    if (row.size() < 5 || row[0] != "table" || row[1].starts_with("sqlite_")) continue;
    int64_t root = 0;
    auto [end, ec] = std::from_chars(row[3].data(), row[3].data() + row[3].size(), root);
    if (row[3].empty() || ec != std::errc() || end != row[3].data() + row[3].size()) continue;
    auto cols = sqliteColumns(row[4]);
    docSheet s{row[1], {}};
    if (!cols.names.empty()) s.rows.push_back(std::move(cols.names));
    sqliteWalk(*f, root, cols.rowid, s.rows);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vasp
