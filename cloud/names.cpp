// Name checks for accounts, repositories and branches.
#include "cloud/names.h"

#include <array>
#include <string>

#include "store/valid_name.h"

namespace vasp {

namespace {

// Device names Windows keeps in every folder: a folder named so could not be checked out there.
bool deviceName(std::string_view name) {
  // Only the part before the first '.' counts, lowered: "Con.txt" is con and refused; "com1" and
  // "LPT9.log" are refused, "com10" is not.
  std::string stem = foldName(name.substr(0, name.find('.')));
  static const std::array<std::string_view, 6> plain{"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (auto d : plain)
    if (stem == d) return true;
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9')
    return true;
  return false;
}

// Account names the service answers for itself in addresses and routes.
bool keptName(std::string_view name) {
  // Matched after lowering, so "Admin" is refused as well.
  static const std::array<std::string_view, 6> kept{"api", "explore", "me", "git", "www", "admin"};
  std::string folded = foldName(name);
  for (auto k : kept)
    if (folded == k) return true;
  return false;
}

}  // namespace

std::string foldName(std::string_view name) {
  // Only ASCII A-Z are lowered; other bytes pass unchanged.
  std::string out(name);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool validAccountName(std::string_view name) {
  // One to maxAccountName bytes of ASCII letters, digits, '-' and '_', not starting with '-', and
  // neither a device name nor a kept name.
  if (name.empty() || name.size() > maxAccountName || name.front() == '-') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return !deviceName(name) && !keptName(name);
}

bool validCloudPart(std::string_view part) {
  // On top of validNamePart: no leading '-', no trailing '.' or space, no control byte or DEL,
  // none of : * ? " < > | ~ %, and no device name.
  if (!validNamePart(part) || part.size() > maxNamePart) return false;
  if (part.front() == '-' || part.back() == '.' || part.back() == ' ') return false;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7f) return false;
  if (part.find_first_of(":*?\"<>|~%") != std::string_view::npos) return false;
  return !deviceName(part);
}

bool validRepoName(std::string_view name) {
  // A branch folder NAME@BRANCH is split at the first '@' and both halves must pass.
  auto at = name.find('@');
  if (at == std::string_view::npos) return validCloudPart(name);
  return validCloudPart(name.substr(0, at)) && validCloudPart(name.substr(at + 1));
}

}  // namespace vasp
