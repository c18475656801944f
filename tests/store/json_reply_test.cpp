// JSON answers: who asks for one, and what one looks like on the wire.
#include "store/json_reply.h"

#include <gtest/gtest.h>

#include "base/recorder.h"
#include "store/entry.h"

namespace vasp {
namespace {

// The cases require only that "application/json" appears somewhere in an Accept value. A q-value,
// a list, a second header, or even "application/jsonl" all count. No Accept header at all means no
// JSON.
TEST(wantsJSON, looksForTheTypeAnywhereInAnyAcceptHeader) {
  struct {
    std::vector<std::string> accept;
    bool want;
  } cases[] = {
      {{}, false},
      {{"text/html"}, false},
      {{"application/json"}, true},
      {{"text/html, application/json;q=0.9"}, true},
      {{"text/html", "application/json"}, true},
      {{"application/jsonl"}, true},
  };
  for (auto& c : cases) {
    auto r = record("GET", "/x/");
    for (auto& a : c.accept) r.req.head.add("Accept", a);
    EXPECT_EQ(wantsJSON(r.req), c.want) << testing::PrintToString(c.accept);
  }
}

TEST(writeJSON, answersOneCompactDocumentAndALineFeed) {
  auto r = record("GET", "/x/");
  treeEntry row;
  row.name = "<b>";
  writeJSON(*r.res, std::vector<treeEntry>{row});
  r.res->end();
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_EQ(r.rec->head().get("Content-Type"), "application/json");
  EXPECT_EQ(r.rec->out, "[{\"name\":\"\\u003cb\\u003e\",\"dir\":false,\"size\":0}]\n");
}

}  // namespace
}  // namespace vasp
