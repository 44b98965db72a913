// The main window: the menu of the plug-ins' commands; Enter runs one, Esc or q leaves.
#pragma once

#include "core/host.h"
#include "core/status.h"

namespace host::app {
// Fine when the user left it; kUsage when there is neither a terminal nor a key script.
Status RunMainWindow(Host& host);
}  // namespace host::app
