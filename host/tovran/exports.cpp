// The export directory of TOVRAN: every host function under its ordinal, the notification
// function (30006) and the data word 22980.
//
// This file is compiled once per build of TOVRAN. The real host uses the defaults; test builds
// of the host set TOVRAN_OMIT (ordinals left out), TOVRAN_HOST_WORD, TOVRAN_INTERFACE_VERSION,
// TOVRAN_REJECT_TEXT, TOVRAN_RESIZED_TABLE / TOVRAN_RESIZED_SIZE, TOVRAN_MISSING_TABLE and
// TOVRAN_MISSING_FEATURES, so that a plug-in meets each kind of host it may refuse.
#include <cstdarg>
#include <cstdint>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "core/host.h"
#include "platform/module_entry.h"
#include "platform/platform.h"
#include "services/services.h"

#ifndef TOVRAN_HOST_WORD
#define TOVRAN_HOST_WORD kHostWordValue
#endif
#ifndef TOVRAN_INTERFACE_VERSION
#define TOVRAN_INTERFACE_VERSION kInterfaceVersion
#endif
// The rejection text is given in UTF-8; the host hands it over in Mazovia.
#ifdef TOVRAN_REJECT_TEXT
#define TOVRAN_REJECT TOVRAN_REJECT_TEXT ""_mz
#else
#define TOVRAN_REJECT nullptr
#endif
#ifndef TOVRAN_RESIZED_TABLE
#define TOVRAN_RESIZED_TABLE 0
#define TOVRAN_RESIZED_SIZE 0
#endif
#ifndef TOVRAN_MISSING_TABLE
#define TOVRAN_MISSING_TABLE 0
#endif
#ifndef TOVRAN_MISSING_FEATURES
#define TOVRAN_MISSING_FEATURES 0
#endif
#ifndef TOVRAN_OMIT
#define TOVRAN_OMIT 0
#endif

// The data word that tells a plug-in whether the host is new enough (its ordinary import).
extern "C" __attribute__((visibility("default"))) const std::uint32_t TOVRAN_22980 =
    TOVRAN_HOST_WORD;

// The notification function (export 30006); defined by the plug-in manager.
extern "C" HostNotifyFn HostNotify;

namespace host {
const TovranVariant kTovranVariant = {TOVRAN_INTERFACE_VERSION, TOVRAN_REJECT,
                                      TOVRAN_RESIZED_TABLE,     TOVRAN_RESIZED_SIZE,
                                      TOVRAN_MISSING_TABLE,     TOVRAN_MISSING_FEATURES};
}

namespace {

constexpr std::uint32_t kOmitted[] = {TOVRAN_OMIT};

constexpr bool Omitted(std::uint32_t ordinal) {
  for (std::uint32_t o : kOmitted)
    if (o == ordinal) return true;
  return false;
}

#define VOSTRA_EXPORT_ENTRY(pos, ord, Name, Ret, Params) \
  {ord, Omitted(ord) ? nullptr : reinterpret_cast<void*>(&Name)},
const platform::ExportEntry kExports[] = {
    VOSTRA_HOST_IMPORTS(VOSTRA_EXPORT_ENTRY){
        kOrdinalNotify, Omitted(kOrdinalNotify) ? nullptr : reinterpret_cast<void*>(&HostNotify)},
    {kOrdinalHostWord, const_cast<std::uint32_t*>(&TOVRAN_22980)},
};
#undef VOSTRA_EXPORT_ENTRY

}  // namespace

VOSTRA_EXPORT_DIRECTORY(kExports);

#if defined(_WIN32)
// On Windows the ordinals lead to the entries of the functions (platform/module_entry.h), so
// that a structured exception leaves TOVRAN as a Windows exception: TOVRAN.def exports
// "Name = vostra_entry_Name" under each ordinal. Each vostra_entry_Name jumps through its row
// of vostra_tovran_entries, which leaves the call as the caller made it.
namespace {

// The two variadic host functions, whose values an entry cannot pass on as they came.
int FilePrintfEntry(HostFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = platform::RunEntry<int>(
      VOSTRA_ENTRY_FRAME(), [&] { return host::services::FilePrintV(file, format, args); });
  va_end(args);
  return count;
}

int MessageBoxFEntry(int id, const char* title, const char* format, int flags, int extra, ...) {
  va_list args;
  va_start(args, extra);
  const int result = platform::RunEntry<int>(
      VOSTRA_ENTRY_FRAME(), [&] { return HostMessageBoxV(id, title, format, flags, args); });
  va_end(args);
  return result;
}

template <auto F>
struct TovranEntry {
  static constexpr auto kCall = platform::kEntry<F>;
};
template <>
struct TovranEntry<&HostFilePrintf> {
  static constexpr auto kCall = &FilePrintfEntry;
};
template <>
struct TovranEntry<&HostMessageBoxF> {
  static constexpr auto kCall = &MessageBoxFEntry;
};

}  // namespace

#define VOSTRA_ENTRY_ROW(pos, ord, Name, Ret, Params) \
  reinterpret_cast<void*>(TovranEntry<&Name>::kCall),
extern "C" void* const vostra_tovran_entries[kHostImportCount + 1];
void* const vostra_tovran_entries[kHostImportCount + 1] = {
    VOSTRA_HOST_IMPORTS(VOSTRA_ENTRY_ROW) reinterpret_cast<void*>(TovranEntry<&HostNotify>::kCall),
};
#undef VOSTRA_ENTRY_ROW

#define VOSTRA_ENTRY_STUB(Name, row) \
  __asm__(                           \
      ".text\n"                      \
      ".p2align 4\n"                 \
      ".globl _vostra_entry_" #Name  \
      "\n"                           \
      "_vostra_entry_" #Name         \
      ":\n"                          \
      "  jmp *(_vostra_tovran_entries + 4 * (" #row "))\n");
#define VOSTRA_ENTRY_STUB_OF(pos, ord, Name, Ret, Params) VOSTRA_ENTRY_STUB(Name, pos - 1)
VOSTRA_HOST_IMPORTS(VOSTRA_ENTRY_STUB_OF)
VOSTRA_ENTRY_STUB(HostNotify, 135)
#undef VOSTRA_ENTRY_STUB_OF
#undef VOSTRA_ENTRY_STUB
static_assert(kHostImportCount == 135, "the row of HostNotify in the stubs above");
#endif
