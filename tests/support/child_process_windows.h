// RunProcess on Windows (see child_process.h): the child is a Windows process started with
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

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& scratch,
                                const std::string& input, int seconds) {
  using namespace process_windows;
  ProcessResult result;
  const std::string outPath = scratch + "/stdout";
  const std::string errPath = scratch + "/stderr";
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
  PROCESS_INFORMATION process{};
  const bool started =
      out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE &&
      CreateProcessW(Wide(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
  for (HANDLE h : {out, err, in})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (started) {
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000) ==
            WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code))
      result.status = static_cast<int>(code);
    else if (TerminateProcess(process.hProcess, 1))
      WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.out = TestHost::ReadFile(outPath);
  result.err = TestHost::ReadFile(errPath);
  return result;
}

inline std::string ProgramFile(const std::string& name) { return name + ".exe"; }

}  // namespace testing_support
