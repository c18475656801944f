// Plugging the bridges into the local places: streams bridge their cloud copies, cursors go up, and
// what is shared (chats among it) goes through the cloud.
#include "house/bridge.h"
#include "house/chat_mirror.h"
#include "house/cloud_link.h"
#include "live/presence.h"
#include "store/local_place.h"

namespace vasp {

void plugBridges() {
  auto& l = localLink();
  l.bridge = [](const std::string& root, const std::string& key, std::string_view tab) {
    return bridgeAcquire(root, key, std::string(tab));
  };
  l.raiseCursor = [](const std::string& root, const std::string&, std::string_view tab, std::string_view body) {
    if (auto& on = localLink().onCloud; on && on(root)) raiseCursor(root, tab, body);
  };
  l.relay = relayCloud;
  l.relayChat = relayChat;
  presenceHook().bridgedAway = bridgedAway;
}

}  // namespace vasp
