// How parsed trees hold their memory: nodes moved or copied out of a tree outlive it, changes made to a
// parsed tree are torn down with it, and the large blocks a tree let go of are kept only a short while.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "outline/json_tree.h"
#include "outline/mapped.h"
#include "outline/node.h"

namespace vasp {
namespace {

// Texts longer than a node holds inline, so that they lie in the parse's blocks.
std::string nameOf(size_t i) { return "a name long enough to be kept apart, number " + std::to_string(i); }
std::string noteOf(size_t i) { return "a note long enough to be kept apart too, number " + std::to_string(i); }

// records gives an array of n records, each with a nested object; n = 40,000 makes about 5 MB.
std::string records(size_t n) {
  std::string j = "[";
  for (size_t i = 0; i < n; i++)
    j += (i ? "," : "") + std::string("{\"name\":\"") + nameOf(i) + "\",\"more\":[{\"note\":\"" + noteOf(i) + "\"}]}";
  return j + "]";
}

TEST(nodeList, nodesOutliveTheTreeTheyCameFrom) {
  const size_t n = 40000;
  docNode moved, copied;
  nodeList movedKids, copiedRoots;
  {
    nodeList t = jsonTree(records(n));
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].kids.size(), n);
    const nodeList& seen = t;
    copied = seen[0].kids[5];
    copiedRoots = seen;
    moved = std::move(t[0].kids[n - 7]);
    movedKids = std::move(t[0].kids[12].kids);
    EXPECT_TRUE(t[0].kids[12].kids.empty());
  }
  // Another parse of the same size, so that freed blocks are reused and would show through.
  nodeList other = jsonTree(records(n));
  ASSERT_EQ(moved.kids.size(), 2u);
  EXPECT_EQ(moved.kids[0].text, nameOf(n - 7));
  EXPECT_EQ(moved.kids[0].attrs, nodeAttrs::stringPairs({{"key", "name"}}));
  EXPECT_EQ(moved.kids[1].kids[0].kids[0].text, noteOf(n - 7));
  EXPECT_EQ(moved.kids[1].kids[0].kids[0].attrs[0].second, "note");
  ASSERT_EQ(movedKids.size(), 2u);
  EXPECT_EQ(movedKids[1].kids[0].kids[0].text, noteOf(12));
  EXPECT_EQ(copied.kids[1].kids[0].kids[0].text, noteOf(5));
  ASSERT_EQ(copiedRoots.size(), 1u);
  ASSERT_EQ(copiedRoots[0].kids.size(), n);
  for (size_t i : {size_t(0), n / 2, n - 1}) {
    EXPECT_EQ(copiedRoots[0].kids[i].kids[0].text, nameOf(i));
    EXPECT_EQ(copiedRoots[0].kids[i].kids[1].kids[0].kids[0].text, noteOf(i));
  }
}

TEST(nodeList, changesToAParsedTreeGoWithIt) {
  nodeList t = jsonTree(records(300));
  std::string big(5000, 'x');  // longer than the blocks take: a heap buffer of its own
  t[0].kids[1].kids[0].text = big;
  t[0].kids[2].kids[1].kids.push_back(t[0].kids[3]);  // a lent list grows, and so moves to the heap
  t[0].kids[4].kids[0].attrs.emplace_back(nodeText("added"), nodeText(big));
  t[0].kids[5].kids.pop_back();
  t[0].kids.emplace_back(t[0].kids[6]);  // the arguments refer into the list that grows
  docNode made;
  made.name = "made";
  made.kids.emplace_back().text = big;
  t[0].kids[7].kids = nodeList{made, made};

  EXPECT_EQ(t[0].kids[1].kids[0].text, big);
  ASSERT_EQ(t[0].kids[2].kids[1].kids.size(), 2u);
  EXPECT_EQ(t[0].kids[2].kids[1].kids[1].kids[0].text, nameOf(3));
  EXPECT_EQ(t[0].kids[2].kids[1].kids[0].kids[0].text, noteOf(2));
  ASSERT_EQ(t[0].kids[4].kids[0].attrs.size(), 2u);
  EXPECT_EQ(t[0].kids[4].kids[0].attrs[1].second, big);
  EXPECT_EQ(t[0].kids[5].kids.size(), 1u);
  ASSERT_EQ(t[0].kids.size(), 301u);
  EXPECT_EQ(t[0].kids[300].kids[1].kids[0].kids[0].text, noteOf(6));
  ASSERT_EQ(t[0].kids[7].kids.size(), 2u);
  EXPECT_EQ(t[0].kids[7].kids[1].kids[0].text, big);
}

TEST(mappedBlocks, areKeptAWhileThenGivenBack) {
  { nodeList t = jsonTree(records(100000)); }  // about 13 MB of text: blocks large enough to be mapped
  size_t kept = keptBytes();
  EXPECT_GT(kept, hugeBlock);
  EXPECT_LE(kept, keepLimit);
  { nodeList t = jsonTree(records(10000)); }
  auto until = std::chrono::steady_clock::now() + keepFor * 3;
  while (keptBytes() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(keptBytes(), 0u);
}

}  // namespace
}  // namespace vasp
