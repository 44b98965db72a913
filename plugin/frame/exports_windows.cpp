// The two exports of the Windows module that remove their own arguments: 30001 and 30008
// (plugin.def names them). They are entries (platform/module_entry.h) that pass the call to
// PluginInitialize and PluginStart.
#include "abi/calls.h"
#include "frame/lifecycle.h"
#include "platform/module_entry.h"

extern "C" std::int32_t VOSTRA_STDCALL vostra_export_30001(HostNotifyFn* notify, char* nameBuffer) {
  return platform::RunEntry<std::int32_t>(
      VOSTRA_ENTRY_FRAME(), [&] { return plugin::PluginInitialize(notify, nameBuffer); });
}

extern "C" std::int32_t VOSTRA_STDCALL vostra_export_30008(std::int32_t showReport) {
  return platform::RunEntry<std::int32_t>(VOSTRA_ENTRY_FRAME(),
                                          [&] { return plugin::PluginStart(showReport); });
}
