// Errors are values: a result is std::expected<T, error>, and an error carries a lower-case message.
// Errors made once and shared (such as a store's "no such path") are told apart by identity, not text.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vasp {

class error {
 public:
  error() : msg_(std::make_shared<const std::string>("error")) {}
  explicit error(std::string text) : msg_(std::make_shared<const std::string>(std::move(text))) {}

  const std::string& text() const { return *msg_; }
  // Two errors are the same error only when one is a copy of the other.
  bool operator==(const error& o) const { return msg_ == o.msg_; }

 private:
  std::shared_ptr<const std::string> msg_;
};

template <class T = void>
using result = std::expected<T, error>;

// fail makes the error side of a result: `return fail("bad path")`.
inline std::unexpected<error> fail(std::string text) { return std::unexpected(error(std::move(text))); }
inline std::unexpected<error> fail(const error& e) { return std::unexpected(e); }

// noSuchPath is the one error for a path that names no file or folder, and every store's answer to an
// operation it refuses; compare with `err == noSuchPath()`, never by text.
inline const error& noSuchPath() {
  static const error e("no such path");
  return e;
}

}  // namespace vasp
