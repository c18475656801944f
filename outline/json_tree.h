// The JSON reader that keeps byte spans: objects, arrays and scalars as nodes, members carrying their
// names. It is forgiving: damaged JSON gives the nodes read up to the damage.
#pragma once

#include <string_view>
#include <vector>

#include "outline/node.h"

namespace vasp {

// jsonTree reads the one value at the start of data (after white space and a byte-order mark; text after
// it is ignored) and gives its node, or no node when there is no value. It takes any bytes and never
// recurses, however deep the nesting.
nodeList jsonTree(std::string_view data);

// jsonValid tells whether data is exactly one well-formed JSON value with optional white space around
// it. It checks without building anything and without a depth limit.
bool jsonValid(std::string_view data);

}  // namespace vasp
