// Change summaries of git-backed places: what changed beneath each row since the last commit (lines
// added and deleted, bytes gained or lost by binary files, new files), the rows of deleted files that
// stay visible as ghosts until the deletion is committed, and the enrichment of listed rows with
// summaries, views and covers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "store/entry.h"
#include "store/store.h"

namespace vasp {

// lineCount is one path's numbers from `git diff --numstat`; add absent marks a binary file.
struct lineCount {
  std::optional<int64_t> add, del;
  bool operator==(const lineCount&) const = default;
};

// numstat maps a path (as the working tree names it) to its numbers.
using numstat = std::map<std::string, lineCount, std::less<>>;

// treeDiff is what changed in a working tree since HEAD; built per request, never kept.
struct treeDiff {
  numstat stats;                                    // changed tracked paths
  std::set<std::string, std::less<>> fresh;         // untracked paths; a wholly new folder once, as itself
  std::vector<std::string> gone;                    // deleted tracked paths that were not moved, in git's order
  std::map<std::string, int64_t, std::less<>> bytes;  // binary path to its size now minus its committed size

  // at is the summary of the row at place-relative path p: {"new":true} for an untracked path or one
  // inside an untracked folder, else {"add":A,"del":D} or {"bytes":B}, a folder's being the totals of
  // everything below it, else {"new":true} for a folder holding untracked paths; none when nothing
  // changed.
  std::optional<boost::json::object> at(std::string_view p) const;
  // ghosts are the rows the deleted paths leave in folder dir ("" at the top): one per first segment
  // below dir that no listed row (nor an earlier ghost) already has, a folder when more segments
  // followed, in the order of gone.
  std::vector<treeEntry> ghosts(std::string_view dir, const std::vector<treeEntry>& rows) const;
};

// diffOf runs the place's git commands and summarises its working tree. None when the place has no
// git, when its commands fail, or when nothing changed. This cannot fail otherwise.
std::optional<treeDiff> diffOf(store& s);

// parseNumstat reads `git diff --numstat` output. Renames resolve to the new path, and quoted paths
// are unquoted, so keys are the paths the working tree has. Lines of fewer than three fields are
// skipped; "-" counts are absent. This cannot fail.
numstat parseNumstat(std::string_view text);

// gitUnquote decodes a path git quoted C-style ("caf\303\251.md" with its quotes); text that is not
// quoted, or that does not decode, comes back unchanged. This cannot fail.
std::string gitUnquote(std::string_view text);

// enrichWith adds the ghosts of dir to its rows, puts all rows back in row order, and fills each
// row whose name does not begin with "." with its summary (diff, with "gone" on ghosts), its view (files)
// and its cover (folders that can be listed). diff may be null (no summary, no ghosts). This cannot fail.
void enrichWith(const treeDiff* diff, store& s, std::string_view dir, std::vector<treeEntry>& rows);

}  // namespace vasp
