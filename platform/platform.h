// The seam to the operating system, part one: modules (loading, lookup by name or address,
// ordinal exports and the data items a plug-in offers its host), the paths of a module and of
// the program, the debugger trace, the Ctrl+C handler, absolute paths, renaming over a file,
// bounded formatting and structured exceptions. The other parts: files.h (files, folders,
// locks, the environment), program.h (the program's arguments and standard streams),
// trampolines.h (code stubs), and on Windows posix_windows.h (the POSIX calls MinGW lacks, put
// in front of every host file).
//
// One implementation file per system (*_linux.cpp, *_windows.cpp). In the product's code only
// this folder's files include <dlfcn.h>, signal headers or <windows.h>, with one exception: the
// host's Win32 console adapter (host/dialog/console_screen_windows.cpp) includes <windows.h>
// itself (every host file on Windows gets it through posix_windows.h). On Linux a module is a
// shared object; its exports by ordinal are listed in its export directory (a table of ordinal
// and address), which VOSTRA_EXPORT_DIRECTORY (or, in a plug-in,
// VOSTRA_PLUGIN_EXPORT_DIRECTORY) defines and LookupOrdinal searches. On Windows a module is a
// DLL whose export directory the linker writes from the module's .def file; the two macros
// only check their table there. All functions are safe to call from static initialisers; none
// is thread-safe beyond what the loader gives.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {

using ModuleHandle = void*;

// One export of a module by ordinal. An entry whose address is null is not exported.
struct ExportEntry {
  std::uint32_t ordinal;
  void* address;
};
struct ExportDirectory {
  std::uint32_t count;
  const ExportEntry* entries;
};

// File name of a module of the given base name ("TOVRAN" -> "TOVRAN.so", "TOVRAN.dll").
#ifdef _WIN32
inline constexpr const char* kModuleSuffix = ".dll";
#else
inline constexpr const char* kModuleSuffix = ".so";
#endif

// Finds a module already loaded into the process by its base name; null when not loaded. The
// lookups (this one and ModuleOfAddress) take no hold on the module: the handle is valid while
// whoever loaded the module keeps it loaded, and never to be passed to UnloadModule.
ModuleHandle FindLoadedModule(const char* baseName);

// Loads a module from a path; null on failure, with the loader's reason in error (may be null).
ModuleHandle LoadModule(const char* path, char* error, std::size_t errorSize);
void UnloadModule(ModuleHandle module);

// The address that the module exports under the ordinal, or null.
void* LookupOrdinal(ModuleHandle module, std::uint32_t ordinal);

// A data item that a plug-in offers its host (plugin_exports.h: kOrdinalMissingFeatures,
// kOrdinalVersionInfo), or null. On Linux it is exported under its ordinal; on Windows the
// features word is the module's section ".vfeat" and the version record is read from the
// module's version resource (kept for the life of the process).
void* LookupModuleData(ModuleHandle module, std::uint32_t ordinal);

// The module that holds the given code or data address; null when none does.
ModuleHandle ModuleOfAddress(const void* address);

// Whether the size bytes at address lie in a read-only part of a loaded module's image (its
// constants, such as the texts of string literals): bytes that cannot change while the module
// stays loaded. False where it cannot be told.
bool IsModuleConstant(const void* address, std::size_t size);
// How many times UnloadModule has unloaded a module in this process: what IsModuleConstant
// said of an address holds while this count stays the same. Safe to call from any thread.
unsigned ModuleUnloadCount();

// Full path of the module that holds the address, at most size bytes with the terminator;
// returns the length written (0 on failure, with an empty text).
std::size_t ModulePathOfAddress(const void* address, char* out, std::size_t size);

// Full path of the running program; returns its length, or 0 with an empty text when it is
// unknown or does not fit in size bytes with the terminator.
std::size_t ExecutablePath(char* out, std::size_t size);

// True when a debugger is attached to the process.
bool IsDebuggerPresent();
// Hands a trace text to an attached debugger (standard error, where the debugger shows it).
void OutputDebugString(const char* text);

// Breaks: a request from outside to end the program. On Linux the signals SIGINT (Ctrl+C),
// SIGTERM and SIGHUP; on Windows the console's Ctrl+C and Ctrl+Break (as kBreakInterrupt) and
// the closing of the console, a log-off or a shutdown (as kBreakHangup). The first break calls
// onBreak with its number (from a signal handler or the console's own thread, so it may only
// set an atomic flag) and is kept for BreakSignal; a second one ends the program as the system
// ends it. A signal the program was started with ignored (nohup, a background job) stays
// ignored. A null handler puts the default actions back. Each call starts anew.
//
// Windows ends a process whose console is closed once its handler returns, and at the latest
// after five seconds: the handler holds that event for up to four seconds, in which the
// program ends its command at the next safe point and exits.
inline constexpr int kBreakHangup = 1;      // SIGHUP: 128 + 1
inline constexpr int kBreakInterrupt = 2;   // SIGINT: 128 + 2
inline constexpr int kBreakTerminate = 15;  // SIGTERM: 128 + 15
void SetBreakHandler(void (*onBreak)(int signal));
// The number of the first break since SetBreakHandler, 0 while there was none. Safe to call
// from any thread at any time: long loops ask it at their safe points.
int BreakSignal();
// The break for a person: "Ctrl+C", "SIGTERM", "SIGHUP", "zamknięcie konsoli" (UTF-8).
const char* BreakName(int signal);

// Whether a path (UTF-8) names its file from a root rather than from a current folder: "/x" on
// Linux; on Windows also "C:\x", "C:/x" and "\\server\x".
bool IsAbsolutePath(const char* path);

// Renames a file over another one that may exist (atomically where the system can), as
// std::rename does on Linux; 0 on success, else -1 with errno set.
int RenameReplacing(const char* from, const char* to);

// printf-style formatting that writes at most 1024 characters and the terminator.
int FormatShort(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatShortV(char* out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// A structured exception: a fault the host cannot return, with its code and information.
class SE_Exception {
 public:
  SE_Exception(std::uint32_t code, void* info) : code_(code), info_(info) {}
  virtual ~SE_Exception();
  std::uint32_t code() const { return code_; }
  void* info() const { return info_; }

 private:
  std::uint32_t code_;
  void* info_;
};

#if defined(_WIN32)
// Every module that names SE_Exception links the handler that turns structured exceptions into
// it (platform_windows.cpp), also one that only catches it: the handler of the module that
// made a call is the one that turns an exception crossing into that call.
extern "C" const int vostra_exception_handler;
[[maybe_unused]] __attribute__((used)) static const int* const vostra_exception_handler_link =
    &vostra_exception_handler;
#endif

// Raises a structured exception with the code: continuable, without flags or arguments (what
// is passed for them is ignored).
[[noreturn]] void RaiseException(std::uint32_t code, std::uint32_t flags, std::uint32_t argCount,
                                 const std::uintptr_t* args);

}  // namespace platform

// The definition of a data item that the host finds with LookupModuleData: on Windows it goes
// into the section the host looks in.
#ifdef _WIN32
#define VOSTRA_MODULE_DATA __attribute__((section(".vfeat")))
#else
#define VOSTRA_MODULE_DATA
#endif

// The declaration of a data item that a module imports from another one through the ordinary
// import table (on Windows an import by ordinal from the import library).
#ifdef _WIN32
#define VOSTRA_DATA_IMPORT __declspec(dllimport)
#else
#define VOSTRA_DATA_IMPORT
#endif

#ifdef _WIN32
// The export directory is the linker's (from the module's .def file).
#define VOSTRA_EXPORT_DIRECTORY(entries_array) \
  static_assert(sizeof(entries_array) > 0, "export table")
#define VOSTRA_PLUGIN_EXPORT_DIRECTORY(entries_array) VOSTRA_EXPORT_DIRECTORY(entries_array)
#else
// Defines the module's export directory from an array of platform::ExportEntry.
#define VOSTRA_EXPORT_DIRECTORY(entries_array) \
  VOSTRA_EXPORT_DIRECTORY_NAMED(vostra_export_directory, entries_array)
// The same for a plug-in. Its directory has a name of its own, so that a program that links a
// plug-in's code and also loads the host (tests, benchmarks) holds two distinct directories.
#define VOSTRA_PLUGIN_EXPORT_DIRECTORY(entries_array) \
  VOSTRA_EXPORT_DIRECTORY_NAMED(vostra_plugin_export_directory, entries_array)

#define VOSTRA_EXPORT_DIRECTORY_NAMED(symbol, entries_array)                                     \
  extern "C" __attribute__((visibility("default"))) const ::platform::ExportDirectory symbol = { \
      sizeof(entries_array) / sizeof((entries_array)[0]), (entries_array)}
#endif

// Names of the export directory symbols that LookupOrdinal searches, in this order.
#define VOSTRA_EXPORT_DIRECTORY_SYMBOL "vostra_export_directory"
#define VOSTRA_PLUGIN_EXPORT_DIRECTORY_SYMBOL "vostra_plugin_export_directory"
