// "vostra check FILE": reads a finished export file back as the accounting import would and
// tells, with line numbers, what is wrong with its structure and its sums (the reader:
// services/export_check.h). Needs no database, settings or plug-in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"

namespace host::app {

// The verdict of a check.
inline constexpr int kCheckSound = 0;       // no error (warnings allowed)
inline constexpr int kCheckErrors = 1;      // the file has errors
inline constexpr int kCheckUnreadable = 2;  // the file cannot be read

// The report of one file, line by line as it is found (UTF-8): at most `maxFindings`
// findings, a line that says how many more there were, then the summary with the verdict.
// Returns the verdict; for an unreadable file kCheckUnreadable, with *unreadable saying why (a
// read that fails halfway may follow findings).
// Findings name the file by `name` (the path as the system writes it when null).
int CheckFileReport(const std::string& pathUtf8,
                    const std::function<void(const std::string&)>& line, std::string* unreadable,
                    std::size_t maxFindings = 1000, const std::string* name = nullptr);

// The command: the report on standard output, a wrong command line or an unreadable file on
// standard error (told there already). Fine for a sound file, kFailed for a file with errors,
// kUnreadable for one that cannot be read, kUsage for a wrong command line; the exit statuses
// 0, 1, 2 and 2 that the README lists.
Status RunCheckCommand(const std::vector<std::string>& args);

}  // namespace host::app
