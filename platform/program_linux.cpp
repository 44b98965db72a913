// Linux implementation of platform/program.h: argv and the streams are UTF-8 already.
#include "platform/program.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareStandardStreams() {}

}  // namespace platform
