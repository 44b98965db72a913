// Runs a program in a process of its own and collects what it wrote, for the tests that use
// the program as a user does. On Linux the child is forked and executed; on Windows (the test
// programs run under Wine there) it is started with CreateProcessW as a Windows process, with
// its arguments and environment in UTF-16 (child_process_windows.h).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not end normally within its time
  std::string out;
  std::string err;
};

// A program started in a process of its own: argv in UTF-8 (argv[0] is the program's path),
// extra environment variables ("NAME=value"), standard output and error into the files named,
// standard input from the file `input` or from nothing when it is empty. A process still
// running when its owner goes is killed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outPath, const std::string& errPath,
               const std::string& input = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  long pid() const;  // the system's process id

  // Waits at most `limitMs` for the end. True when the process has ended: *status is its exit
  // status, or -1 when it did not exit normally (it was killed, or never started). False when
  // it still runs.
  bool Wait(long limitMs, int* status);
  bool Running();
  // Kills the process (kill -9; TerminateProcess) and waits for its end; true when it was
  // still running.
  bool Kill();

 private:
  struct State;
  State* state_;
};

// Runs argv as ChildProcess does, with standard output and error collected through files in
// `scratch`, and waits for its end; a process that has not ended after `seconds` is killed.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& scratch,
                                const std::string& input = "", int seconds = 120);

// The file name of a program of the build: "vostra" on Linux, "vostra.exe" on Windows.
inline std::string ProgramFile(const std::string& name);

}  // namespace testing_support

#ifdef _WIN32
#include "child_process_windows.h"
#else
#include "child_process_linux.h"
#endif
#include "test_host.h"

namespace testing_support {

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& scratch,
                                const std::string& input, int seconds) {
  ProcessResult result;
  const std::string outPath = scratch + "/stdout";
  const std::string errPath = scratch + "/stderr";
  {
    ChildProcess child(argv, env, outPath, errPath, input);
    if (!child.Wait(seconds * 1000L, &result.status)) {
      child.Kill();
      result.status = -1;
    }
  }
  result.out = TestHost::ReadFile(outPath);
  result.err = TestHost::ReadFile(errPath);
  return result;
}

}  // namespace testing_support
