// RunProcess on Linux: fork and exec (see child_process.h).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "child_process.h"
#include "test_host.h"

namespace testing_support {

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& scratch,
                                const std::string& input, int seconds) {
  ProcessResult result;
  const std::string outPath = scratch + "/stdout";
  const std::string errPath = scratch + "/stderr";
  pid_t child = fork();
  if (child == 0) {
    std::FILE* out = std::freopen(outPath.c_str(), "wb", stdout);
    std::FILE* err = std::freopen(errPath.c_str(), "wb", stderr);
    std::FILE* in = std::freopen(input.empty() ? "/dev/null" : input.c_str(), "rb", stdin);
    if (!out || !err || !in) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else if (done == child && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
  }
  result.out = TestHost::ReadFile(outPath);
  result.err = TestHost::ReadFile(errPath);
  return result;
}

inline std::string ProgramFile(const std::string& name) { return name; }

}  // namespace testing_support
