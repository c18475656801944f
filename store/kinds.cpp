// File kind tables. The built-in set is swapped whole under a mutex, so a reader always sees one
// complete set, whether from before or after a reload.
#include "store/kinds.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace vasp {

namespace {

constexpr std::array<std::string_view, 15> media = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "mp4",
                                                    "webm", "mov", "avi", "mkv", "pdf", "svg", "obj"};
constexpr std::array<std::string_view, 5> pages = {"html", "timeline", "book", "research", "deck"};

std::mutex viewExtsMu;
std::shared_ptr<const std::set<std::string, std::less<>>>& viewExts() {
  static auto* s = new std::shared_ptr<const std::set<std::string, std::less<>>>(
      std::make_shared<const std::set<std::string, std::less<>>>());
  return *s;
}

bool tokenByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// quotedTokens adds every '...' token made only of tokenByte characters found in list.
void quotedTokens(std::string_view list, std::set<std::string>& out) {
  size_t i = 0;
  while ((i = list.find('\'', i)) != std::string_view::npos) {
    size_t end = list.find('\'', i + 1);
    if (end == std::string_view::npos) return;
    std::string_view token = list.substr(i + 1, end - i - 1);
    if (!token.empty() && std::all_of(token.begin(), token.end(), tokenByte)) {
      out.emplace(token);
      i = end + 1;
    } else {
      // The closing quote may open the next token ('a b' 'png' must still find png).
      i = end;
    }
  }
}

}  // namespace

bool mediaExt(std::string_view ext) { return std::find(media.begin(), media.end(), ext) != media.end(); }

bool pageExt(std::string_view ext) { return std::find(pages.begin(), pages.end(), ext) != pages.end(); }

bool builtInViewExt(std::string_view ext) {
  std::shared_ptr<const std::set<std::string, std::less<>>> now;
  {
    std::lock_guard g(viewExtsMu);
    now = viewExts();
  }
  return now->contains(ext);
}

std::set<std::string> viewExtsIn(std::string_view module) {
  std::set<std::string> out;
  size_t i = 0;
  while ((i = module.find("ext:", i)) != std::string_view::npos) {
    i += 4;
    size_t open = module.find_first_not_of(" \t\r\n", i);
    if (open == std::string_view::npos || module[open] != '[') continue;
    size_t close = module.find(']', open);
    if (close == std::string_view::npos) break;
    quotedTokens(module.substr(open + 1, close - open - 1), out);
    i = close + 1;
  }
  return out;
}

std::set<std::string> loadViewExts(const tree& client) {
  std::set<std::string> all;
  if (auto names = client.list("views")) {
    for (auto& name : *names) {
      if (!name.ends_with(".js")) continue;
      if (auto text = client.read("views/" + name)) all.merge(viewExtsIn(*text));
    }
  }
  auto next = std::make_shared<const std::set<std::string, std::less<>>>(all.begin(), all.end());
  std::lock_guard g(viewExtsMu);
  viewExts() = std::move(next);
  return all;
}

}  // namespace vasp
