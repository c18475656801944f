// The line channel: the sidecar's standard output, read as lines. The first line is its address;
// later lines are commands to the shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vasp {

// trimLine drops leading and trailing white space; every line is trimmed before it is looked at.
std::string trimLine(std::string_view line);

// addressOf takes the sidecar's first line (trimmed) as its address when it begins with the exact
// bytes "http://"; otherwise the error is the line itself, which is what the sidecar had to say.
std::expected<std::string, std::string> addressOf(std::string_view line);

// A later line of the channel, as the shell acts on it.
struct command {
  enum kind { none, relaunch, visit } what = none;
  std::string url;  // for visit: everything after "visit ", inner spaces included
};

// commandOf reads one later line (trimmed first): exactly "relaunch", or "visit " and a URL; any
// other line is none.
command commandOf(std::string_view line);

}  // namespace vasp
