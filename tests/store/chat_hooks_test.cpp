// Chats through the disk store once plugged in: chat.json merged, messages landed and numbered, bad
// bodies refused, and each change announced on the place's stream.
#include "store/chat_hooks.h"

#include <gtest/gtest.h>

#include "live/chats.h"
#include "live/events.h"
#include "store/disk_store.h"
#include "store/git_home.h"
#include "store_fixture.h"

namespace vasp {
namespace {

TEST(plugChats, chatWritesThroughTheStoreAreMergedLandedAndHeard) {
  tempFolder top;
  gitIn(top.str(), {"init", "-q"});
  freshHooks fresh;
  plugChats();
  diskStore s(top.str(), "plug-place");
  auto put = [&](const std::string& path, const std::string& body) { return s.put(path, readerOf(body)); };
  std::string chats = gitHome(top.str()) + "/chats";

  // A message before its chat exists is kept; it lands once the chat is there.
  ASSERT_TRUE(put(".vasp/chats/c/0000000000020-m.json", R"({"id":"m","author":"al","role":"user","text":"why?","ts":20})"));
  ASSERT_TRUE(put(".vasp/chats/c/chat.json", R"({"state":"open","created":10,"number":9})"));
  ASSERT_TRUE(put(".vasp/chats/c/0000000000030-n.json", R"({"id":"n","author":"al","role":"user","text":"and?","ts":30})"));
  auto meta = readChatMeta(chats, "c");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->number, 1);
  EXPECT_EQ(meta->name, "why?");
  EXPECT_EQ(meta->updated, 30);
  EXPECT_EQ(meta->waiting.size(), 2u);

  auto refused = put(".vasp/chats/c/chat.json", "[]");
  ASSERT_FALSE(refused);
  EXPECT_EQ(readChatMeta(chats, "c")->number, 1);

  auto events = logSince("plug-place", 0);
  ASSERT_EQ(events.events.size(), 3u);  // the two messages and the merge; not the refusal
  for (auto& e : events.events) EXPECT_NE(e.msg.find(R"("chat":"c")"), std::string::npos) << e.msg;
}

}  // namespace
}  // namespace vasp
