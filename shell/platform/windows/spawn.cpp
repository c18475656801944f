// CreateProcess with pipes, and the short hidden runs of installation.
#include <windows.h>

#include <utility>

#include "shell/platform/windows/spawn.h"
#include "shell/platform/windows/text.h"
#include "shell/words.h"

namespace vasp {

namespace {

// winChild owns the sidecar's process handle and the write end of its input pipe. Destroying it
// closes both, which ends the sidecar's standard input, because that end is never inherited by any
// other process.
class winChild : public child {
 public:
  winChild(HANDLE proc, HANDLE in) : proc_(proc), in_(in) {}
  ~winChild() override {
    CloseHandle(in_);
    CloseHandle(proc_);
  }
  // Terminating with exit code 1; "access denied" means the process has already ended.
  void kill() override { TerminateProcess(proc_, 1); }

 private:
  HANDLE proc_, in_;
};

// pipeLines splits what the child writes into lines without their '\n'. A '\r' before the newline
// stays in the line. Text after the last newline comes out as one final line once the pipe ends.
class pipeLines : public lineSource {
 public:
  explicit pipeLines(HANDLE h) : h_(h) {}
  ~pipeLines() override { CloseHandle(h_); }
  std::optional<std::string> next() override {
    for (;;) {
      // The search starts at from_, so lines already returned are not scanned again. For example,
      // buf_ "ab\ncd" returns "ab" and leaves from_ at 3.
      if (auto nl = buf_.find('\n', from_); nl != std::string::npos) {
        std::string line = buf_.substr(from_, nl - from_);
        from_ = nl + 1;
        return line;
      }
      // The consumed prefix is dropped before reading more, so buf_ holds only the unfinished
      // line.
      buf_.erase(0, from_);
      from_ = 0;
      if (done_) {
        if (buf_.empty()) return std::nullopt;
        // The unterminated remainder is returned once and buf_ is emptied, so the next call
        // returns nullopt.
        return std::exchange(buf_, {});
      }
      char chunk[8192];
      DWORD n = 0;
      // A failed read, such as a broken pipe after the child ends, and a zero-byte read both count
      // as the end of output.
      if (!ReadFile(h_, chunk, sizeof chunk, &n, nullptr) || n == 0) done_ = true;
      else buf_.append(chunk, n);
    }
  }

 private:
  HANDLE h_;
  std::string buf_;
  size_t from_ = 0;
  bool done_ = false;
};

// Each piece is quoted by commandArg and joined with single spaces, with the program first so that
// it becomes the child's argv[0].
std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = commandArg(program);
  for (auto& a : args) line += " " + commandArg(a);
  return line;
}

}  // namespace

std::expected<started, std::string> startSidecarAt(const std::string& program) {
  // Handles made with these attributes are inheritable, so both pipes and the null device can be
  // passed to the child through STARTUPINFO.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return std::unexpected(systemText(GetLastError()));
  // The error code is taken before CloseHandle, which could change the last error.
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    DWORD e = GetLastError();
    CloseHandle(inRead), CloseHandle(inWrite);
    return std::unexpected(systemText(e));
  }
  // Only the child's ends are inherited: a relaunched shell must not hold the sidecar's input open.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = null;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = widen(commandLine(program, {"serve"}));
  std::wstring exe = widen(program);
  BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                           &pi);
  // The last error is read right after CreateProcessW, before the CloseHandle calls below can
  // overwrite it.
  DWORD e = GetLastError();
  // The parent closes its copies of the child's ends. If this process kept outWrite, reads from
  // outRead would never see the end of output after the child exits.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return std::unexpected(systemText(e));
  }
  // Only the thread handle is closed here. The process handle goes to winChild for kill and is
  // closed in its destructor.
  CloseHandle(pi.hThread);
  return started{std::make_unique<winChild>(pi.hProcess, inWrite), std::make_unique<pipeLines>(outRead)};
}

void runHidden(const std::string& program, const std::vector<std::string>& args) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = widen(commandLine(program, args));
  // With no application name, the system takes the executable from the first token of the command
  // line. Handles are not inherited, and if the start fails the function just returns.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

bool startProgram(const std::string& program, const std::string& dir, DWORD flags) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = widen(commandArg(program));
  std::wstring exe = widen(program), folder = widen(dir);
  // An empty dir passes nullptr, so the child starts in this process's current folder. Both
  // handles are closed at once, and the started process keeps running on its own.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      dir.empty() ? nullptr : folder.c_str(), &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace vasp
