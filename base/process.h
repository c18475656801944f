// Runs programs as child processes: never through a shell, with an explicit environment and a time limit,
// feeding standard input and capturing standard output and error without deadlock.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vasp {

struct runOptions {
  // env entries ("KEY=VALUE") go after the process environment; the last entry for a key wins.
  std::vector<std::string> env;
  // input is written to the child's standard input; empty gives it /dev/null.
  std::string input;
  // dir is the child's working folder; empty keeps ours.
  std::string dir;
  // limit is how long the child may run before it and its process group are killed.
  std::chrono::milliseconds limit = std::chrono::seconds(600);
  // clean gives the child env alone: nothing of the process environment is passed on.
  bool clean = false;
  // feed, when set, streams standard input instead of input: it fills up to n bytes of buf and returns
  // how many, 0 at the end. It may block (reading a request body, say).
  std::function<size_t(char* buf, size_t n)> feed;
  // sink, when set, takes standard output piece by piece as it arrives instead of collecting it in out;
  // returning false ends the child (the reader went away), which is then an error.
  std::function<bool(std::string_view piece)> sink;
};

// runOutput is what a finished child left: its outputs and how it ended.
struct runOutput {
  std::string out;  // all of standard output
  std::string err;  // the last 64 KiB of standard error
  int status = 0;   // exit status, or -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child, else 0
};

// runFull runs program with args and waits for it. A program without "/" is looked up on PATH (lookIn).
// Not starting and running out of time are errors; any exit status is not, so callers can read meaningful
// non-zero exits. The child is always reaped. Safe to call from many threads at once.
result<runOutput> runFull(const std::string& program, const std::vector<std::string>& args,
                          const runOptions& options = {});

// run is runFull that also fails when the child does not exit 0; it returns standard output.
// Error texts name the program and args and carry standard error, never the environment:
// "git status: exit status 128: fatal: not a git repository".
result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        const runOptions& options = {});

// exitError is the error run gives for a finished child that did not exit 0.
error exitError(const std::string& program, const std::vector<std::string>& args, const runOutput& done);

// lookIn returns the first folder/name, over the folders of a PATH-style list, that is an executable regular
// file, or "" when none is. Empty and relative folders are skipped, so the working folder never supplies a
// program; a name holding a folder separator is never looked up.
std::string lookIn(std::string_view list, std::string_view name);

}  // namespace vasp
