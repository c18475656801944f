// JSON answers: whether a request asks for one, and writing a value as one.
#pragma once

#include <string_view>

#include "base/http.h"
#include "base/json.h"

namespace vasp {

// wantsJSON is true when an Accept header of r holds "application/json" anywhere.
bool wantsJSON(const request& r);

// writeJSONText answers with json, which must be one document already ending in its line feed, as
// the whole body.
void writeJSONText(response& w, std::string json);

// writeJSON answers with v as one compact JSON document and a line feed, Content-Type
// "application/json". This cannot fail; a client gone away only loses the answer.
template <class T>
void writeJSON(response& w, const T& v) {
  writeJSONText(w, toJSON(v));
}

}  // namespace vasp
