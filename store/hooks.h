// The calls a disk store makes into layers built above it (the keeper, chats, the cloud link, houses).
// Those layers plug their functions in at start-up; until then each hook does nothing and succeeds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"

namespace vasp {

// cloudReply is what the cloud answered about a local folder; status 0 when the folder has no place there.
struct cloudReply {
  int status = 0;
  std::string body;
};

// storeHooks holds one function per outside call; an empty one is skipped (and counts as success).
// They are called after the change they report has landed, from whatever thread made it, with no lock
// of the store held.
struct storeHooks {
  // attend wakes the keeper of the place whose stream key is key.
  std::function<void(const std::string& key)> attend;
  // mergeChatMeta merges body into the metadata of chat id kept in the chats folder; an error refuses it.
  std::function<result<>(const std::string& chats, const std::string& id, std::string_view body)> mergeChatMeta;
  // landChat settles chat id after one of its files was written; an error refuses the message.
  std::function<result<>(const std::string& chats, const std::string& id)> landChat;
  // heardChat announces that chat id of the place with stream key key changed.
  std::function<void(const std::string& key, const std::string& id)> heardChat;
  // cloudDo sends one request about the local folder root to its place on the cloud.
  std::function<cloudReply(const std::string& root, std::string_view method, std::string_view path,
                           std::string_view body, const headers& head)>
      cloudDo;
  // cloudBase is the cloud server's base URL, without a trailing "/".
  std::function<std::string()> cloudBase;
  // houseOwner is the owner of the house the folder root lies in, "" when it lies in none.
  std::function<std::string(const std::string& root)> houseOwner;
  // placeURL is the URL a shelf row's address opens with access key key ("" when that place is not known).
  std::function<std::string(std::string_view address, std::string_view key)> placeURL;
  // houseRole is the role the house gives the folder root; none when the folder lies in no house.
  std::function<std::optional<std::string>(const std::string& root)> houseRole;
};

// hooks is the process's one set. Set its members at start-up, before any store is used; they are read
// without a lock afterwards.
storeHooks& hooks();

}  // namespace vasp
