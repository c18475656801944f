// startKeepers: the keeper's side of the hooks that lower layers declare.
#include "house/start.h"

#include "house/keeper.h"
#include "house/links.h"
#include "live/stream.h"
#include "store/hooks.h"

namespace vasp {

void startKeepers(std::function<std::string(const std::string& dir)> keyOf,
                  std::function<std::string(const std::string& key)> folderOf) {
  if (keyOf) keeperLink().keyOf = std::move(keyOf);
  if (folderOf) keeperLink().folderOf = std::move(folderOf);
  hooks().attend = [](const std::string& key) { attend(key); };
  liveHook().attend = [](std::string_view place) { attend(std::string(place)); };
}

}  // namespace vasp
