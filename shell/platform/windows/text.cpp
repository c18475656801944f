// UTF-8 and UTF-16, system error texts, the executable's path.
#include "shell/platform/windows/text.h"

#include "shell/lines.h"

namespace vasp {

// The conversion takes two calls: the first, with no buffer, gets the UTF-16 length, and the
// second fills exactly that many units. Empty input returns early because MultiByteToWideChar
// treats a zero length as an error.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

// This is the same two-pass conversion, back to UTF-8.
std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string systemText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system text usually ends with a line break, which trimLine removes. When there is no
  // message, the result falls back to the code, e.g. code 123 gives "error 123". The buffer was
  // allocated by FormatMessageW and is freed with LocalFree.
  std::string s = n ? trimLine(narrow(std::wstring(text, n))) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  return s;
}

std::string selfPath() {
  // The buffer holds 32768 wide characters. A result of n equal to the buffer size means the path
  // was truncated, so "" is returned instead of a cut path.
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return narrow(buf);
}

std::string env(const wchar_t* name) {
  wchar_t buf[32768];
  // A value too long for the buffer makes n the required size, which is 32768 or more, so it is
  // reported as "", the same as an unset or empty variable.
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n == 0 || n >= 32768) return "";
  return narrow(std::wstring(buf, n));
}

}  // namespace vasp
