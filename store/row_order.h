// The order of rows in every listing: index files first, then folders, then other files, each group
// in natural, case-insensitive name order (file2 before file10).
#pragma once

#include <string>
#include <string_view>

#include "store/entry.h"

namespace vasp {

// rowRank is 2 for a file whose lower-cased name starts with "index.", 1 for a folder, 0 otherwise.
int rowRank(const treeEntry& row);

// rowLess orders rows by higher rank first, then by lessName of their names.
bool rowLess(const treeEntry& a, const treeEntry& b);

// lessName is the natural order of names: both lower-cased, runs of digits compared as numbers
// (leading zeros ignored, so 007 equals 7), anything else byte by byte; a name used up first sorts first.
bool lessName(std::string_view a, std::string_view b);

// lowerName lower-cases a name the way the row order sees it: letters of every script by their simple
// case mapping, bytes that are not UTF-8 left alone.
std::string lowerName(std::string_view name);

// lessLowered is lessName of names lowerName already lowered; sorts lower each name once and use it.
bool lessLowered(std::string_view a, std::string_view b);

}  // namespace vasp
