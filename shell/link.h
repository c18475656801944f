// Links of the vasp:// scheme: which first argument is one, the path it opens in the window, and the
// script that hands a path to a window that already shows the client.
#pragma once

#include <string>
#include <string_view>

namespace vasp {

// isLink is true when arg begins with the exact bytes "vasp://"; the scheme is case-sensitive.
bool isLink(std::string_view arg);

// linkPath is the path a link opens: what follows "vasp://", its leading "@" characters removed,
// behind one "/". Nothing else is decoded or checked, so the result is only ever used as a path
// beneath the sidecar's own address. Without a link it is "".
std::string linkPath(std::string_view arg);

// handOverScript is the script that shows path in a page that is already open: the client's router
// follows history, so the page changes place without a reload. Backslashes and double quotes are
// escaped as %5C and %22, so the path stays one string literal whatever it holds.
std::string handOverScript(std::string_view path);

}  // namespace vasp
