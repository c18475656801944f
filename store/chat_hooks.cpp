// The disk store's chat hooks, answered by the chats layer. A message whose chat has no chat.json yet
// is kept as it is: it lands when the chat is created and first listed.
#include "store/chat_hooks.h"

#include "live/chats.h"
#include "store/hooks.h"

namespace vasp {

void plugChats() {
  auto& h = hooks();
  h.mergeChatMeta = [](const std::string& chats, const std::string& id, std::string_view body) {
    return mergeChatMeta(chats, id, body);
  };
  h.landChat = [](const std::string& chats, const std::string& id) -> result<> {
    auto landed = landChat(chats, id);
    if (!landed && !(landed.error() == noSuchChat())) return fail(landed.error());
    return {};
  };
  h.heardChat = [](const std::string& key, const std::string& id) { heardChat(key, id); };
}

}  // namespace vasp
