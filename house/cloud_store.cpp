// The store of an account's home on the cloud, asked through the cloud place of a local folder.
#include <boost/json.hpp>

#include "base/json.h"
#include "house/cloud_link.h"
#include "house/rows_json.h"

namespace vasp {

namespace {

// A store over the cloud place of the local folder root_: each call is one request through
// cloudDo, and only the reply status decides success.
class cloudStore_ : public shut {
 public:
  cloudStore_(std::string root, std::string owner) : root_(std::move(root)), owner_(std::move(owner)) {}

  // Any status but 200, including 0 when the cloud could not be asked, reads as "not a file".
  bool isFile(std::string_view path) override { return ask("HEAD", cloudPath(path)).status == 200; }

  result<std::string> read(std::string_view path) override {
    auto got = ask("GET", cloudPath(path));
    if (got.status != 200) return fail(noSuchPath());
    return std::move(got.body);
  }

  result<std::vector<treeEntry>> list(std::string_view path) override {
    headers head;
    head.set("Accept", "application/json");
    // An empty path asks the place itself; other folders are asked with a trailing "/", and the
    // JSON reply must be an object holding a "rows" array.
    auto got = ask("GET", path.empty() ? "" : cloudPath(path) + "/", "", head);
    if (got.status != 200) return fail(noSuchPath());
    auto v = parseJSON(got.body);
    if (!v || !v->is_object()) return fail(noSuchPath());
    auto* rows = v->as_object().if_contains("rows");
    if (!rows || !rows->is_array()) return fail(noSuchPath());
    return rowsFrom(rows->as_array());
  }

  // The whole body is read into memory in 64 KiB chunks before the single PUT; a reader error
  // returns before any request is sent.
  result<> put(std::string_view path, const reader& body) override {
    std::string bytes;
    char buf[65536];
    for (;;) {
      auto n = body(buf, sizeof buf);
      if (!n) return fail(n.error());
      if (*n == 0) break;
      bytes.append(buf, *n);
    }
    return done(ask("PUT", cloudPath(path), bytes));
  }

  result<> mkdir(std::string_view path) override { return done(ask("PUT", cloudPath(path) + "/")); }
  result<> drop(std::string_view path) override { return done(ask("DELETE", cloudPath(path))); }
  // The destination travels unescaped as the request body.
  result<> shift(std::string_view from, std::string_view to) override { return done(ask("MOVE", cloudPath(from), to)); }

  // The path is ignored: every path reports the account's own card, keyed "@" + owner_.
  vasp::self self(std::string_view) override {
    vasp::self s;
    s.key = "@" + owner_;
    s.owner = owner_;
    s.account = true;
    return s;
  }

 private:
  cloudReply ask(std::string_view method, std::string_view path, std::string_view body = "",
                 const headers& head = headers{}) {
    return cloudDo(root_, method, path, body, head);
  }
  static result<> done(const cloudReply& r) {
    // Only 204 counts as done; every other status, 0 included, becomes noSuchPath.
    if (r.status != 204) return fail(noSuchPath());
    return {};
  }

  std::string root_, owner_;
};

}  // namespace

std::shared_ptr<store> cloudStore(const std::string& root, const std::string& owner) {
  return std::make_shared<cloudStore_>(root, owner);
}

}  // namespace vasp
