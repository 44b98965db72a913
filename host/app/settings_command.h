// "vostra settings": the values of the export module's settings file "WtyczkiG.ini" in the
// settings folder, read and written in the terminal's code set (platform/terminal.h). The file
// stays in the Mazovia code page that the host's modules read; the command converts every value
// both ways, so that nobody has to write Mazovia bytes by hand, and refuses a value that Mazovia
// cannot carry. A set rewrites the file whole (services/ini.h) and only a file it could read.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace host::app {

// args after "settings": "list [SECTION]", "get SECTION KEY" or "set SECTION KEY VALUE".
// Values go to standard output, failures to standard error (told there already): kUsage for a
// wrong command line, kNotFound for no such file, section or key, kInvalid for a value or name
// that cannot be taken, kCorrupt for a file that is no settings file, kIoError for a write that
// failed, also one to standard output.
Status RunSettingsCommand(const std::string& configDir, const std::vector<std::string>& args);

}  // namespace host::app
