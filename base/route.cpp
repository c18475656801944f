// The route table as a tree of path segments, walked most specific first; patterns are parsed once, at add.
#include "base/route.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vasp {

struct routes::pattern {
  enum kind : unsigned char { literal, wild, rest };
  struct part {
    kind k;
    std::string text;  // a literal, unescaped; or a wildcard's name ("" for a trailing "/")
  };
  std::string text;    // as registered, for messages
  std::string method;  // "" matches every method
  std::vector<part> parts;
  handler h;
};

// A node stands for a path prefix. Patterns are kept where their shape ends: in `end` when the path must end
// here, in `rest` when a {name...} or trailing "/" takes whatever follows.
struct routes::node {
  std::vector<std::pair<std::string, std::unique_ptr<node>>> literals;  // sorted by segment
  std::unique_ptr<node> wild;
  std::vector<const pattern*> end, rest;
};

namespace {

[[noreturn]] void badPattern(std::string_view pattern, std::string_view why) {
  std::fprintf(stderr, "route pattern \"%.*s\": %.*s\n", (int)pattern.size(), pattern.data(), (int)why.size(),
               why.data());
  std::abort();
}

bool isName(std::string_view s) {
  if (s.empty() || std::isdigit((unsigned char)s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '_'; });
}

bool isMethod(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum((unsigned char)c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// segmentEnd returns where the segment starting after the '/' at pos ends.
size_t segmentEnd(std::string_view path, size_t pos) {
  size_t next = path.find('/', pos + 1);
  return next == std::string_view::npos ? path.size() : next;
}

// segmentText unescapes one path segment, using buf only when it has escapes; a malformed escape is taken as sent.
std::string_view segmentText(std::string_view seg, std::string& buf) {
  if (seg.find('%') == std::string_view::npos) return seg;
  if (!unescape(seg, buf)) return seg;
  return buf;
}

// pick chooses among patterns of one path shape: the request's own method, then GET for HEAD, then any method.
template <class P>
const P* pick(const std::vector<const P*>& list, std::string_view method) {
  const P *get = nullptr, *any = nullptr;
  for (auto p : list) {
    if (p->method == method) return p;
    if (p->method.empty()) any = p;
    else if (method == "HEAD" && p->method == "GET") get = p;
  }
  return get ? get : any;
}

}  // namespace

routes::routes() : root_(std::make_unique<node>()) {}
routes::~routes() = default;
routes::routes(routes&&) noexcept = default;
routes& routes::operator=(routes&&) noexcept = default;

void routes::add(std::string_view text, handler h) {
  auto p = std::make_unique<pattern>();
  p->text = text;
  p->h = std::move(h);
  if (!p->h) badPattern(text, "no handler");
  std::string_view path = text;
  if (auto sp = text.find_first_of(" \t"); sp != std::string_view::npos) {
    p->method = text.substr(0, sp);
    if (!isMethod(p->method)) badPattern(text, "bad method");
    path = text.substr(sp);
    path.remove_prefix(std::min(path.find_first_not_of(" \t"), path.size()));
  }
  if (path.empty() || path[0] != '/') badPattern(text, "the path must start with /");

  std::vector<std::string_view> names;
  for (size_t pos = 0; pos < path.size();) {
    size_t end = segmentEnd(path, pos);
    std::string_view seg = path.substr(pos + 1, end - pos - 1);
    bool last = end == path.size();
    pos = end;
    if (seg.empty()) {
      if (!last) badPattern(text, "empty segment");
      p->parts.push_back({pattern::rest, ""});
      break;
    }
    if (seg.front() == '{' && seg.back() == '}' && seg.size() >= 2) {
      std::string_view name = seg.substr(1, seg.size() - 2);
      bool isRest = name.ends_with("...");
      if (isRest) name.remove_suffix(3);
      if (!isName(name)) badPattern(text, "bad wildcard name");
      if (std::find(names.begin(), names.end(), name) != names.end()) badPattern(text, "wildcard name used twice");
      if (isRest && !last) badPattern(text, "{name...} must end the pattern");
      names.push_back(name);
      p->parts.push_back({isRest ? pattern::rest : pattern::wild, std::string(name)});
      continue;
    }
    if (seg.find_first_of("{}") != std::string_view::npos) badPattern(text, "a wildcard must be a whole segment");
    std::string lit;
    if (!unescape(seg, lit)) badPattern(text, "bad escape");
    p->parts.push_back({pattern::literal, std::move(lit)});
  }

  node* n = root_.get();
  std::vector<const pattern*>* list = nullptr;
  for (auto& part : p->parts) {
    if (part.k == pattern::rest) {
      list = &n->rest;
      break;
    }
    if (part.k == pattern::wild) {
      if (!n->wild) n->wild = std::make_unique<node>();
      n = n->wild.get();
      continue;
    }
    auto it = std::lower_bound(n->literals.begin(), n->literals.end(), part.text,
                               [](auto& e, const std::string& s) { return e.first < s; });
    if (it == n->literals.end() || it->first != part.text)
      it = n->literals.emplace(it, part.text, std::make_unique<node>());
    n = it->second.get();
  }
  if (!list) list = &n->end;
  for (auto q : *list)
    if (q->method == p->method) badPattern(text, "same method and path as \"" + q->text + "\"");
  list->push_back(p.get());
  patterns_.push_back(std::move(p));
}

namespace {

// walk offers visit the pattern lists whose path shape matches path beyond pos, most specific first (a
// literal segment, then {name}, then what takes the rest here), until visit returns true.
template <class N, class F>
bool walk(const N& n, std::string_view path, size_t pos, F& visit) {
  if (pos == path.size()) return !n.end.empty() && visit(n.end);
  size_t end = segmentEnd(path, pos);
  std::string_view seg = path.substr(pos + 1, end - pos - 1);
  if (!n.literals.empty()) {
    std::string buf;
    std::string_view key = segmentText(seg, buf);
    auto it = std::lower_bound(n.literals.begin(), n.literals.end(), key,
                               [](auto& e, std::string_view s) { return e.first < s; });
    if (it != n.literals.end() && it->first == key && walk(*it->second, path, end, visit)) return true;
  }
  // {name} takes one segment, but not the empty one after a trailing "/".
  bool trailing = seg.empty() && end == path.size();
  if (n.wild && !trailing && walk(*n.wild, path, end, visit)) return true;
  return !n.rest.empty() && visit(n.rest);
}

void unescapeRest(std::string_view rest, std::string& out) {
  std::string buf;
  for (size_t pos = 0;;) {
    size_t slash = rest.find('/', pos);
    out += segmentText(rest.substr(pos, slash - pos), buf);
    if (slash == std::string_view::npos) break;
    out += '/';
    pos = slash + 1;
  }
}

}  // namespace

const handler* routes::find(request& r) const {
  r.values.clear();
  std::string_view path = r.rawPath;
  if (path.empty() || path[0] != '/') return nullptr;
  const pattern* got = nullptr;
  auto visit = [&](const std::vector<const pattern*>& list) { return (got = pick(list, r.method)) != nullptr; };
  if (!walk(*root_, path, 0, visit)) return nullptr;

  std::string buf;
  size_t pos = 0;
  for (auto& part : got->parts) {
    if (part.k == pattern::rest) {
      if (!part.text.empty()) unescapeRest(path.substr(pos + 1), r.values[part.text]);
      break;
    }
    size_t end = segmentEnd(path, pos);
    if (part.k == pattern::wild) r.values[part.text] = segmentText(path.substr(pos + 1, end - pos - 1), buf);
    pos = end;
  }
  return &got->h;
}

// allowed lists, sorted, the methods of patterns whose path matches r's, with HEAD wherever GET is.
std::string routes::allowed(const request& r) const {
  std::string_view path = r.rawPath;
  if (path.empty() || path[0] != '/') return "";
  std::vector<std::string_view> methods;
  auto visit = [&](const std::vector<const pattern*>& list) {
    for (auto p : list) {
      methods.push_back(p->method);
      if (p->method == "GET") methods.push_back("HEAD");
    }
    return false;
  };
  walk(*root_, path, 0, visit);
  std::sort(methods.begin(), methods.end());
  methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
  std::string out;
  for (auto m : methods) {
    if (m.empty()) return "";  // some pattern takes every method
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

void routes::serve(response& w, request& r) const {
  if (auto h = find(r)) return (*h)(w, r);
  if (auto allow = allowed(r); !allow.empty()) {
    w.head().set("Allow", allow);
    fault(w, "method not allowed", 405);
    return;
  }
  fault(w, "404 page not found", 404);
}

}  // namespace vasp
