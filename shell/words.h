// Quoting that the Windows start-up steps need, kept platform-free so it is tested everywhere: one
// argument of a Windows command line, a PowerShell string, and the comparison of folder names.
#pragma once

#include <string>
#include <string_view>

namespace vasp {

// commandArg quotes arg as one argument of a Windows command line, as the C runtime's parser reads
// it back: inside double quotes, backslashes before a quote (or the closing quote) are doubled and
// each quote takes a backslash. Plain arguments stay as they are.
std::string commandArg(std::string_view arg);

// psQuote writes text as a PowerShell single-quoted string: every single quote inside is doubled.
std::string psQuote(std::string_view text);

// sameFolder compares two folder names as text: the same length and the same bytes when ASCII letters
// are compared without regard to case.
bool sameFolder(std::string_view a, std::string_view b);

// openCommand is the link scheme's open command for exe: the path in double quotes, a space, "%1" in
// double quotes.
std::string openCommand(std::string_view exe);

}  // namespace vasp
