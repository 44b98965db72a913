// The program's "db" commands: sample [--invoices N] [--seed S], import FILE|-,
// import-ksef [--adopt-firm] [--ksef-number N] [--schema DIR] PATH..., dump.
#pragma once

#include <string>
#include <vector>

#include "core/host.h"
#include "core/status.h"

namespace host::app {
// Messages go to standard error in UTF-8 (a failure's also in the status); the status's code
// gives the exit status (ExitStatus): fine, kUsage for a command line it does not understand,
// a failure when refused.
Status RunDbCommand(Host& host, const std::vector<std::string>& args);
}  // namespace host::app
