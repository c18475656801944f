// JSON answers to HTTP requests.
#include "store/json_reply.h"

namespace vasp {

bool wantsJSON(const request& r) {
  // Every Accept header is searched, and a substring match counts, so "text/html,
  // application/json;q=0.9" also asks for JSON.
  for (auto& v : r.head.all("Accept"))
    if (v.find("application/json") != std::string::npos) return true;
  return false;
}

void writeJSONText(response& w, std::string json) {
  w.head().set("Content-Type", "application/json");
  w.writeWhole(std::move(json));
}

}  // namespace vasp
