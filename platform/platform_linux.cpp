// Linux implementation of the platform seam.
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace platform {

SE_Exception::~SE_Exception() = default;

namespace {

// The handle of a module that is loaded already, without holding it: the loader counts the
// lookup as an open, which is closed again at once, so that the module still goes when its
// owner unloads it. The handle stays valid as long as the module is loaded.
ModuleHandle PeekLoaded(const char* file) {
  void* module = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module;
}

}  // namespace

ModuleHandle FindLoadedModule(const char* baseName) {
  std::string file = std::string(baseName) + kModuleSuffix;
  return PeekLoaded(file.c_str());
}

ModuleHandle LoadModule(const char* path, char* error, std::size_t errorSize) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module && error && errorSize) {
    const char* why = dlerror();
    std::snprintf(error, errorSize, "%s", why ? why : "?");
  }
  return module;
}

namespace {
std::atomic<unsigned> unloads{0};
}  // namespace

void UnloadModule(ModuleHandle module) {
  if (!module) return;
  unloads.fetch_add(1, std::memory_order_relaxed);
  dlclose(module);
}

unsigned ModuleUnloadCount() { return unloads.load(std::memory_order_relaxed); }

bool IsModuleConstant(const void* address, std::size_t size) {
  struct Range {
    std::uintptr_t begin, end;
    bool inside = false;
  } range{reinterpret_cast<std::uintptr_t>(address),
          reinterpret_cast<std::uintptr_t>(address) + size};
  if (size == 0 || range.end < range.begin) return false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* r = static_cast<Range*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          // A loaded segment that is never writable; the relocated constants (RELRO) lie in a
          // writable one and are left out.
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          if (r->begin >= begin && r->end <= begin + segment.p_memsz) {
            r->inside = true;
            return 1;
          }
        }
        return 0;
      },
      &range);
  return range.inside;
}

void* LookupOrdinal(ModuleHandle module, std::uint32_t ordinal) {
  if (!module) return nullptr;
  link_map* self = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &self) != 0) return nullptr;
  for (const char* name : {VOSTRA_EXPORT_DIRECTORY_SYMBOL, VOSTRA_PLUGIN_EXPORT_DIRECTORY_SYMBOL}) {
    // dlsym on a handle searches the module first, then what it depends on; only the
    // module's own directory counts.
    auto* directory = static_cast<const ExportDirectory*>(dlsym(module, name));
    if (!directory) continue;
    link_map* owner = nullptr;
    Dl_info info{};
    if (!dladdr1(directory, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
        owner != self)
      continue;
    for (std::uint32_t i = 0; i < directory->count; ++i)
      if (directory->entries[i].ordinal == ordinal) return directory->entries[i].address;
    return nullptr;
  }
  return nullptr;
}

void* LookupModuleData(ModuleHandle module, std::uint32_t ordinal) {
  return LookupOrdinal(module, ordinal);
}

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  link_map* owner = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner)
    return nullptr;
  // The main program has no name in its link map (dladdr may answer with argv[0] instead);
  // dlopen(nullptr) is its handle.
  const char* name = owner->l_name && owner->l_name[0] ? owner->l_name : nullptr;
  return PeekLoaded(name);
}

std::size_t ModulePathOfAddress(const void* address, char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  Dl_info info{};
  link_map* owner = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner)
    return 0;
  std::string path;
  if (owner->l_name && owner->l_name[0]) {
    path = owner->l_name;
  } else {
    // The main program: its link map has no name.
    char self[4096];
    if (ExecutablePath(self, sizeof self) == 0) return 0;
    path = self;
  }
  // A path longer than the buffer is cut at its end: the caller asked for at most that much.
  std::size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(out, path.data(), n);
  out[n] = 0;
  return n;
}

std::size_t ExecutablePath(char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  // A path cut short would name another file: refuse it instead.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self || static_cast<std::size_t>(n) >= size)
    return 0;
  std::size_t length = static_cast<std::size_t>(n);
  std::memcpy(out, self, length);
  out[length] = 0;
  return length;
}

bool IsDebuggerPresent() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}

void OutputDebugString(const char* text) { std::fputs(text, stderr); }

static_assert(kBreakHangup == SIGHUP && kBreakInterrupt == SIGINT && kBreakTerminate == SIGTERM);

namespace {
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
void (*volatile g_onBreak)(int) = nullptr;
volatile sig_atomic_t g_breakSignal = 0;
bool g_ignoredAtStart[3] = {};
bool g_startKnown = false;

extern "C" void OnBreakSignal(int signal) {
  void (*handler)(int) = g_onBreak;
  if (g_breakSignal != 0 || !handler) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  g_breakSignal = signal;
  handler(signal);
}
}  // namespace

void SetBreakHandler(void (*onBreak)(int signal)) {
  if (!g_startKnown) {
    for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
      struct sigaction old {};
      g_ignoredAtStart[i] =
          sigaction(kBreakSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    }
    g_startKnown = true;
  }
  g_breakSignal = 0;
  g_onBreak = onBreak;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = g_ignoredAtStart[i] ? SIG_IGN : onBreak ? OnBreakSignal : SIG_DFL;
    // Restarted: a write or read under way is finished, and the loops ask at safe points.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kBreakSignals[i], &action, nullptr);
  }
}

int BreakSignal() { return g_breakSignal; }

const char* BreakName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "sygnał";
  }
}

bool IsAbsolutePath(const char* path) { return path && path[0] == '/'; }

int RenameReplacing(const char* from, const char* to) { return std::rename(from, to); }

int FormatShortV(char* out, const char* format, va_list args) {
  int n = std::vsnprintf(out, 1025, format, args);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  return n > 1024 ? 1024 : n;
}

int FormatShort(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatShortV(out, format, args);
  va_end(args);
  return n;
}

void RaiseException(std::uint32_t code, std::uint32_t, std::uint32_t, const std::uintptr_t*) {
  throw SE_Exception(code, nullptr);
}

}  // namespace platform
