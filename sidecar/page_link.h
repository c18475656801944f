// The text of a .link file for an outside page: its address, and its name and picture as the page
// itself states them.
#pragma once

#include <string>

namespace vasp {

// pageLink fetches url (5 seconds for the whole request, redirects followed, at most 1 MiB of body)
// and returns the lines "link: URL", then "name: …" and "image: …" where the page gives them, each
// ending in a line feed. A page that cannot be fetched gives the link line alone. This cannot fail.
std::string pageLink(const std::string& url);

}  // namespace vasp
