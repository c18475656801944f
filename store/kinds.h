// The three tables of file kinds that change summaries, views and covers consult: media files (covers
// prefer them), page files (a folder's index.<ext> makes it wear that page), and the extensions the
// client draws itself, read once at start from the client's own view modules.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/tree.h"

namespace vasp {

// mediaExt tells whether a lower-case extension is a picture, film, PDF, drawing or model.
bool mediaExt(std::string_view ext);

// pageExt tells whether a lower-case extension is a page format: such files never get an <ext>.js
// view, and a folder holding index.<ext> wears that page.
bool pageExt(std::string_view ext);

// builtInViewExt tells whether the client draws files of this lower-case extension itself. Until
// loadViewExts has run it knows none.
bool builtInViewExt(std::string_view ext);

// viewExtsIn collects, from the text of one view module, every single-quoted token of lower-case
// letters and digits inside each `ext: [...]` list. This cannot fail.
std::set<std::string> viewExtsIn(std::string_view module);

// loadViewExts reads every views/*.js of the client tree and makes the union of their extensions the
// built-in set. Call it at start-up, before listings are served; modules that cannot be read add
// nothing. It returns the set it installed.
std::set<std::string> loadViewExts(const tree& client);

}  // namespace vasp
