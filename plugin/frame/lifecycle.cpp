#include "frame/lifecycle.h"

#include <vostra_version.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "abi/codepage.h"
#include "exporter.h"
#include "frame/host_imports.h"
#include "frame/load_checks.h"
#include "frame/module.h"
#include "frame/settings.h"
#include "platform/module_entry.h"
#include "platform/platform.h"
#include "platform/trampolines.h"

// The host's data word 22980, imported from TOVRAN by the ordinary import table.
extern "C" VOSTRA_DATA_IMPORT const std::uint32_t TOVRAN_22980;

extern "C" {
__attribute__((visibility("hidden"))) plugin_abi::Export30009Fn* vostra_hook_30009 = nullptr;
__attribute__((visibility("hidden"))) plugin_abi::Export30010Fn* vostra_hook_30010 = nullptr;
}
VOSTRA_DEFINE_HOOKED_EXPORT(vostra_export_30009, vostra_hook_30009, 0);
// 30010 removes its one argument itself.
VOSTRA_DEFINE_HOOKED_EXPORT_ARGS(vostra_export_30010, vostra_hook_30010, 0xB669FD2E, 4);

namespace plugin {

const std::uint32_t* HostWord = &TOVRAN_22980;

// The host calls the command through its entry: an exception that ends it leaves the module as
// a structured exception.
const ::PluginCommandRecord CommandRecord = {0,
                                             26237,
                                             kDisplayName,
                                             kCommandId,
                                             0,
                                             platform::kEntry<&OnMenuExport>,
                                             {0, 0, 0, 0, 0, 0, 0, 0}};

std::int32_t PluginInitialize(HostNotifyFn* notify, char* nameBuffer) {
  if (!notify) {
    // Shutdown. A host that lacks the function never had the command registered.
    if (HostImportTable[kPos_HostUnregisterCommand - 1])
      HostUnregisterCommand(static_cast<std::int32_t>(CommandRecord.commandId));
    return 0;
  }
  HostNotify = notify;
  if (nameBuffer) std::memcpy(nameBuffer, kDisplayName, sizeof kDisplayName);
  // A host function that could not be bound must never be called: refuse the host, so that
  // it asks for the load report, which names the missing functions.
  if (MissingImportCount != 0) return -1;
  return CheckHostCompatibility();
}

std::int32_t PluginStart(std::int32_t showReport) {
  // Without every host function the module cannot run; only the report is safe to show.
  if (showReport != 0 || MissingImportCount != 0) {
    ShowLoadReport();
    return 0;
  }
  if (*HostWord != kHostWordValue) {
    HostShowError("Wtyczka wymaga nowszego programu (klasa CIdentDokZaznacz)!");
    return 0;
  }
  HostRegisterCommand(&CommandRecord);
  ShowInstallNotice();
  return 0;
}

void ShowInstallNotice() {
  std::int32_t answer = 0;
  std::int16_t status =
      IniAccess(kSettingsFile, kIniRead, kInstallSection, kInstallKey, "%d", &answer);
  if (status != 0)
    answer = 0;
  else if ((answer & 0xFFFF) != 0)
    return;

  char text[1025];
  platform::FormatShort(text, "Zainstalowano wtyczkę do programu:\n%s"_mz, kDisplayName);
  HostRunDialogById(kInstallNoticeDialog, &answer, 0, text);
  IniWrite(kSettingsFile, kInstallSection, kInstallKey, "%d",
           static_cast<int>(static_cast<std::int16_t>(answer & 0xFFFF)));
}

namespace {

// The string tables of the version record, as the Windows build's resource holds them
// (plugin/frame/windows/version.rc): both hold the same texts but the release date.
constexpr std::array<plugin_abi::VersionString, 7> VersionStrings(const char* releaseDate) {
  return {{{"FileVersion", VOSTRA_MODULE_VERSION_TEXT},
           {"ProductVersion", VOSTRA_PRODUCT_VERSION_TEXT},
           {"FileDescription", "ExportZantoriaV3Towary"},
           {"InternalName", "ExportZantoriaV3Towary"},
           {"OriginalFilename", "ExportZantoriaV3Towary"},
           {"ProductName", VOSTRA_PRODUCT_NAME},
           {"CompileDate", releaseDate}}};
}
constexpr auto kPolishStrings = VersionStrings(VOSTRA_RELEASE_DATE_PL);
constexpr auto kEnglishStrings = VersionStrings(VOSTRA_RELEASE_DATE_EN);
constexpr plugin_abi::VersionTable kVersionTables[] = {
    {0x0415, 1200, kPolishStrings.size(), kPolishStrings.data()},
    {0x0409, 1252, kEnglishStrings.size(), kEnglishStrings.data()},
};

}  // namespace

const plugin_abi::VersionInfo ModuleVersion = {
    {VOSTRA_MODULE_VERSION_NUMBERS}, {VOSTRA_PRODUCT_VERSION_NUMBERS}, 2, kVersionTables};

namespace {

// The module's export directory: the four functions, and this platform's two data items.
const platform::ExportEntry kModuleExports[] = {
    {plugin_abi::kOrdinalInitialize, reinterpret_cast<void*>(&PluginInitialize)},
    {plugin_abi::kOrdinalStart, reinterpret_cast<void*>(&PluginStart)},
    {plugin_abi::kOrdinalExport30009, reinterpret_cast<void*>(&vostra_export_30009)},
    {plugin_abi::kOrdinalExport30010, reinterpret_cast<void*>(&vostra_export_30010)},
    {plugin_abi::kOrdinalMissingFeatures, &MissingFeatures},
    {plugin_abi::kOrdinalVersionInfo, const_cast<plugin_abi::VersionInfo*>(&ModuleVersion)},
};

}  // namespace
}  // namespace plugin

VOSTRA_PLUGIN_EXPORT_DIRECTORY(plugin::kModuleExports);
