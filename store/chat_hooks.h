// Plugs chats into the disk store: chat.json writes are merged, messages landed, and every change
// announced on the place's stream.
#pragma once

namespace vasp {

// plugChats sets the store hooks mergeChatMeta, landChat and heardChat. Call it once at start-up,
// before any store is used. This cannot fail.
void plugChats();

}  // namespace vasp
