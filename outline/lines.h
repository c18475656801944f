// The reader of settings-like files made of `name value` lines, where indented lines group under the
// top-level line above them. It declines files that do not look like that, and Markdown takes them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "outline/node.h"

namespace vasp {

// lineTree gives the line nodes of data, or nothing when data is not a lines file. It takes any bytes.
std::optional<nodeList> lineTree(std::string_view data);

// setting is one line read as `name value`; name and value are trimmed views into the line.
struct setting {
  std::string_view name, value;
  bool ok = false;  // false when the line is no setting, though name and value may still be filled
};

// settingOf reads a trimmed, non-empty line. The separator is the first ": ", else the first " = ", else
// the last space; a name of more than three words makes it prose, not a setting.
setting settingOf(std::string_view line);

}  // namespace vasp
