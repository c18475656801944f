// Quiet pages: a page of a place shown inside the client's frame gets the hush script, which keeps
// its sounds, cameras and full-screen requests waiting until the client hands them over.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/http.h"

namespace vasp {

// setHushScript keeps the script the server adds to framed pages (the text of the client's hush.js).
// Call it once at start-up, before serving.
void setHushScript(std::string_view js);

// hushTag is "+hush" followed by the first 8 characters of the script element's blob id; an entity
// tag of a framed page ends with it.
const std::string& hushTag();

// hushedPage wraps w for a page served into a frame: an ETag gets the hush tag, and an HTML page
// (status 200, Content-Type text/html) gets the script element just after its doctype. The answer is
// written to w; r's body is still read through r. Use the returned response in place of w.
std::shared_ptr<response> hushedPage(response& w, request& r);

// afterDoctype is where the script goes in the first data of a page: just after the ">" that ends a
// "<!doctype" found in the first 512 bytes (any case), else at the start.
size_t afterDoctype(std::string_view data);

}  // namespace vasp
