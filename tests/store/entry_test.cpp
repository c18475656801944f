// The JSON forms of rows and cards, byte for byte.
#include "store/entry.h"

#include <gtest/gtest.h>

namespace vasp {
namespace {

treeEntry named(std::string name, int64_t size = 0) {
  treeEntry row;
  row.name = std::move(name);
  row.size = size;
  return row;
}

TEST(treeEntry, bareRowsKeepNameDirAndSizeOnly) {
  EXPECT_EQ(toJSON(named("a<b")), "{\"name\":\"a\\u003cb\",\"dir\":false,\"size\":0}\n");
  treeEntry counted = named("d");
  counted.dir = true;
  counted.visits = 0;
  EXPECT_EQ(toJSON(counted), "{\"name\":\"d\",\"dir\":true,\"size\":0,\"visits\":0}\n");
}

TEST(treeEntry, everyMemberComesInItsOrder) {
  treeEntry row = named("n", 5);
  row.key = "k";
  row.owner = "o";
  row.dir = true;
  row.id = "1-5";
  row.url = "u";
  row.branch = "b";
  row.local = true;
  row.role = "own";
  row.live = "l.example";
  row.visits = 7;
  row.disk = "/d";
  row.link = "t";
  row.diff["new"] = true;
  row.diff["add"] = 2;
  row.cover = {named("c")};
  row.view = std::make_shared<treeEntry>(named("md.js", 3));
  row.here = {R"({"id":"abc","active":true})"};
  row.at = 4;
  row.text = "x";
  row.label = "L";
  row.rule = true;
  row.attrs = {{"href", "/"}, {"class", "a b"}};
  row.kids = {named("k1", 1)};
  EXPECT_EQ(toJSON(row),
            R"({"name":"n","key":"k","owner":"o","dir":true,"size":5,"id":"1-5","url":"u","branch":"b",)"
            R"("local":true,"role":"own","live":"l.example","visits":7,"disk":"/d","link":"t",)"
            R"("diff":{"add":2,"new":true},"cover":[{"name":"c","dir":false,"size":0}],)"
            R"("view":{"name":"md.js","dir":false,"size":3},"here":[{"id":"abc","active":true}],)"
            R"("at":4,"text":"x","label":"L","rule":true,"attrs":[["href","/"],["class","a b"]],)"
            R"("kids":[{"name":"k1","dir":false,"size":1}]})"
            "\n");
}

TEST(self, leavesOutEveryEmptyMember) {
  EXPECT_EQ(toJSON(vasp::self{}), "{}\n");
  vasp::self card;
  card.name = "notes";
  card.role = "own";
  EXPECT_EQ(toJSON(card), "{\"name\":\"notes\",\"role\":\"own\"}\n");
}

TEST(self, everyMemberComesInItsOrder) {
  treeEntry branch = named("main");
  branch.key = "al/notes@main";
  branch.branch = "main";
  vasp::self card;
  card.key = "al/notes@main";
  card.owner = "al";
  card.name = "notes";
  card.account = true;
  card.disk = "/h/notes";
  card.id = "i-1";
  card.role = "edit";
  card.branch = "main";
  card.branches = {branch};
  card.home = "https://example.com/x.git";
  card.shared = {"bo", "cy"};
  card.me = R"({"name":"al"})";
  card.here = {R"({"id":"t1"})", R"({"id":"t2"})"};
  EXPECT_EQ(toJSON(card),
            R"({"key":"al/notes@main","owner":"al","name":"notes","account":true,"disk":"/h/notes","id":"i-1",)"
            R"("role":"edit","branch":"main","branches":[{"name":"main","key":"al/notes@main","dir":false,)"
            R"("size":0,"branch":"main"}],"home":"https://example.com/x.git","shared":["bo","cy"],)"
            R"("me":{"name":"al"},"here":[{"id":"t1"},{"id":"t2"}]})"
            "\n");
}

}  // namespace
}  // namespace vasp
