/*
 * Runs program with args through the shared runner, allowing it at most 300 seconds.
 */
#include "sidecar/say.h"

#include <chrono>

#include "base/process.h"

namespace vasp {

result<std::string> say(const std::string& program, const std::vector<std::string>& args) {
  runOptions o;
  o.limit = std::chrono::seconds(300);
  return run(program, args, o);
}

}  // namespace vasp
