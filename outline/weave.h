// Woven edits: a writer that names the version it read gets its change woven into whatever landed since,
// with no lock and no diff, so several people and agents can edit one file at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vasp {

// weave merges two changes of base: mine (the writer's text) and theirs (the text now stored). Each side's
// change is reduced to one region of base, from its first to its last differing byte. Regions apart keep
// both changes; overlapping regions (a clash) are replaced by theirs and then mine, so nothing typed is
// lost. Linear in the sizes of the texts; this cannot fail.
std::string weave(std::string_view base, std::string_view mine, std::string_view theirs);

// woven is what to store for a write whose writer read the version with blob identity base and now sends
// body. current is the text stored now, nullopt when it cannot be read; repo is the folder of the
// repository that may keep the base text. Every failure on the way (nothing stored yet, an unknown or
// malformed base, git failing) gives body unchanged, and so does a current text that already is body (a
// retried write), which a weave would otherwise double. This cannot fail.
std::string woven(const std::string& repo, std::optional<std::string_view> current, std::string_view base,
                  std::string body);

}  // namespace vasp
