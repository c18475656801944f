// Running an outside program on behalf of a verb: a dialog, a file manager, a link handler.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vasp {

// say runs program with args (never through a shell) and returns its standard output. A program
// that is not found, exits other than 0 or runs longer than 300 seconds is an error. It blocks the
// caller meanwhile: a folder dialog waits for the person.
result<std::string> say(const std::string& program, const std::vector<std::string>& args);

}  // namespace vasp
