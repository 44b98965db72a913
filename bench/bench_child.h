// What the benchmarks that time the programs themselves share: a program run to its exit, with
// its wall time, its processor time and its peak resident memory, as they print them side by
// side, and a scratch folder of their own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Child {
  double seconds = -1;     // wall; -1: could not run
  double cpuSeconds = -1;  // user and system time of the process
  long peakKb = 0;
  int status = -1;
};

struct Redirect {
  std::string out = "/dev/null";  // standard output
  std::string err = "/dev/null";  // standard error
  std::string cwd;                // empty: the benchmark's own
};

// Runs argv (looked up on the PATH) with its standard streams redirected; times it to its exit.
inline Child RunTimed(const std::vector<std::string>& argv, const Redirect& to = {}) {
  Child c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, to.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, to.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!to.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, to.cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return c;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return c;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  c.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  c.peakKb = usage.ru_maxrss;
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return c;
}

// A folder of its own under /tmp for one benchmark run, removed with everything in it when the
// run ends; `ok()` is false when none could be made.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/vostra-bench-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
