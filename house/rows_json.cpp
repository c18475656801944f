// Rows and cards from JSON. Presence tabs and account records are kept as the JSON text they came as,
// since the card writes them out as they are.
#include "house/rows_json.h"

#include "base/json.h"

namespace vasp {

namespace {

namespace json = boost::json;

// Only a JSON true gives true; a missing member, false, or a value of another kind gives false.
bool flag(const json::object& o, std::string_view k) {
  auto* v = o.if_contains(k);
  return v && v->is_bool() && v->as_bool();
}

// Any JSON number is taken; a double is cut toward zero, so 3.9 gives 3. A missing or non-number
// member gives nullopt, which callers can tell apart from 0.
std::optional<int64_t> number(const json::object& o, std::string_view k) {
  auto* v = o.if_contains(k);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return int64_t(v->as_uint64());
  if (v->is_double()) return int64_t(v->as_double());
  return std::nullopt;
}

// rawText is v written back as one JSON value, its members in the order they came.
std::string rawText(const json::value& v) {
  std::string out;
  jsonWriter w(out);
  w.ordered(v);
  return out;
}

// Each array element is kept as its own JSON text, in order; a missing or non-array member gives
// an empty list.
std::vector<std::string> raws(const json::object& o, std::string_view k) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(k); v && v->is_array())
    for (auto& e : v->as_array()) out.push_back(rawText(e));
  return out;
}

std::vector<treeEntry> rowsAt(const json::object& o, std::string_view k) {
  auto* v = o.if_contains(k);
  return v && v->is_array() ? rowsFrom(v->as_array()) : std::vector<treeEntry>{};
}

}  // namespace

// size and at fall back to 0, but visits stays optional, so a missing count differs from 0. view,
// cover and kids are read recursively by the same rules.
treeEntry rowFrom(const json::object& o) {
  treeEntry r;
  r.name = textOf(o, "name");
  r.key = textOf(o, "key");
  r.owner = textOf(o, "owner");
  r.dir = flag(o, "dir");
  r.size = number(o, "size").value_or(0);
  r.id = textOf(o, "id");
  r.url = textOf(o, "url");
  r.branch = textOf(o, "branch");
  r.local = flag(o, "local");
  r.role = textOf(o, "role");
  r.live = textOf(o, "live");
  r.visits = number(o, "visits");
  r.disk = textOf(o, "disk");
  r.link = textOf(o, "link");
  if (auto* d = o.if_contains("diff"); d && d->is_object()) r.diff = d->as_object();
  r.cover = rowsAt(o, "cover");
  if (auto* v = o.if_contains("view"); v && v->is_object()) r.view = std::make_shared<treeEntry>(rowFrom(v->as_object()));
  r.here = raws(o, "here");
  r.at = number(o, "at").value_or(0);
  r.text = textOf(o, "text");
  r.label = textOf(o, "label");
  r.rule = flag(o, "rule");
  // Only two-element arrays of two strings become pairs, in order; anything else is skipped. For
  // example, [["a","b"],["c",1]] gives the one pair a=b.
  if (auto* a = o.if_contains("attrs"); a && a->is_array())
    for (auto& pair : a->as_array()) {
      if (!pair.is_array() || pair.as_array().size() != 2) continue;
      auto& p = pair.as_array();
      if (p[0].is_string() && p[1].is_string()) r.attrs.emplace_back(std::string(p[0].as_string()), std::string(p[1].as_string()));
    }
  r.kids = rowsAt(o, "kids");
  return r;
}

// Elements that are not objects are dropped, so the result may be shorter than a.
std::vector<treeEntry> rowsFrom(const json::array& a) {
  std::vector<treeEntry> rows;
  rows.reserve(a.size());
  for (auto& v : a)
    if (v.is_object()) rows.push_back(rowFrom(v.as_object()));
  return rows;
}

self selfFrom(const json::object& o) {
  self s;
  s.key = textOf(o, "key");
  s.owner = textOf(o, "owner");
  s.name = textOf(o, "name");
  s.account = flag(o, "account");
  s.disk = textOf(o, "disk");
  s.id = textOf(o, "id");
  s.role = textOf(o, "role");
  s.branch = textOf(o, "branch");
  s.branches = rowsAt(o, "branches");
  s.home = textOf(o, "home");
  s.shared = stringsOf(o, "shared");
  // A JSON null counts the same as a missing member and leaves me empty.
  if (auto* me = o.if_contains("me"); me && !me->is_null()) s.me = rawText(*me);
  s.here = raws(o, "here");
  return s;
}

}  // namespace vasp
