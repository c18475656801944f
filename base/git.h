// Finding the git program and running it. Every repository operation runs git as a child process through
// these calls: no shell, a 600-second limit, and secrets (tokens) only ever in the child's environment.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace vasp {

// appFolder is the folder of the running executable (the own git lives in its "git" folder), or ""
// when the executable's path is unknown.
std::string appFolder();

// gitFolders is the list of folders searched for git after PATH, joined by the platform's list separator.
std::string gitFolders();

// localGit returns the path of the first git found (PATH first, then gitFolders) that exits 0 when asked
// for "--version", or "" when there is none.
std::string localGit();

// gitFound returns the process-wide git path. It is found once and kept; while none has been found every
// call searches again, so a git installed later is picked up. "" when there is still none.
std::string gitFound();

// gitEnv runs git with args, the process environment followed by env, and a limit of 600 seconds; it
// returns standard output. Fails with "git not found" when there is no git, and when git cannot start,
// exits non-zero or runs out of time. Error texts carry args and standard error, never env.
result<std::string> gitEnv(const std::vector<std::string>& env, const std::vector<std::string>& args);

// gitFull is gitEnv for commands whose non-zero exit means something (`diff --quiet`): only not starting
// and running out of time are errors.
result<runOutput> gitFull(const std::vector<std::string>& env, const std::vector<std::string>& args);

// gitAtEnv is gitEnv in the repository at dir ("-C", dir ahead of args); gitAt is it with no extra env.
result<std::string> gitAtEnv(const std::string& dir, const std::vector<std::string>& env,
                             const std::vector<std::string>& args);
result<std::string> gitAt(const std::string& dir, const std::vector<std::string>& args);

// gitSay is gitAt's output with white space trimmed at both ends, or "" when git failed. This cannot fail.
std::string gitSay(const std::string& dir, const std::vector<std::string>& args);

}  // namespace vasp
