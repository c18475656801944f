// The line channel's formats: the address line and the two commands.
#include "shell/lines.h"

namespace vasp {

std::string trimLine(std::string_view line) {
  constexpr std::string_view space = " \t\r\n\f\v";
  auto a = line.find_first_not_of(space);
  // A line of only white space has no first non-space, so it yields "" here; substr with npos
  // would otherwise throw.
  if (a == std::string_view::npos) return "";
  // A non-space exists here, so find_last_not_of cannot be npos: "  ab \n" gives a = 2, last = 3,
  // length 2, "ab".
  return std::string(line.substr(a, line.find_last_not_of(space) - a + 1));
}

std::expected<std::string, std::string> addressOf(std::string_view line) {
  std::string l = trimLine(line);
  if (!l.starts_with("http://")) return std::unexpected(l);
  return l;
}

command commandOf(std::string_view line) {
  std::string l = trimLine(line);
  if (l == "relaunch") return {command::relaunch, ""};
  // Trimming removes a trailing space, so a bare "visit" is none.
  if (l.starts_with("visit ")) return {command::visit, l.substr(6)};
  return {};
}

}  // namespace vasp
