// What the keeper asks of layers it cannot include: the sidecar's table of local folder keys, the
// cloud's repository index and gates, and the change summaries that fill a "tree" event.
#pragma once

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vasp {

// keeperLinks holds one function per outside question; an empty one counts as "nothing known". Set
// them at start-up, before the first keeper starts; they are read without a lock afterwards.
struct keeperLinks {
  // keyOf is the stream key of a local folder, registered wherever local keys are kept.
  std::function<std::string(const std::string& dir)> keyOf;
  // folderOf is the folder a local key was given to, "" when none.
  std::function<std::string(const std::string& key)> folderOf;
  // repoFolder is the working folder of a repository the repository index knows by key, "" otherwise.
  std::function<std::string(const std::string& key)> repoFolder;
  // gateOf is the repository lock of key (writers commit, readers serve); null when it has none.
  std::function<std::shared_ptr<std::shared_mutex>(const std::string& key)> gateOf;
  // treePayload fills a "tree" event about paths changed in the folder root of place key. The change
  // summaries plug in here to add the fresh listings of the touched folders ("dirs"); until then the
  // event carries the paths alone.
  std::function<boost::json::object(const std::string& root, const std::string& key,
                                    const std::vector<std::string>& paths)>
      treePayload;
};
keeperLinks& keeperLink();

// treeEventOf is the "tree" event's members for paths: treePayload's answer, or {"paths": [...]}.
boost::json::object treeEventOf(const std::string& root, const std::string& key,
                                const std::vector<std::string>& paths);

}  // namespace vasp
