// The payload of a "tree" event: the paths that changed and the fresh, enriched rows of every folder
// that holds them, so that open pages redraw without asking again.
#pragma once

#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "store/store.h"

namespace vasp {

// dirsOf is every folder above each path ("" for the top), each once, in byte order. This cannot fail.
std::vector<std::string> dirsOf(const std::vector<std::string>& paths);

// stirPayload is {"paths": paths, "dirs": {folder: rows}}: for each folder of dirsOf(paths) that the
// store can list, its rows enriched with one change summary made for the whole call. This cannot fail.
boost::json::object stirPayload(store& s, const std::vector<std::string>& paths);

// stirPayload for the folder root on disk whose stream key is key: the keeper's form.
boost::json::object stirPayload(const std::string& root, const std::string& key, const std::vector<std::string>& paths);

}  // namespace vasp
