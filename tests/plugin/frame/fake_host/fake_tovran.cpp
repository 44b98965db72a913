/*
 * Stands in for the host library in the frame's tests. Each of its five C functions overwrites one
 * shared FakeCall record with its ordinal and arguments, then returns a fixed or computed answer.
 * Tests read that record through FakeLastCall. kExports maps ordinals to those functions and to
 * the data word TOVRAN_22980. VOSTRA_EXPORT_DIRECTORY registers it, so that lookups by ordinal
 * find them. FakeRaiseOnNextMessage arms a one-shot structured exception in the message function.
 */
#include "fake_tovran.h"

#include <cstdarg>
#include <cstdio>

#include "abi/host_services.h"
#include "platform/module_entry.h"
#include "platform/platform.h"

namespace {

FakeCall g_last;
std::uint32_t g_raiseOnNextMessage = 0;

// Output longer than 511 bytes is cut.
std::string Format(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

// The host functions of the stand-in, with C names so that a Windows .def can export them.
extern "C" {

// An entry, as the host's functions are: a structured exception it raises leaves it as one.
int FakeMessageBoxF(int id, const char* title, const char* format, int flags, int extra, ...) {
  // The code is cleared before raising, so only one call raises and the next one records normally.
  if (std::uint32_t code = g_raiseOnNextMessage) {
    g_raiseOnNextMessage = 0;
    // Raising inside RunEntry makes the exception leave as one from a host entry; g_last stays
    // untouched.
    return platform::RunEntry<int>(VOSTRA_ENTRY_FRAME(),
                                   [&]() -> int { platform::RaiseException(code, 0, 0, nullptr); });
  }
  g_last = FakeCall{};
  g_last.ordinal = 35802;
  g_last.ints[0] = id;
  g_last.ints[1] = flags;
  g_last.ints[2] = extra;
  va_list args;
  va_start(args, extra);
  g_last.text = std::string(title) + "|" + Format(format, args);
  va_end(args);
  return 7;
}

double FakeVatConvert(int kind, int vatCode, double value) {
  g_last = FakeCall{};
  g_last.ordinal = 52289;
  g_last.ints[0] = kind;
  g_last.ints[1] = vatCode;
  g_last.reals[0] = value;
  return value * 1.23;
}

std::int16_t FakeIniAccess(const char* file, int mode, const char* section, const char* key,
                           const char* format, va_list args) {
  g_last = FakeCall{};
  g_last.ordinal = 41399;
  g_last.ints[0] = mode;
  g_last.text = std::string(file) + "|" + section + "|" + key + "|" + Format(format, args);
  return -3;
}

int FakeFilePrintf(HostFile* file, const char* format, ...) {
  g_last = FakeCall{};
  g_last.ordinal = 52541;
  g_last.ints[0] = reinterpret_cast<std::intptr_t>(file);
  va_list args;
  va_start(args, format);
  g_last.text = Format(format, args);
  va_end(args);
  // Returns the byte length of the formatted text.
  return static_cast<int>(g_last.text.size());
}

std::int32_t FakeRoundToLong(double value, int step) {
  g_last = FakeCall{};
  g_last.ordinal = 52178;
  g_last.ints[0] = step;
  g_last.reals[0] = value;
  // Converts to an integer toward zero, then rounds down to a multiple of step, so 1234.0 with
  // step 100 gives 1200.
  return static_cast<std::int32_t>(value) / step * step;
}

}  // extern "C"

extern "C" __attribute__((visibility("default"))) const std::uint32_t TOVRAN_22980 = 256;

extern "C" __attribute__((visibility("default"))) FakeCall* FakeLastCall() { return &g_last; }

extern "C" __attribute__((visibility("default"))) void FakeRaiseOnNextMessage(std::uint32_t code) {
  g_raiseOnNextMessage = code;
}

namespace {
const platform::ExportEntry kExports[] = {
    {35802, reinterpret_cast<void*>(&FakeMessageBoxF)},
    {52289, reinterpret_cast<void*>(&FakeVatConvert)},
    {41399, reinterpret_cast<void*>(&FakeIniAccess)},
    {52541, reinterpret_cast<void*>(&FakeFilePrintf)},
    {52178, reinterpret_cast<void*>(&FakeRoundToLong)},
    {22980, const_cast<std::uint32_t*>(&TOVRAN_22980)},
};
}  // namespace

VOSTRA_EXPORT_DIRECTORY(kExports);
