// Entry of the program vostra: parses the command line, builds the host and runs the command.
#pragma once

#include <string>
#include <vector>

namespace host::app {
// `args` are the arguments after the program's name, in UTF-8. Returns the process exit status
// (0 when the command ran to its end).
int Main(const std::vector<std::string>& args);
}  // namespace host::app
