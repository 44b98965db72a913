// ChildProcess on Linux: fork and exec (see child_process.h).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "child_process.h"

namespace testing_support {

// Keeps the child's pid and, once reaped, its status; `reaped` makes every later call answer from
// memory instead of calling waitpid again on a pid the system may have reused.
struct ChildProcess::State {
  pid_t pid = -1;
  bool reaped = false;
  int status = -1;

  // True when the child has ended (reaped now or before).
  bool Reap(bool block) {
    if (reaped) return true;
    int raw = 0;
    pid_t got = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    // With WNOHANG, waitpid returns 0 while the child still runs, and -1 on error; both count as
    // not ended.
    if (got != pid) return false;
    reaped = true;
    // A child ended by a signal, such as the SIGKILL of Kill, gets -1.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
  }
};

inline ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, const std::string& outPath,
                                  const std::string& errPath, const std::string& input)
    : state_(new State) {
  state_->pid = ::fork();
  if (state_->pid == 0) {
    std::FILE* out = std::freopen(outPath.c_str(), "wb", stdout);
    std::FILE* err = std::freopen(errPath.c_str(), "wb", stderr);
    std::FILE* in = std::freopen(input.empty() ? "/dev/null" : input.c_str(), "rb", stdin);
    // 126 tells a failed redirection apart from a failed exec (127).
    if (!out || !err || !in) _exit(126);
    // As from a terminal: a test run in the background (which ignores Ctrl+C) still sends its
    // children breaks that act.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    // putenv keeps the pointer itself; the strings of `env` stay alive in the child until execv
    // replaces it.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a path.
    execv(args[0], args.data());
    _exit(127);
  }
  // When fork fails, marking the child reaped makes Wait report -1 at once and keeps Kill from
  // calling kill with pid -1, which would signal every process it may.
  if (state_->pid < 0) state_->reaped = true;
}

inline ChildProcess::~ChildProcess() {
  Kill();
  delete state_;
}

inline bool ChildProcess::started() const { return state_->pid > 0; }

inline long ChildProcess::pid() const { return static_cast<long>(state_->pid); }

inline bool ChildProcess::Wait(long limitMs, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Polls every 2 ms so that the limit holds.
  while (!state_->Reap(false)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  *status = state_->status;
  return true;
}

inline bool ChildProcess::Running() { return !state_->Reap(false); }

inline bool ChildProcess::Kill() {
  if (state_->Reap(false)) return false;
  ::kill(state_->pid, SIGKILL);
  state_->Reap(true);
  // Forces -1 even if the child exited normally between the check and the signal.
  state_->status = -1;
  return true;
}

inline std::string ProgramFile(const std::string& name) { return name; }

}  // namespace testing_support
