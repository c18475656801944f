/*
 * Keeps one process-wide bearer token under a mutex, plus a one-shot flag with a condition
 * variable. signedIn replaces the token every time but notifies waiters only on the first
 * non-empty one. machineToken reads the token and waitSignedIn blocks on the flag.
 * tokenFromRequest trims the Authorization header and strips its scheme.
 */
#include "sidecar/token.h"

#include <condition_variable>
#include <mutex>

namespace vasp {

namespace {
std::mutex mu;
std::condition_variable raised;
std::string kept;
bool signal = false;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

std::string tokenFromRequest(const request& r) {
  std::string header = r.head.get("Authorization");
  std::string_view t = trim(header);
  // Some clients double the scheme; both spellings are taken off.
  if (t.starts_with("Bearer ")) {
    // "Bearer bearer abc" gives "abc". A header without a leading "Bearer " is returned whole,
    // only trimmed.
    t.remove_prefix(7);
    if (t.starts_with("bearer ")) t.remove_prefix(7);
  }
  return std::string(t);
}

void signedIn(const std::string& token) {
  if (token.empty()) return;
  std::lock_guard g(mu);
  kept = token;
  if (!signal) {
    signal = true;
    raised.notify_all();
  }
}

std::string machineToken() {
  std::lock_guard g(mu);
  return kept;
}

bool waitSignedIn(std::chrono::milliseconds limit) {
  std::unique_lock g(mu);
  return raised.wait_for(g, limit, [] { return signal; });
}

}  // namespace vasp
