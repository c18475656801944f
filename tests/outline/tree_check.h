// Helpers for outline tests: the span check every parsed tree must pass, a compact text form of a tree
// for table-driven cases, and a source of arbitrary inputs built from the bytes parsers care about.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "outline/node.h"

namespace vasp {

// expectSpans checks 0 <= start <= end <= size on every node, without recursion so deep trees pass too.
inline void expectSpans(const nodeList& roots, size_t size) {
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
inline std::string treeShape(const nodeList& nodes) {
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

// compactShape writes nodes as `name[i]@start-end'text'{attr=value,...}(kids)`, siblings joined by one
// space: the form of the HTML and CSS tables. Recursive, so only for the small trees of the tables.
inline std::string compactShape(const nodeList& nodes) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); i++) {
    const docNode& n = nodes[i];
    if (i) out += ' ';
    out += n.name + "[" + std::to_string(i) + "]@" + std::to_string(n.start) + "-" + std::to_string(n.end);
    if (!n.text.empty()) out += "'" + n.text + "'";
    if (!n.attrs.empty()) {
      out += '{';
      for (size_t a = 0; a < n.attrs.size(); a++) out += (a ? "," : "") + n.attrs[a].first + "=" + n.attrs[a].second;
      out += '}';
    }
    if (!n.kids.empty()) out += "(" + compactShape(n.kids) + ")";
  }
  return out;
}

// expectNested checks that every node lies inside [lo, hi) and inside its parent, that siblings follow
// one another without overlapping, and that known (when given) accepts every node's name. Walks with
// its own stack, so it copes with trees of any depth.
template <class Known = std::nullptr_t>
void expectNested(const nodeList& roots, size_t lo, size_t hi, Known known = nullptr) {
  struct level {
    const nodeList* nodes;
    size_t lo, hi;
  };
  std::vector<level> todo{{&roots, lo, hi}};
  while (!todo.empty()) {
    level l = todo.back();
    todo.pop_back();
    size_t prev = l.lo;
    for (const docNode& n : *l.nodes) {
      if constexpr (!std::is_same_v<Known, std::nullptr_t>) {
        ASSERT_TRUE(known(n.name)) << n.name;
      }
      ASSERT_LE(prev, n.start) << n.name;
      ASSERT_LE(n.start, n.end) << n.name;
      ASSERT_LE(n.end, l.hi) << n.name;
      prev = n.end;
      todo.push_back({&n.kids, n.start, n.end});
    }
  }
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
