// fetched gathers the pieces fetch hands on; libcurl itself tells a short transfer from a whole one.
#include "sidecar/fetched.h"

#include "sidecar/fetch.h"

namespace vasp {

result<std::string> fetched(const std::string& url) {
  std::string body;
  outgoing o;
  o.url = url;
  auto got = fetch(o, [&](int status, std::string_view piece) {
    if (status == 200) body.append(piece);
    return true;
  });
  if (!got) return fail(got.error());
  if (got->status != 200) return fail(got->line);
  return body;
}

}  // namespace vasp
