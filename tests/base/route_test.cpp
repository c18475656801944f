// The route table: which pattern wins a request, the path values it sets, and the 404 and 405 answers.
#include "base/route.h"

#include <gtest/gtest.h>

#include "base/recorder.h"

namespace vasp {
namespace {

// table registers each pattern with a handler that answers the pattern's own text.
routes table(std::initializer_list<std::string_view> patterns) {
  routes rt;
  for (auto p : patterns) rt.add(p, [p = std::string(p)](response& w, request&) { w.write(p); });
  return rt;
}

TEST(routes, mostSpecificPatternWinsAndSetsValues) {
  auto rt = table({
      "/api/repo/{id}/file/{key}/{path...}",
      "/api/users/{name}/file/{key}/{path...}",
      "/api/",
      "POST /{verb}",
      "/",
      "/api/repo/new",
      "GET /api/repo/{id}",
      "/api/repo/{id}",
      "HEAD /h",
      "GET /h",
      "/files/{p...}",
      "/files/{dir}/",
  });
  using vals = std::map<std::string, std::string, std::less<>>;
  struct {
    std::string_view method, target, want;
    vals values;
  } cases[] = {
      {"GET", "/api/repo/r1/file/k/a/b.txt", "/api/repo/{id}/file/{key}/{path...}",
       {{"id", "r1"}, {"key", "k"}, {"path", "a/b.txt"}}},
      {"GET", "/api/repo/r1/file/k/", "/api/repo/{id}/file/{key}/{path...}", {{"id", "r1"}, {"key", "k"}, {"path", ""}}},
      {"GET", "/api/repo/r1/file/k", "/api/", {}},  // {path...} needs the slash before it
      {"GET", "/api/users/bo/file/k/x?q=1", "/api/users/{name}/file/{key}/{path...}",
       {{"name", "bo"}, {"key", "k"}, {"path", "x"}}},
      {"GET", "/api/other/deep", "/api/", {}},
      {"GET", "/api/", "/api/", {}},
      {"GET", "/api", "/", {}},  // a subtree does not include its own name without the slash
      {"POST", "/sync", "POST /{verb}", {{"verb", "sync"}}},
      {"GET", "/sync", "/", {}},
      {"POST", "/", "/", {}},  // {verb} does not take the empty segment after a trailing slash
      {"POST", "/a/b", "/", {}},
      {"GET", "/api/repo/new", "/api/repo/new", {}},  // a literal beats a wildcard whatever the method
      {"GET", "/api/repo/x", "GET /api/repo/{id}", {{"id", "x"}}},
      {"POST", "/api/repo/x", "/api/repo/{id}", {{"id", "x"}}},
      {"HEAD", "/api/repo/x", "GET /api/repo/{id}", {{"id", "x"}}},
      {"HEAD", "/h", "HEAD /h", {}},
      {"GET", "/h", "GET /h", {}},
      {"GET", "/files/a/b", "/files/{dir}/", {{"dir", "a"}}},  // {dir} beats {p...} at the second segment
      {"GET", "/files/a", "/files/{p...}", {{"p", "a"}}},
      {"GET", "/files/", "/files/{p...}", {{"p", ""}}},
      // Segments are split on the escaped path, then unescaped one by one.
      {"GET", "/api/repo/a%2Fb/file/k%20x/c%2Fd/%41", "/api/repo/{id}/file/{key}/{path...}",
       {{"id", "a/b"}, {"key", "k x"}, {"path", "c/d/A"}}},
      {"POST", "/a%2Fb", "POST /{verb}", {{"verb", "a/b"}}},
      {"GET", "/api/rep%6F/x", "GET /api/repo/{id}", {{"id", "x"}}},
      {"POST", "/bad%zz", "POST /{verb}", {{"verb", "bad%zz"}}},  // a malformed escape is taken as sent
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    auto r = record(std::string(c.method), std::string(c.target));
    r.req.values["stale"] = "from an earlier route";
    auto h = rt.find(r.req);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(r.req.values, c.values);
    // The handler answers its pattern; run it on a GET response, since a HEAD answer has no body.
    auto g = record("GET", "/");
    (*h)(*g.res, g.req);
    g.res->end();
    EXPECT_EQ(g.rec->out, c.want);
  }
}

TEST(routes, answers405WithAllowWhenOnlyTheMethodIsWrongElse404) {
  auto rt = table({"GET /items/{id}", "DELETE /items/{id}", "POST /items/", "PUT /other"});
  struct {
    std::string_view method, target;
    int code;
    std::string_view body, allow;
  } cases[] = {
      {"PUT", "/items/3", 405, "method not allowed\n", "DELETE, GET, HEAD, POST"},
      {"GET", "/items/3/more", 405, "method not allowed\n", "POST"},
      {"GET", "/other", 405, "method not allowed\n", "PUT"},
      {"GET", "/nothing", 404, "404 page not found\n", ""},
      {"GET", "/items", 404, "404 page not found\n", ""},
      {"DELETE", "/items/3", 200, "DELETE /items/{id}", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    auto r = record(std::string(c.method), std::string(c.target));
    rt.serve(*r.res, r.req);
    r.res->end();
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.body);
    EXPECT_EQ(r.rec->head().get("Allow"), c.allow);
    if (c.code != 200) {
      EXPECT_TRUE(r.req.values.empty());
    }
  }
}

TEST(routesDeathTest, malformedOrRepeatedPatternsStopTheProgram) {
  for (std::string_view bad : {"", "api", "GET", "/a//b", "/a/{x", "/a/x{y}", "/a/{p...}/b", "/a/{1x}",
                               "/{x}/{x}", "G:T /a", "/a/%zz"}) {
    SCOPED_TRACE(bad);
    EXPECT_DEATH(table({bad}), "route pattern");
  }
  EXPECT_DEATH(table({"/a/{x}", "/a/{y}"}), "same method and path");
  EXPECT_DEATH(table({"/d/{rest...}", "/d/"}), "same method and path");
  EXPECT_DEATH(table({"GET /e", "GET  /e"}), "same method and path");
  table({"GET /e", "POST /e", "/e", "/e/{x}", "/e/{x...}"});  // different methods or shapes live together
}

}  // namespace
}  // namespace vasp
