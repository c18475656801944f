// Node paths: how a path such as `site/index.html/body[1]/p[3]` splits into a file and steps, which
// parser a file gets, how steps walk its outline, and how a node is labelled.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "outline/node.h"

namespace vasp {

// parsedStep is one step `name[index]`: the name lower-cased, the index counted among all siblings.
struct parsedStep {
  std::string name;
  size_t index = 0;
};

// nodeStep reads one step; nothing when the text is not NAME[DIGITS] with a non-empty name and an
// index of 0 or more ("P[07]" is p 7, "[1]" and "p[-1]" are not steps).
std::optional<parsedStep> nodeStep(std::string_view step);

// hasNodeStep tells whether the path has a `/` and its last segment (trailing slashes dropped) is a step.
bool hasNodeStep(std::string_view path);

// splitPath is a node path cut into the file that holds the outline and the steps within it.
struct splitPath {
  std::string file;
  std::vector<std::string> steps;
};

// splitNodePath finds the longest leading run of segments that names a file (isFile) and gives the rest
// as steps (possibly none); nothing when the path is empty or no prefix is a file.
std::optional<splitPath> splitNodePath(std::string_view path, const std::function<bool(std::string_view)>& isFile);

// walked is where a walk ended: the node the steps reached (none for no steps) and the level below it.
// Both point into the roots the walk was given.
struct walked {
  const docNode* node = nullptr;
  const nodeList* kids = nullptr;
};

// nodeWalk follows the steps from the roots; nothing when a step is malformed, out of range, or names a
// node of another kind at that position.
std::optional<walked> nodeWalk(const nodeList& roots, std::span<const std::string> steps);

// nodeLabel gives the short name a node is shown by: a member or setting name, a CSS selector or
// at-rule, an element with its id or first class, or else its kind. This cannot fail.
std::string nodeLabel(const docNode& node);

// htmlShaped tells whether text (with leading space and byte-order marks already dropped) starts the
// way markup does: `<` and a letter, `<?`, or `<!doctype`.
bool htmlShaped(std::string_view text);

// outlined is a file's outline: its top-level nodes and the text their offsets refer to. ok is false when
// the file has no outline (binary data, or text no reader takes); roots are then empty.
struct outlined {
  nodeList roots;
  std::string source;
  bool ok = false;
};

// nodeRoots picks the reader by the file name's extension, else by sniffing the content, and reads data.
outlined nodeRoots(std::string_view name, std::string data);

// nodeTarget says whether a path addresses a node; when it does, it holds the file, the steps and the
// file's outline (no roots when the file could not be read or has no outline).
struct nodeTarget {
  bool isNodePath = false;
  std::string file;
  std::vector<std::string> steps;
  nodeList roots;
  std::string source;
};

// nodeAt reads and parses the file a node path points into. isFile tells whether a path names a file;
// read gives a file's bytes. A path that is not a node path comes back with isNodePath false and nothing
// read, so the caller treats it as an ordinary path.
nodeTarget nodeAt(const std::function<bool(std::string_view)>& isFile,
                  const std::function<result<std::string>(std::string_view)>& read, std::string_view path);

}  // namespace vasp
