// Reading the tables of a workbook (.xlsx) or database file (.db, .sqlite, .sqlite3) as JSON sheets for
// the client's table views.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// treeSheets answers a request that wants JSON for a table file with its list of sheets and returns
// true. Any other request, another kind of file, or a file that cannot be read answers nothing and
// returns false.
bool treeSheets(response& w, request& r, store& s, std::string_view path);

// sheetExt is the lower-cased extension (with its ".") of the last segment of path when it is one of a
// table file's; "" otherwise.
std::string sheetExt(std::string_view path);

}  // namespace vasp
