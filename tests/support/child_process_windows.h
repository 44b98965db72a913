// ChildProcess on Windows (see child_process.h): the child is a Windows process started with
// CreateProcessW, its command line quoted as the C runtime splits it again, its standard
// handles inherited files, its environment this one's with the extra variables.
#pragma once

#include "platform/posix_windows.h"  // <windows.h> as the host's files take it

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "child_process.h"
#include "test_host.h"

namespace testing_support {

namespace process_windows {

inline std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

// One argument as CommandLineToArgvW and the C runtime take it back: in double quotes, with
// the backslashes before a quote (and at the end) doubled.
inline std::wstring Argument(const std::wstring& text) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

inline std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// This process's environment with `extra` ("NAME=value") added or replacing a variable of the
// same name (names compare without case), as the sorted block CreateProcessW takes.
inline std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::map<std::wstring, std::wstring> variables;  // upper-case name -> "Name=value"
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
      std::wstring entry = at;
      std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with "="
      if (eq != std::wstring::npos) variables[Upper(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& e : extra) {
    std::wstring entry = Wide(e);
    std::size_t eq = entry.find(L'=');
    if (eq != std::wstring::npos) variables[Upper(entry.substr(0, eq))] = entry;
  }
  std::wstring out;
  for (const auto& [name, entry] : variables) out += entry + L'\0';
  return out + L'\0';
}

inline HANDLE InheritedFile(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace process_windows

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  bool started = false;
  bool ended = false;
  int status = -1;

  // True when the process has ended, waiting at most `ms` for it.
  bool Ended(DWORD ms) {
    if (ended || !started) return true;
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    ended = true;
    status = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    return true;
  }
};

inline ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, const std::string& outPath,
                                  const std::string& errPath, const std::string& input)
    : state_(new State) {
  using namespace process_windows;
  HANDLE out = InheritedFile(outPath, true);
  HANDLE err = InheritedFile(errPath, true);
  HANDLE in = InheritedFile(input.empty() ? "NUL" : input, false);
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + Argument(Wide(a));
  std::wstring environment = EnvironmentBlock(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  state_->started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                    in != INVALID_HANDLE_VALUE &&
                    CreateProcessW(Wide(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                                   &startup, &state_->process);
  for (HANDLE h : {out, err, in})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

inline ChildProcess::~ChildProcess() {
  Kill();
  if (state_->started) {
    CloseHandle(state_->process.hThread);
    CloseHandle(state_->process.hProcess);
  }
  delete state_;
}

inline bool ChildProcess::started() const { return state_->started; }

inline long ChildProcess::pid() const {
  return state_->started ? static_cast<long>(state_->process.dwProcessId) : -1;
}

inline bool ChildProcess::Wait(long limitMs, int* status) {
  if (!state_->Ended(static_cast<DWORD>(limitMs))) return false;
  *status = state_->status;
  return true;
}

inline bool ChildProcess::Running() { return !state_->Ended(0); }

inline bool ChildProcess::Kill() {
  if (state_->Ended(0)) return false;
  TerminateProcess(state_->process.hProcess, 1);
  state_->Ended(INFINITE);
  state_->status = -1;
  return true;
}

inline std::string ProgramFile(const std::string& name) { return name + ".exe"; }

}  // namespace testing_support
