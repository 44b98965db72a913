// The command line of vostra: global options (before or after the command) and the command
// with its own arguments. Pure: the environment comes in through a lookup function, so tests
// can give their own. A line it does not take is a kUsage status with a Polish text for a
// person (UTF-8).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/status.h"

namespace host::app {

struct CommandLine {
  HostOptions options;
  std::vector<std::string> command;  // the command and its arguments ("db", "sample", ...)
  bool help = false;                 // --help / -h: then nothing else counts
  bool version = false;              // --version: then nothing else counts (after help)
};

// Returns the value of an environment variable, or null.
using EnvLookup = std::function<const char*(const char*)>;

// Parses argv[1..]. `currentDir` is the default export folder. Options that only a command
// knows (db sample --invoices N) stay with the command's arguments; an unknown option before
// the command, or after a command other than "db", is refused, unless help or the version was
// asked for before it.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, const EnvLookup& env,
                                     const std::string& currentDir);

// "YYYY-MM-DD" of a real calendar day to "YYYYMMDD"; empty when it is not one.
std::string ParseIsoDate(const std::string& text);

// The usage text (Polish, UTF-8).
const char* UsageText();

// What --version prints: the product and its version, as the build states them.
const char* VersionText();

}  // namespace host::app
