// Fuzzes node paths and the choice of reader. The input is a path, a NUL, then file content: the content is
// read as a file named by the path (whatever reader its name or bytes pick), the path is split into a file
// and steps, and the steps are walked through the outline.
#include <cstdint>
#include <string>
#include <string_view>

#include "outline/paths.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::string_view path = cut(data);

  outlined o = nodeRoots(path, std::string(data));
  FUZZ_CHECK(o.ok || o.roots.empty(), "a file without an outline has %zu roots", o.roots.size());
  checkTree(o.roots, 0, o.source.size());
  std::vector<const docNode*> work;
  for (auto& r : o.roots) work.push_back(&r);
  while (!work.empty()) {
    const docNode* n = work.back();
    work.pop_back();
    nodeLabel(*n);
    for (auto& k : n->kids) work.push_back(&k);
  }

  // A segment names a file when it has a dot, as "site/index.html" does; the split must give back the
  // path, slashes trimmed, as the file and its steps.
  auto isFile = [](std::string_view p) { return p.substr(p.rfind('/') + 1).find('.') != std::string_view::npos; };
  if (auto sp = splitNodePath(path, isFile)) {
    FUZZ_CHECK(isFile(sp->file), "split gave \"%s\", which is no file", sp->file.c_str());
    std::string joined = sp->file;
    for (auto& s : sp->steps) joined += "/" + s;
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    FUZZ_CHECK(joined == trimmed, "split of \"%.*s\" joins back as \"%s\"", int(path.size()), path.data(),
               joined.c_str());

    if (auto walk = nodeWalk(o.roots, sp->steps)) {
      const walked& w = *walk;
      FUZZ_CHECK(w.kids != nullptr && (w.node == nullptr) == sp->steps.empty(), "a walk ended nowhere");
      if (w.node) {
        // The node reached is the one the last step names, and its span lies in the source.
        auto last = nodeStep(sp->steps.back());
        FUZZ_CHECK(last && last->name == w.node->name, "the walk ended on a %s, not the step's node",
                   w.node->name.c_str());
        FUZZ_CHECK(w.node->end <= o.source.size(), "the node reached ends past the source");
      }
    }
  }

  // nodeAt reads the same content through the same split, so it finds the same outline.
  auto t = nodeAt(isFile, [&](std::string_view) -> result<std::string> { return std::string(data); }, path);
  if (t.isNodePath) {
    FUZZ_CHECK(!t.steps.empty() && isFile(t.file), "a node path without steps or file");
    outlined again = nodeRoots(t.file, std::string(data));
    FUZZ_CHECK(t.roots.size() == (again.ok ? again.roots.size() : 0) && (t.roots.empty() || t.source == again.source),
               "nodeAt read another outline of \"%s\"", t.file.c_str());
  }
  return 0;
}
