// A shelf seen as one tree.
#include "store/nested.h"

#include "store/vasp_store.h"

namespace vasp {

nested::child nested::split(std::string_view path) {
  child c;
  if (path == ".name") {
    c.s = shelf_->home();
    c.rest = ".name";
    return c;
  }
  auto slash = path.find('/');
  std::string_view name = path.substr(0, slash);
  c.top = slash == std::string_view::npos;
  if (!c.top) c.rest = std::string(path.substr(slash + 1));
  // An empty first segment, as in "" or "/x", names no child, so s stays null and the callers
  // answer noSuchPath.
  if (name.empty()) return c;
  if (auto inner = shelf_->inner(name)) c.s = std::make_shared<vaspStore>(std::move(inner));
  return c;
}

bool nested::isFile(std::string_view path) {
  auto c = split(path);
  return c.s && c.s->isFile(c.rest);
}

result<std::string> nested::read(std::string_view path) {
  auto c = split(path);
  if (!c.s) return fail(noSuchPath());
  return c.s->read(c.rest);
}

result<std::vector<treeEntry>> nested::list(std::string_view path) {
  // The empty path and "." go to the shelf itself, since split would find no child for an empty
  // name.
  if (path.empty() || path == ".") return shelf_->list("");
  auto c = split(path);
  if (!c.s) return fail(noSuchPath());
  return c.s->list(c.rest);
}

result<> nested::put(std::string_view path, const reader& body) {
  auto c = split(path);
  if (!c.s) return fail(noSuchPath());
  return c.s->put(c.rest, body);
}

result<> nested::drop(std::string_view path) {
  if (path.empty()) return shelf_->drop("");
  auto c = split(path);
  // One segment, such as "a", drops that whole place through the shelf, before any child lookup.
  if (c.top) return shelf_->drop(path);
  if (!c.s) return fail(noSuchPath());
  return c.s->drop(c.rest);
}

result<> nested::mkdir(std::string_view path) {
  auto c = split(path);
  if (c.top) return shelf_->mkdir(path);
  if (!c.s) return fail(noSuchPath());
  return c.s->mkdir(c.rest);
}

result<> nested::shift(std::string_view from, std::string_view to) {
  bool fromTop = from.find('/') == std::string_view::npos, toTop = to.find('/') == std::string_view::npos;
  if (fromTop || toTop) {
    // A move that is a rename only at one end, such as "a" to "b/x", fails.
    if (!(fromTop && toTop)) return fail(noSuchPath());
    return shelf_->shift(from, to);
  }
  // "a/x" to "b/x" crosses places and fails; b is split only for its rest, since both share a's
  // store.
  if (from.substr(0, from.find('/')) != to.substr(0, to.find('/'))) return fail(noSuchPath());
  auto a = split(from), b = split(to);
  if (!a.s) return fail(noSuchPath());
  return a.s->shift(a.rest, b.rest);
}

vasp::self nested::self(std::string_view path) {
  if (path.empty()) return shelf_->self(path);
  auto c = split(path);
  // ".name" answers with the shelf's card even though split routes it to the shelf's home store.
  if (!c.s || path == ".name") return shelf_->self(path);
  return c.s->self(c.rest);
}

}  // namespace vasp
