// For the Windows test programs, which run under Wine: the Linux tools that the tests use
// (unzip, python3's SMTP server) are started as Linux programs.
//
// Wine starts a Linux program for CreateProcess but neither connects its output to the caller
// nor reports its exit status, so RunUnix lets /bin/sh write both into files and waits for the
// status file. popen/pclose over it give the tests what they have on Linux: the output of a
// shell command line and its exit status (as waitpid reports it, so WEXITSTATUS applies).
// Paths "Z:\..." of Wine's root drive become Linux paths on the way.
#pragma once

#include "platform/posix_windows.h"  // <windows.h> as the host's files take it

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#define WIFEXITED(status) (((status)&0x7f) == 0)
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)

namespace wine_unix {

inline std::string LinuxPaths(std::string text) {
  for (std::size_t at = 0; (at = text.find("Z:", at)) != std::string::npos;) {
    if (at + 2 < text.size() && (text[at + 2] == '\\' || text[at + 2] == '/')) {
      text.erase(at, 2);
      for (std::size_t i = at; i < text.size() && text[i] != ' ' && text[i] != '\''; ++i)
        if (text[i] == '\\') text[i] = '/';
    } else {
      at += 2;
    }
  }
  return text;
}

inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One argument of a Windows command line (which knows double quotes only).
inline std::string WindowsArgument(const std::string& text) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"')
      out.append(2 * slashes + 1, '\\');
    else
      out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  return out + "\"";
}

// Starts `command` (UTF-8) with /bin/sh without waiting for it. The command line goes to the
// system in UTF-16, which Wine hands to the Linux program in UTF-8 (wine-run sets a UTF-8
// locale), so paths with Polish letters arrive as they were written.
inline bool StartUnix(const std::string& command) {
  const std::string line = "/bin/sh -c " + WindowsArgument(LinuxPaths(command));
  int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), n);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Runs `command` with /bin/sh, standard output and error into `output` (a Linux path); returns
// its exit status, or -1 when it did not end within a minute.
inline int RunUnix(const std::string& command, const std::string& output) {
  static int counter = 0;
  const std::string status = output + ".status" + std::to_string(++counter);
  std::remove(status.c_str());
  if (!StartUnix("(" + command + ") >" + Quote(output) + " 2>&1; echo $? >" + Quote(status) +
                 ".tmp && mv " + Quote(status) + ".tmp " + Quote(status)))
    return -1;
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(status);
    int code = 0;
    if (in >> code) {
      in.close();
      std::remove(status.c_str());
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

struct Pipe {
  std::FILE* file;
  int status;
  std::string path;
};

inline Pipe*& LastPipe() {
  static Pipe* pipe = nullptr;
  return pipe;
}

inline std::FILE* Popen(const char* command, const char* /*mode*/) {
  static int counter = 0;
  // /tmp is the same folder for both sides (Wine's drive Z: is the Linux root).
  auto* pipe = new Pipe{nullptr, 0,
                        "/tmp/vostra-popen-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(++counter) + ".txt"};
  const int code = RunUnix(command, pipe->path);
  pipe->status = code < 0 ? 0x7f00 : (code & 0xff) << 8;
  pipe->file = std::fopen(pipe->path.c_str(), "rb");
  if (!pipe->file) {
    delete pipe;
    return nullptr;
  }
  LastPipe() = pipe;
  return pipe->file;
}

inline int Pclose(std::FILE* file) {
  Pipe* pipe = LastPipe();
  std::fclose(file);
  if (!pipe || pipe->file != file) return -1;
  const int status = pipe->status;
  std::remove(pipe->path.c_str());
  delete pipe;
  LastPipe() = nullptr;
  return status;
}

}  // namespace wine_unix

inline std::FILE* wine_unix_popen(const char* command, const char* mode) {
  return wine_unix::Popen(command, mode);
}
inline int wine_unix_pclose(std::FILE* file) { return wine_unix::Pclose(file); }
#undef popen
#undef pclose
#define popen wine_unix_popen
#define pclose wine_unix_pclose
