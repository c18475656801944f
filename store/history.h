// The history of a place's files: the commit list answered for FILE@log (newest first, at most 200,
// with the files each commit changed and the chats it mentions), and the committed content answered
// for FILE@head and FILE@HASH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/store.h"

namespace vasp {

// change is one file a commit touched; add and del are absent for binary files and files git gave no
// count for.
struct change {
  std::string file;
  std::string code;  // git's one-letter status: A, M, D, T ...
  std::optional<int64_t> add, del;
  void writeJSON(jsonWriter& w) const;
};

// commit is one entry of the history answer.
struct commit {
  std::string hash, date, author, email, decoration, subject;
  std::vector<int64_t> chats;  // chat numbers the message refers to (#12)
  std::string body;
  bool ahead = false;  // not yet on the upstream branch
  std::vector<change> files;
  void writeJSON(jsonWriter& w) const;
};

// gitLog is the history of path ("." for the whole place) at ref, as one JSON document and a line feed;
// "[]" when git fails. This cannot fail.
std::string gitLog(store& s, std::string_view ref, std::string_view path);

// changesIn reads the raw and numstat lines git log prints after one commit's message. This cannot fail.
std::vector<change> changesIn(std::string_view tail);

// numbersIn is every chat number referred to in text ("#" and digits, after the start of the text or a
// character that is neither a word character nor "&", and ending at a word boundary), each once, in
// order of first appearance. This cannot fail.
std::vector<int64_t> numbersIn(std::string_view text);

// atRef splits FILE@REV: REV is the text after the last "@", non-empty, without "/" or space. None
// when the path has no such revision.
struct revisionPath {
  std::string file, rev;
};
std::optional<revisionPath> atRef(std::string_view path);

// readAtRef answers a path with a revision, for a read that found no real file: REV "log" is the
// history of FILE (of the whole place when FILE is empty), "head" the content FILE has at the store's
// ref, any other REV the content FILE has in that commit. noSuchPath() when the path has no revision,
// or when git has no such file there.
result<std::string> readAtRef(store& s, std::string_view path);

}  // namespace vasp
