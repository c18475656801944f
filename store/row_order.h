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

// compareLowered is lessName's order as -1, 0 or 1, for names lowerName already lowered; sorts lower
// each name once and compare with it.
int compareLowered(std::string_view a, std::string_view b);

// nameKey is a key whose plain byte order (memcmp) is lessName's order, so a sort can make one key per
// name and compare keys: the name lowered, and each run of digits, its leading zeros stripped, turned
// into a code of its length followed by its digits. The codes are digits themselves, so a run still
// compares with any other byte as its first digit would.
std::string nameKey(std::string_view name);

// appendNameKey appends nameKey of name to out, for keys kept side by side in one buffer.
void appendNameKey(std::string& out, std::string_view name);

}  // namespace vasp
