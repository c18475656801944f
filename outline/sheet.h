// docSheet: a table of strings, the form in which workbooks and database files are read for the
// client's table views, which draw them from their JSON form.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace vasp {

// docSheet is one worksheet or database table: its name and its rows of cell texts. Rows need not be
// the same length. JSON: {"name":"...","rows":[["...",...],...]}, both members always present.
struct docSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;

  void writeJSON(jsonWriter& w) const { w.object().field("name", name).field("rows", rows).end(); }
};

}  // namespace vasp
