// Woven edits: a writer that names the version it read gets its change woven into whatever landed since,
// with no lock, so several people and agents can edit one file at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// wovenText is what a weave gives: the text, and whether both sides changed one stretch (a clash, both
// kept, theirs first), which the writer is told of.
struct wovenText {
  std::string text;
  bool clash = false;
};

// weave merges two changes of base: mine (the writer's text) and theirs (the text now stored). Each
// side's changes are found as hunks of lines (a line diff against base); hunks of one side that do not
// meet one of the other side are applied as they are, wherever they lie. Where hunks of both sides
// meet, that stretch alone is woven byte by byte: each side's change in it is reduced to one region,
// regions apart keep both changes, and overlapping regions (a clash) are replaced by theirs and then
// mine, so nothing typed is lost. This cannot fail.
wovenText weave(std::string_view base, std::string_view mine, std::string_view theirs);

// badBase is the error of a base that is no blob identity at all; unknownBase of one that names no
// version of the file this server has kept or committed. Compare by identity.
const error& badBase();
const error& unknownBase();

// baseFinder gives the text of the version of the file being written whose blob identity is id (40
// lower-case hex digits), or nothing when no such version is known.
using baseFinder = std::function<std::optional<std::string>(const std::string& id)>;

// woven is what to store for a write whose writer read the version with blob identity base (any letter
// case) and now sends body. current is the text stored now, nullopt when there is none. No base, no
// current text, a current text that is the base, or one that already is body (a retried write, which a
// weave would double) give body unchanged. A base that is not 40 hex digits is badBase(); one that find
// does not know is unknownBase(): writing body then would undo whatever landed since the writer read.
result<wovenText> woven(std::optional<std::string_view> current, std::string_view base, std::string body,
                        const baseFinder& find);

// blobIdentity is base in lower case when it is a blob identity (40 hex digits), else nothing.
std::optional<std::string> blobIdentity(std::string_view base);

}  // namespace vasp
