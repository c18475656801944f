// Helpers for outline tests: the span check every parsed tree must pass, a compact text form of a tree
// for table-driven cases, and a source of arbitrary inputs built from the bytes parsers care about.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "outline/node.h"

namespace vasp {

// expectSpans checks 0 <= start <= end <= size on every node, without recursion so deep trees pass too.
inline void expectSpans(const std::vector<docNode>& roots, size_t size) {
  std::vector<const docNode*> work;
  for (auto& r : roots) work.push_back(&r);
  int bad = 0;
  while (!work.empty()) {
    const docNode* n = work.back();
    work.pop_back();
    if ((n->start > n->end || n->end > size) && bad++ < 5)
      ADD_FAILURE() << n->name << " spans " << n->start << "-" << n->end << " in a text of " << size;
    for (auto& k : n->kids) work.push_back(&k);
  }
}

// treeShape writes nodes as `name[i]@start-end "text" attr=value {kids}`, siblings joined by "; ", with
// LFs in texts written as \n. For small trees only.
inline std::string treeShape(const std::vector<docNode>& nodes) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); i++) {
    const docNode& n = nodes[i];
    if (i) out += "; ";
    out += n.name + "[" + std::to_string(i) + "]@" + std::to_string(n.start) + "-" + std::to_string(n.end);
    if (!n.text.empty()) {
      out += " \"";
      for (char c : n.text) c == '\n' ? out += "\\n" : out += c;
      out += '"';
    }
    for (auto& [k, v] : n.attrs) out += " " + k + "=" + v;
    if (!n.kids.empty()) out += " {" + treeShape(n.kids) + "}";
  }
  return out;
}

// arbitraryTexts makes count texts of random length from the given bytes, the same ones on every run.
inline std::vector<std::string> arbitraryTexts(std::string_view alphabet, int count, size_t maxLength) {
  std::mt19937 rng(20240611);
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) {
    std::string s(rng() % (maxLength + 1), '\0');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vasp
