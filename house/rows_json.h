// Reading rows and cards back from the JSON the cloud (or a cache file) wrote, so that they write out
// again as they came.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <vector>

#include "store/entry.h"

namespace vasp {

// rowFrom and selfFrom take the members they know and leave the rest; a member of the wrong kind is
// left empty. This cannot fail.
treeEntry rowFrom(const boost::json::object& o);
std::vector<treeEntry> rowsFrom(const boost::json::array& a);
self selfFrom(const boost::json::object& o);

}  // namespace vasp
