// Text on Windows: the shell keeps UTF-8 strings; the system speaks UTF-16.
#pragma once

#include <windows.h>

#include <string>

namespace vasp {

std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& s);
// systemText is the system's message for an error code, on one line.
std::string systemText(DWORD code);
// selfPath is the running executable's full path, "" when it cannot be had.
std::string selfPath();
// env is an environment variable's value, "" when it is not set.
std::string env(const wchar_t* name);

}  // namespace vasp
