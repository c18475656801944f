// The web client served to the browser: its own files, the one app page for every other address, the
// redirect that keeps root-relative links of pages inside a place working, and live reload.
#pragma once

#include <string>

#include "base/error.h"
#include "base/http.h"
#include "base/tree.h"

namespace vasp {

// serveClient answers every request that is neither an API path nor a verb: GET only (anything else
// is 405 "method not allowed"); with live reload on, "/?edits" is the edits stream; then a load from a
// page inside a place is redirected back into it, a client file is served as itself, and any other
// path gets the app page (404 "404 page not found" when the client has no index.html). It blocks on
// nothing but reading one client file, so it may run on a connection thread.
void serveClient(response& w, request& r);

// liveReload is true when QUORBEL_EDITS was set and not empty when the process started.
bool liveReload();

// appPage returns the client's index.html, with the live-reload script before its first </head> when
// live reload is on. A missing or unreadable index.html is returned as the error.
result<std::string> appPage();

// sendPage answers the app page with status 200, as HTML that is revalidated on every use.
void sendPage(response& w, const std::string& page);

// srcStamp returns the stamp of the client asset source (stampOf over client()).
std::string srcStamp();

// stampOf sums, over every regular file of t, its modification time in nanoseconds XOR its size,
// wrapping as a signed 64-bit number, and writes the sum in base 36 ("-" first when negative). Any
// change to a file's time or size changes it (short of a collision); files that cannot be read about
// are left out. This cannot fail.
std::string stampOf(const tree& t);

// serveEdits answers an event stream that sends the source stamp at once and then every time it
// changes, checked every 300 milliseconds, until the client goes away. The response is kept and the
// checks run on the shared timer thread, so an open stream holds no thread.
void serveEdits(response& w, request& r);

// backInPlace redirects (307) a GET whose Referer, on this same host, is a page inside a place to the
// same path inside that place, query kept: a page at /api/repo/ID/file/KEY/site/index.html loading
// /style.css gets /api/repo/ID/file/KEY/style.css. It returns true when it answered.
bool backInPlace(response& w, request& r);

// placeRoot returns the place prefix of an escaped path ("/api/explore/KEY", "/api/repo/ID/file/KEY"
// or "/api/users/NAME/file/KEY"), or "" when the path is inside no place.
std::string placeRoot(const std::string& path);

// vaspAsset serves the client file the request path names, cacheable for a year when it lies under
// /vendor/three/ and revalidated on every use otherwise. Its ETag is the strong tag of its blob id
// (with "+br" or "+gzip" for a compressed form), so an If-None-Match that names it answers 304; a file
// carried with compressed forms is sent in the one the request accepts, with Vary: Accept-Encoding.
// It returns false, answering nothing, when the path is "/" or names no file.
bool vaspAsset(response& w, request& r);

// pickCoding chooses the content coding to send, given an Accept-Encoding value and which compressed
// forms exist: "br" or "gzip", whichever the header weighs more (brotli on a tie), or "" for none.
std::string pickCoding(std::string_view acceptEncoding, bool br, bool gzip);

}  // namespace vasp
