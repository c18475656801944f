// The route table: picks a request's handler by method and path pattern, the most specific pattern winning.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"

namespace vasp {

// routes maps patterns "[METHOD ]PATH" to handlers. PATH segments are literals, {name} (one segment) or a
// final {name...} (the rest of the path, possibly empty); a PATH ending in "/" matches its whole subtree.
// Of the patterns matching a request the most specific wins: comparing segment by segment, a literal beats
// {name}, which beats {name...} or a subtree; then a pattern with the request's method beats one without.
// A GET pattern also answers HEAD. Add every route before serving; lookups may then run on many threads.
class routes {
 public:
  routes();
  ~routes();
  routes(routes&&) noexcept;
  routes& operator=(routes&&) noexcept;

  // add registers h for pattern. A malformed pattern, or one with the same method and path shape as an
  // earlier one, is a fault in the program: add reports it on stderr and aborts.
  void add(std::string_view pattern, handler h);
  // find picks the handler for r and sets r.values from its pattern; nullptr (and no values) when no
  // pattern matches. The pointer lives as long as the table.
  const handler* find(request& r) const;
  // serve runs the chosen handler; without one it answers 405 with an Allow header when some pattern
  // matches the path under another method, else 404.
  void serve(response& w, request& r) const;

 private:
  struct pattern;
  struct node;
  std::string allowed(const request& r) const;

  std::unique_ptr<node> root_;
  std::vector<std::unique_ptr<pattern>> patterns_;
};

}  // namespace vasp
