// The main window: the menu of the plug-ins' commands; Enter runs one, Esc or q leaves.
#pragma once

#include "core/host.h"

namespace host::app {
// Returns the exit status (0; 2 when there is neither a terminal nor a key script).
int RunMainWindow(Host& host);
}  // namespace host::app
