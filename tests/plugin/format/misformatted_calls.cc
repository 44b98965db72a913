// Calls whose arguments do not fit their formats, compiled by the test
// FormatChecks.ReachEveryPrintfLikeCall, which wants one -Wformat warning for each of the
// calls marked below. Not part of any program.
#include <cstdarg>

#include "frame/host_imports.h"
#include "frame/settings.h"
#include "platform/platform.h"
#include "run/run_steps.h"

namespace plugin {

constexpr const char* kBlock = "a =%s\nb =%d\n";

void MisformattedCalls(HostFile* file, va_list args) {
  HostFilePrintf(file, kBlock, 1, "x");                         // 2 warnings
  HostMessageBoxF(0, "Uwaga", "%d dokumentów", 1, 0, "pięć");   // 1
  HostMessageBoxV(0, "Uwaga", "%q", 1, args);                   // 1
  IniWrite(kSettingsFile, "Sekcja", "Klucz", "%d,%d", 1, 2.5);  // 1
  ShowMessageF("Uwaga", "%s", 1, 7);                            // 1
  char text[1025];
  platform::FormatShort(text, "%ld", 1);  // 1
}

}  // namespace plugin

// The host's own declarations carry the same check.
int HostSide(HostFile* file) { return ::HostFilePrintf(file, "%f", 1); }  // 1
