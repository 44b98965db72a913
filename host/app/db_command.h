// The program's "db" commands: sample [--invoices N] [--seed S], import FILE|-,
// import-ksef [--adopt-firm] [--ksef-number N] [--schema DIR] PATH..., dump.
#pragma once

#include <string>
#include <vector>

#include "core/host.h"

namespace host::app {
// Messages go to standard error in UTF-8; the result is the exit status (0 = done).
int RunDbCommand(Host& host, const std::vector<std::string>& args);
}  // namespace host::app
