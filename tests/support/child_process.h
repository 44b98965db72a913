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

// Runs argv (UTF-8; argv[0] is the program's path) with extra environment variables
// ("NAME=value") and standard output and error collected through files in `scratch`. Standard
// input is the file `input`, or nothing when it is empty. A process that has not ended after
// `seconds` is killed.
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
