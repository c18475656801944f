// Reading a whole file of a place: revisions (FILE@head, FILE@HASH, FILE@log), site pages (about for
// about.html, a folder for its index.html) and the place's own "404.html".
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// treeFile answers a GET or HEAD of path in s with the file's bytes (content type from the name,
// conditional requests and ranges). folder is true when the request URL ended with "/", which means the
// folder's index.html. A revision that cannot change (a commit, "head", or the file's current row id)
// is served with that revision as ETag and a year of caching; anything else with the content's blob id
// and "no-cache". Nothing found answers the place's "404.html" to a browser, else 404 "404 page not
// found". This cannot fail.
void treeFile(response& w, request& r, store& s, std::string_view path, bool folder);

// rowID is the current id of the row of path in its folder's listing; "" when there is none.
std::string rowID(store& s, std::string_view path);

// sitePath is the first of path, path/index.html and path.html that s has as a file; "" when none.
std::string sitePath(store& s, std::string_view path);

}  // namespace vasp
