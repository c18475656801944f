// Commit subjects: the one line a writer proposed, or one made from what is staged.
#pragma once

#include <string>
#include <string_view>

namespace vasp {

// subjectLine is text's first line trimmed of white space and cut to at most 72 code points.
std::string subjectLine(std::string_view text);

// sealSubject names what is staged in dir: "Edit a.md", "Edit 3 files", "Remove b.md",
// "Remove 2 files"; "" when nothing is staged or git fails.
std::string sealSubject(const std::string& dir);

}  // namespace vasp
