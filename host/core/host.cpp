/*
 * Holds the one process-wide Host pointer shared by Current and SetCurrent.
 */
#include "core/host.h"

namespace host {

namespace {
Host* g_current = nullptr;
}

Host* Current() { return g_current; }
void SetCurrent(Host* host) { g_current = host; }

}  // namespace host
