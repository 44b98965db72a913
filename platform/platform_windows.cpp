// Windows (32-bit) implementation of the platform seam.
//
// Structured exceptions: every module that links this file (TOVRAN.dll, a plug-in, vostra.exe,
// a test program) installs a vectored exception handler of its own while it is loaded. The
// handler turns three kinds of exceptions into this module's C++ exception SE_Exception:
//   - a processor fault (access violation, division by zero, ...) at an instruction of this
//     module: the faulting thread is resumed in ThrowPending as if the faulting instruction had
//     called it, so the exception unwinds through the frames of the fault with their cleanups
//     (the build compiles with -fnon-call-exceptions and asynchronous unwind tables);
//   - the exception that RaiseException below raised for real (the debugger and every vectored
//     handler see it first): execution continues after the raise, which then throws;
//   - a structured exception that crosses from an entry of another module (module_entry.h)
//     into a call of this module: the thread is resumed in ThrowPending as if the call had
//     called it, with the registers the call left.
// Anything else (a breakpoint, a debugger's trace text, another module's faults, a crossing
// into another module's call) is left to the handlers after this one.
#include "platform/platform.h"
#include "platform/module_entry.h"
#include "platform/utf16_windows.h"

#include <fcntl.h>
#include <stdlib.h>
#include <windows.h>
// Names of the seam that <windows.h> would otherwise turn into its own.
#undef OutputDebugString

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "abi/plugin_exports.h"

namespace platform {

SE_Exception::~SE_Exception() = default;

namespace {

using utf16::Utf8;
using utf16::Wide;

HMODULE ThisModule() {
  static const char anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      &anchor, &module);
  return module;
}

}  // namespace

ModuleHandle FindLoadedModule(const char* baseName) {
  return reinterpret_cast<ModuleHandle>(GetModuleHandleA(baseName));
}

ModuleHandle LoadModule(const char* path, char* error, std::size_t errorSize) {
  // No message box from the system when a module or one of its imports is missing.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  DWORD why = GetLastError();
  SetErrorMode(previous);
  if (!module && error && errorSize) {
    wchar_t text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             why, 0, text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' '))
      text[--n] = 0;
    std::snprintf(error, errorSize, "%s (%lu)", n ? Utf8(text).c_str() : "?",
                  static_cast<unsigned long>(why));
  }
  return reinterpret_cast<ModuleHandle>(module);
}

namespace {
std::atomic<unsigned> unloads{0};
}  // namespace

void UnloadModule(ModuleHandle module) {
  if (!module) return;
  unloads.fetch_add(1, std::memory_order_relaxed);
  FreeLibrary(static_cast<HMODULE>(module));
}

unsigned ModuleUnloadCount() { return unloads.load(std::memory_order_relaxed); }

bool IsModuleConstant(const void* address, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  if (size == 0 || begin + size < begin) return false;
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(address, &region, sizeof region) != sizeof region) return false;
  // Pages of an image that are mapped read-only as a whole (a section such as .rdata).
  const DWORD readOnly = PAGE_READONLY | PAGE_EXECUTE | PAGE_EXECUTE_READ;
  const auto regionBegin = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
  return region.State == MEM_COMMIT && region.Type == MEM_IMAGE &&
         (region.Protect & ~readOnly) == 0 && (region.Protect & readOnly) != 0 &&
         begin + size <= regionBegin + region.RegionSize;
}

void* LookupOrdinal(ModuleHandle module, std::uint32_t ordinal) {
  if (!module || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
}

namespace {

// The section ".vfeat" of a loaded module: its address, or null.
void* FeatureSection(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, ".vfeat\0\0", 8) == 0 &&
        section->Misc.VirtualSize >= sizeof(std::uint32_t))
      return base + section->VirtualAddress;
  }
  return nullptr;
}

// The version record of a module, made from its version resource.
struct VersionRecord {
  std::vector<std::string> texts;
  std::vector<plugin_abi::VersionString> strings[2];
  plugin_abi::VersionTable tables[2];
  plugin_abi::VersionInfo info;
};

std::unique_ptr<VersionRecord> ReadVersionResource(HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return nullptr;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return nullptr;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return nullptr;

  auto record = std::make_unique<VersionRecord>();
  const wchar_t* keys[] = {L"FileVersion",  L"ProductVersion",   L"FileDescription",
                           L"InternalName", L"OriginalFilename", L"ProductName",
                           L"CompileDate"};
  const struct {
    std::uint16_t language, codePage;
  } languages[2] = {{0x0415, 1200}, {0x0409, 1252}};
  // Every text first (the vector must not move once pointers into it are taken).
  record->texts.reserve(2 * 2 * (sizeof keys / sizeof keys[0]));
  struct Found {
    int table;
    std::size_t key, value;
  };
  std::vector<Found> found;
  for (int t = 0; t < 2; ++t) {
    for (const wchar_t* key : keys) {
      wchar_t query[96];
      std::swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%04x%04x\\%ls",
                    languages[t].language, languages[t].codePage, key);
      wchar_t* value = nullptr;
      UINT valueSize = 0;
      if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &valueSize) ||
          !value)
        continue;
      record->texts.push_back(Utf8(key));
      record->texts.push_back(Utf8(value));
      found.push_back({t, record->texts.size() - 2, record->texts.size() - 1});
    }
  }
  for (const Found& f : found)
    record->strings[f.table].push_back(
        {record->texts[f.key].c_str(), record->texts[f.value].c_str()});
  for (int t = 0; t < 2; ++t)
    record->tables[t] = {languages[t].language, languages[t].codePage,
                         static_cast<std::uint32_t>(record->strings[t].size()),
                         record->strings[t].data()};
  auto word = [](DWORD w, int high) {
    return static_cast<std::uint16_t>(high ? w >> 16 : w & 0xFFFF);
  };
  record->info = {{word(fixed->dwFileVersionMS, 1), word(fixed->dwFileVersionMS, 0),
                   word(fixed->dwFileVersionLS, 1), word(fixed->dwFileVersionLS, 0)},
                  {word(fixed->dwProductVersionMS, 1), word(fixed->dwProductVersionMS, 0),
                   word(fixed->dwProductVersionLS, 1), word(fixed->dwProductVersionLS, 0)},
                  2,
                  record->tables};
  return record;
}

}  // namespace

void* LookupModuleData(ModuleHandle module, std::uint32_t ordinal) {
  if (!module) return nullptr;
  auto* handle = static_cast<HMODULE>(module);
  if (ordinal == plugin_abi::kOrdinalMissingFeatures) return FeatureSection(handle);
  if (ordinal == plugin_abi::kOrdinalVersionInfo) {
    // Kept by module path: a module loaded again at another address reads the same file.
    static std::map<std::wstring, std::unique_ptr<VersionRecord>> records;
    wchar_t path[MAX_PATH + 1] = {};
    if (GetModuleFileNameW(handle, path, MAX_PATH) == 0) return nullptr;
    auto found = records.find(path);
    if (found == records.end()) found = records.emplace(path, ReadVersionResource(handle)).first;
    return found->second ? &found->second->info : nullptr;
  }
  return nullptr;
}

ModuleHandle ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module))
    return nullptr;
  return reinterpret_cast<ModuleHandle>(module);
}

std::size_t ModulePathOfAddress(const void* address, char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  auto module = static_cast<HMODULE>(ModuleOfAddress(address));
  if (!module) return 0;
  // As the system does, a path longer than the buffer is cut at its end.
  DWORD n = GetModuleFileNameA(module, out, static_cast<DWORD>(size));
  if (n == 0) {
    out[0] = 0;
    return 0;
  }
  if (n >= size) n = static_cast<DWORD>(size - 1);
  out[n] = 0;
  return n;
}

std::size_t ExecutablePath(char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  wchar_t wide[32768];
  DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
  if (n == 0 || n >= sizeof wide / sizeof wide[0]) return 0;
  std::string path = Utf8(wide);
  // A path cut short would name another file: refuse it instead.
  if (path.empty() || path.size() >= size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return path.size();
}

bool IsDebuggerPresent() { return ::IsDebuggerPresent() != FALSE; }

void OutputDebugString(const char* text) { ::OutputDebugStringA(text); }

namespace {
void (*volatile g_onBreak)(int) = nullptr;
volatile LONG g_breakSignal = 0;
bool g_handlerInstalled = false;
constexpr DWORD kCloseGraceMillis = 4000;  // Windows ends the process after 5 s

BOOL WINAPI OnConsoleControl(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const bool hangup =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!interrupt && !hangup) return FALSE;
  void (*handler)(int) = g_onBreak;
  const int signal = interrupt ? kBreakInterrupt : kBreakHangup;
  // The second break (or one without a handler) ends the program as the system does.
  if (!handler || InterlockedCompareExchange(&g_breakSignal, signal, 0) != 0) return FALSE;
  handler(signal);
  // The process ends when this returns: the main thread gets its time to end the command and
  // exit, which ends the process and this thread with it.
  if (hangup) Sleep(kCloseGraceMillis);
  return TRUE;
}
}  // namespace

void SetBreakHandler(void (*onBreak)(int signal)) {
  InterlockedExchange(&g_breakSignal, 0);
  g_onBreak = onBreak;
  if (onBreak && !g_handlerInstalled) {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    g_handlerInstalled = true;
  } else if (!onBreak && g_handlerInstalled) {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_handlerInstalled = false;
  }
}

int BreakSignal() { return static_cast<int>(InterlockedCompareExchange(&g_breakSignal, 0, 0)); }

const char* BreakName(int signal) {
  switch (signal) {
    case kBreakInterrupt:
      return "Ctrl+C";
    case kBreakHangup:
      return "zamknięcie konsoli";
    default:
      return "przerwanie";
  }
}

bool IsAbsolutePath(const char* path) {
  if (!path) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

int RenameReplacing(const char* from, const char* to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    default:
      errno = EIO;
      break;
  }
  return -1;
}

int FormatShortV(char* out, const char* format, va_list args) {
  // The system's formatter: at most 1024 bytes with the terminator. What it answers for a text
  // it had to cut differs between versions; the length written is what counts.
  if (wvsprintfA(out, format, args) < 0) {
    out[0] = 0;
    return 0;
  }
  return static_cast<int>(std::strlen(out));
}

int FormatShort(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatShortV(out, format, args);
  va_end(args);
  return n;
}

// --- Structured exceptions ----------------------------------------------------------------------

namespace {

// The exception being turned into SE_Exception on this thread (one at a time: the translation
// ends before another exception can be raised on the same thread).
struct Pending {
  EXCEPTION_RECORD record;
  void* info;    // the information word of the SE_Exception to throw
  bool raising;  // RaiseException below is raising record.ExceptionCode
};
thread_local Pending t_pending{};

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

// Entered, in place of the faulting instruction or right after a call that an exception
// crossed, as if that instruction had called it.
__attribute__((force_align_arg_pointer, noinline, used)) void ThrowPending() {
  throw SE_Exception(t_pending.record.ExceptionCode, t_pending.info);
}

// A structured exception crossing from an entry into its caller's module. Its parameters:
// the tag, where the call returns, the caller's stack pointer at the call, the caller's EBX,
// ESI, EDI and EBP, and the information word of the exception. The tag spells "VSTX".
constexpr ULONG_PTR kCrossingTag = 0x56535458;
enum CrossingParameter : DWORD {
  kCrossTag,
  kCrossReturn,
  kCrossStack,
  kCrossEbx,
  kCrossEsi,
  kCrossEdi,
  kCrossEbp,
  kCrossInfo,
  kCrossingParameters
};
static_assert(kCrossingParameters <= EXCEPTION_MAXIMUM_PARAMETERS);

// An entry of this module that its exception is leaving, until the crossing stub raises it.
struct Crossing {
  std::uint32_t code;
  void* info;
  std::uintptr_t returnAddress;  // into the caller
  std::uintptr_t callStack;      // the caller's stack pointer at its call (the entry's CFA)
};
thread_local Crossing t_crossing{};

bool IsCrossingIntoThisModule(const EXCEPTION_RECORD& record) {
  return record.NumberParameters == kCrossingParameters &&
         record.ExceptionInformation[kCrossTag] == kCrossingTag &&
         ModuleOfAddress(
             reinterpret_cast<const void*>(record.ExceptionInformation[kCrossReturn])) ==
             reinterpret_cast<ModuleHandle>(ThisModule());
}

LONG CALLBACK TranslateException(EXCEPTION_POINTERS* pointers) {
  EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  CONTEXT* context = pointers->ContextRecord;
  if (t_pending.raising && record->ExceptionCode == t_pending.record.ExceptionCode &&
      !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE)) {
    // Our own RaiseException: it goes on after the raise and throws there.
    t_pending.raising = false;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (IsCrossingIntoThisModule(*record)) {
    const ULONG_PTR* p = record->ExceptionInformation;
    t_pending.record = *record;
    t_pending.record.ExceptionRecord = nullptr;
    t_pending.record.ExceptionAddress = reinterpret_cast<void*>(p[kCrossReturn]);
    t_pending.record.NumberParameters = 0;
    t_pending.info = reinterpret_cast<void*>(p[kCrossInfo]);
    // As if the call instruction had called ThrowPending: its return address on the stack
    // where the call put it, and the registers the caller had at the call.
    context->Esp = p[kCrossStack] - sizeof(DWORD);
    *reinterpret_cast<DWORD*>(context->Esp) = p[kCrossReturn];
    context->Ebx = p[kCrossEbx];
    context->Esi = p[kCrossEsi];
    context->Edi = p[kCrossEdi];
    context->Ebp = p[kCrossEbp];
    context->Eip = reinterpret_cast<DWORD>(&ThrowPending);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (!IsProcessorFault(record->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  if (ModuleOfAddress(record->ExceptionAddress) != reinterpret_cast<ModuleHandle>(ThisModule()))
    return EXCEPTION_CONTINUE_SEARCH;
  t_pending.record = *record;
  t_pending.record.ExceptionRecord = nullptr;
  t_pending.info = &t_pending.record;
  // A call from the faulting instruction: the return address is one past it, so the unwinder
  // finds the faulting function's frame exactly as it was at the fault.
  context->Esp -= sizeof(DWORD);
  *reinterpret_cast<DWORD*>(context->Esp) = context->Eip + 1;
  context->Eip = reinterpret_cast<DWORD>(&ThrowPending);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

}  // namespace platform

// Raises the exception an entry of this module was left by, from the crossing stub: `saved`
// holds the caller's EBX, ESI, EDI and EBP. Returns where the call returns to, for a handler
// that let the exception go on.
extern "C" __attribute__((used, force_align_arg_pointer)) std::uintptr_t vostra_raise_crossing(
    const std::uint32_t* saved) {
  using namespace platform;
  const Crossing crossing = t_crossing;
  ULONG_PTR p[kCrossingParameters] = {};
  p[kCrossTag] = kCrossingTag;
  p[kCrossReturn] = crossing.returnAddress;
  p[kCrossStack] = crossing.callStack;
  p[kCrossEbx] = saved[0];
  p[kCrossEsi] = saved[1];
  p[kCrossEdi] = saved[2];
  p[kCrossEbp] = saved[3];
  p[kCrossInfo] = reinterpret_cast<ULONG_PTR>(crossing.info);
  ::RaiseException(crossing.code, 0, kCrossingParameters, p);
  return crossing.returnAddress;
}

// The crossing stub: an entry left by an exception returns here instead of to its caller, with
// the caller's registers and stack. It raises the exception; when a handler lets it go on, the
// call returns 0 (0.0 from the x87 variant, entered with the entry's 0.0 on the x87 stack).
__asm__(
    ".text\n"
    ".p2align 4\n"
    "_vostra_crossing_stub_x87:\n"
    "  fstp %st(0)\n"
    "  call _vostra_crossing_raise\n"
    "  fldz\n"
    "  jmp *%ecx\n"
    ".p2align 4\n"
    "_vostra_crossing_stub:\n"
    "  call _vostra_crossing_raise\n"
    "  jmp *%ecx\n"
    ".p2align 4\n"
    // Saves the caller's callee-saved registers for the raise and gives back, in ECX, where the
    // call returns, with EAX and EDX 0; the stack is as the stub found it.
    "_vostra_crossing_raise:\n"
    "  pushl %ebp\n"
    "  pushl %edi\n"
    "  pushl %esi\n"
    "  pushl %ebx\n"
    "  pushl %esp\n"
    "  call _vostra_raise_crossing\n"
    "  addl $4, %esp\n"
    "  popl %ebx\n"
    "  popl %esi\n"
    "  popl %edi\n"
    "  popl %ebp\n"
    "  movl %eax, %ecx\n"
    "  xorl %eax, %eax\n"
    "  xorl %edx, %edx\n"
    "  ret\n");
extern "C" char vostra_crossing_stub[], vostra_crossing_stub_x87[];

namespace platform {

void entry_detail::Leave(const SE_Exception& exception, void* entryCfa, bool x87Result) {
  // The entry's return address lies right below its canonical frame address.
  auto* returnSlot =
      reinterpret_cast<std::uintptr_t*>(static_cast<char*>(entryCfa) - sizeof(void*));
  t_crossing = {exception.code(), exception.info(), *returnSlot,
                reinterpret_cast<std::uintptr_t>(entryCfa)};
  *returnSlot =
      reinterpret_cast<std::uintptr_t>(x87Result ? vostra_crossing_stub_x87 : vostra_crossing_stub);
}

}  // namespace platform

// --- This module's frames for its own unwinder ---------------------------------------------------
//
// A module with a C++ runtime of its own (the plug-in) has an unwinder of its own, which finds
// only the frames registered with it. The start-up code of the tool-chain registers a module's
// frames with the runtime DLL libgcc_s when that DLL is already in the process (as it is in our
// host, and in any host built with that tool-chain's shared runtime), and with the module's
// own unwinder only otherwise; in the first case every C++ exception inside the module would
// end the program. So once the start-up code ran, a module whose own unwinder does not find its
// frames asks the DLL where they lie and registers them with its own as well.
namespace {
struct EhBases {
  void* text;
  void* data;
  void* function;
};
}  // namespace
extern "C" {
extern HMODULE hmod_libgcc;  // set by the start-up code when it registered with libgcc_s
const void* _Unwind_Find_FDE(void* pc, EhBases* bases);
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
}

namespace platform {
namespace {

const void* g_ownFrames = nullptr;
void* g_ownFramesObject[16];  // the unwinder's record of them (six words in this version)

// The start of the section of this module that holds `address`.
const void* SectionStartOf(const void* address) {
  auto* base = reinterpret_cast<const unsigned char*>(ThisModule());
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const auto rva = static_cast<std::uintptr_t>(static_cast<const unsigned char*>(address) - base);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
      return base + section->VirtualAddress;
  }
  return nullptr;
}

void RegisterOwnFrames() {
  void* pc = reinterpret_cast<char*>(&RegisterOwnFrames) + 1;
  EhBases bases{};
  if (_Unwind_Find_FDE(pc, &bases) || !hmod_libgcc) return;
  using FindFn = const void*(void*, EhBases*);
  auto* find = reinterpret_cast<FindFn*>(
      reinterpret_cast<void*>(GetProcAddress(hmod_libgcc, "_Unwind_Find_FDE")));
  const void* fde = find ? find(pc, &bases) : nullptr;
  // The section that holds one of the module's frame descriptions holds them all.
  const void* frames = fde ? SectionStartOf(fde) : nullptr;
  if (!frames) return;
  __register_frame_info(frames, g_ownFramesObject);
  g_ownFrames = frames;
}

// Installed while this module is loaded (after the start-up code's registration of frames, and
// before every static initialiser of ours). Every module also makes the C runtime open files
// in binary mode unless a mode says "t", as on Linux, where the code of both sides was written:
// the host writes its own CR LF where a file wants them and reads bytes as they are.
struct Translator {
  Translator() {
    RegisterOwnFrames();
    handle = AddVectoredExceptionHandler(1, TranslateException);
    _fmode = _O_BINARY;
  }
  ~Translator() {
    if (handle) RemoveVectoredExceptionHandler(handle);
    if (g_ownFrames) __deregister_frame_info(g_ownFrames);
  }
  void* handle;
};
__attribute__((init_priority(101))) Translator g_translator;

}  // namespace
}  // namespace platform

extern "C" const int vostra_exception_handler = 1;

namespace platform {

void RaiseException(std::uint32_t code, std::uint32_t flags, std::uint32_t argCount,
                    const std::uintptr_t* args) {
  std::memset(&t_pending.record, 0, sizeof t_pending.record);
  t_pending.record.ExceptionCode = code;
  t_pending.raising = true;
  ULONG_PTR copied[EXCEPTION_MAXIMUM_PARAMETERS] = {};
  if (argCount > EXCEPTION_MAXIMUM_PARAMETERS) argCount = EXCEPTION_MAXIMUM_PARAMETERS;
  for (std::uint32_t i = 0; args && i < argCount; ++i) copied[i] = args[i];
  ::RaiseException(code, flags & ~static_cast<std::uint32_t>(EXCEPTION_NONCONTINUABLE),
                   args ? argCount : 0, args ? copied : nullptr);
  // Execution came back: the handlers let it go on. The operation that raised it ends here.
  t_pending.raising = false;
  t_pending.record.NumberParameters = args ? argCount : 0;
  t_pending.info = &t_pending.record;
  throw SE_Exception(code, &t_pending.record);
}

}  // namespace platform
