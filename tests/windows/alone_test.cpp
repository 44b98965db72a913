// The plug-in DLL as a firm installs it: copied into a folder that holds nothing but it and a
// TOVRAN.dll (here the small stand-in of the frame's tests). This program carries its own C++
// runtime, and it loads the DLL so that the DLL's imports are looked for in the DLL's folder
// and in the system's folder only, never on the PATH. So the DLL loads only if it imports
// nothing but TOVRAN.dll and Windows' own DLLs. Its exports must then work, and a structured
// exception must cross from the host through the module into this program, both where no C++
// runtime DLL is in the process and where the tool-chain's libgcc DLL is (as in a host built
// with the shared runtime).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* kRuntimeDlls[] = {"libstdc++-6.dll", "libgcc_s_dw2-1.dll",
                                        "libwinpthread-1.dll"};
constexpr std::uint32_t kReadFault = 0xE0DB0001;

// A path of the build as Windows names it (Wine's drive Z: is the root of the machine).
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = path[0] == '/' ? L"Z:" : L"";
  for (char c : path) wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return wide;
}

// Loads a DLL with its imports taken from its own folder and the system's folder only.
HMODULE LoadAlone(const std::string& path, DWORD* error) {
  HMODULE module = LoadLibraryExW(WindowsPath(path).c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  *error = module ? 0 : GetLastError();
  return module;
}

std::string LoadedRuntimeDlls() {
  std::string loaded;
  for (const char* name : kRuntimeDlls)
    if (GetModuleHandleA(name)) loaded += std::string(name) + " ";
  return loaded;
}

using InitializeFn = std::int32_t __attribute__((stdcall)) (void* notify, char* nameBuffer);
using StartFn = std::int32_t __attribute__((stdcall)) (std::int32_t showReport);
using Export30009Fn = std::int32_t();
using Export30010Fn = std::uint32_t __attribute__((stdcall)) (std::uint32_t value);
using RaiseOnNextMessageFn = void(std::uint32_t code);

void Notify(std::int32_t, std::int32_t) {}

// A function of a loaded module, by name or by ordinal (MAKEINTRESOURCEA).
template <class Fn>
Fn* Function(HMODULE module, const char* name) {
  return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The plug-in of the folder, loaded alone, and freed with its TOVRAN afterwards.
class AloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD error = 0;
    plugin_ = LoadAlone(VOSTRA_ALONE_DIR "/ExportZantoriaV3Towary.dll", &error);
    ASSERT_NE(plugin_, nullptr) << "the DLL does not load from its folder: error " << error;
    tovran_ = GetModuleHandleA("TOVRAN.dll");
    ASSERT_NE(tovran_, nullptr);
  }
  void TearDown() override {
    if (plugin_) FreeLibrary(plugin_);
  }
  template <class Fn>
  Fn* Export(unsigned ordinal) {
    return Function<Fn>(plugin_, MAKEINTRESOURCEA(ordinal));
  }
  // Export 30008 with a report to show, while the host's message function raises `code`:
  // the code that reaches this program, 0 when none did.
  std::uint32_t CodeThroughTheModule(std::uint32_t code) {
    auto* raiseNext = Function<RaiseOnNextMessageFn>(tovran_, "FakeRaiseOnNextMessage");
    auto* start = Export<StartFn>(30008);
    if (!raiseNext || !start) return 0;
    raiseNext(code);
    try {
      start(1);
    } catch (const platform::SE_Exception& e) {
      return e.code();
    }
    return 0;
  }

  HMODULE plugin_ = nullptr;
  HMODULE tovran_ = nullptr;
};

TEST_F(AloneTest, LoadsWithoutAnyRuntimeDllAndItsExportsWork) {
  EXPECT_EQ(LoadedRuntimeDlls(), "");
  char path[MAX_PATH] = {};
  GetModuleFileNameA(tovran_, path, sizeof path);
  EXPECT_NE(std::string(path).find("alone"), std::string::npos) << path;

  // The stand-in lacks most host functions: the module refuses it, and names itself.
  char name[64] = {};
  auto* initialize = Export<InitializeFn>(30001);
  ASSERT_NE(initialize, nullptr);
  EXPECT_EQ(initialize(reinterpret_cast<void*>(&Notify), name), -1);
  EXPECT_STREQ(name, "Eksport Zantoria 3.0 (towary)");
  auto* start = Export<StartFn>(30008);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start(1), 0);
  EXPECT_EQ(Export<Export30009Fn>(30009)(), 0);
  EXPECT_EQ(Export<Export30010Fn>(30010)(7), 0xB669FD2Eu);
}

TEST_F(AloneTest, AStructuredExceptionCrossesTheModuleWithoutAnyRuntimeDll) {
  EXPECT_EQ(LoadedRuntimeDlls(), "");
  EXPECT_EQ(CodeThroughTheModule(kReadFault), kReadFault);
  // and the module goes on working afterwards
  EXPECT_EQ(Export<StartFn>(30008)(1), 0);
}

// A module whose C++ runtime is inside must keep its exceptions when the tool-chain's runtime
// DLL is in the process already: that DLL would otherwise be handed the module's frames.
TEST(AloneInAHostWithTheRuntimeDll, AStructuredExceptionCrossesTheModule) {
  HMODULE runtime = LoadLibraryW(WindowsPath(VOSTRA_RUNTIME_DIR "/libgcc_s_dw2-1.dll").c_str());
  ASSERT_NE(runtime, nullptr);
  {
    DWORD error = 0;
    HMODULE plugin = LoadAlone(VOSTRA_ALONE_DIR "/ExportZantoriaV3Towary.dll", &error);
    ASSERT_NE(plugin, nullptr) << error;
    auto* raiseNext =
        Function<RaiseOnNextMessageFn>(GetModuleHandleA("TOVRAN.dll"), "FakeRaiseOnNextMessage");
    auto* start = Function<StartFn>(plugin, MAKEINTRESOURCEA(30008));
    ASSERT_TRUE(raiseNext && start);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      raiseNext(kReadFault);
      std::uint32_t code = 0;
      try {
        start(1);
      } catch (const platform::SE_Exception& e) {
        code = e.code();
      }
      EXPECT_EQ(code, kReadFault);
    }
    FreeLibrary(plugin);
  }
  FreeLibrary(runtime);
}

// The method holds: a DLL that needs the runtime's DLLs does not load this way.
TEST(AloneControl, ADllThatNeedsTheRuntimeDllsDoesNotLoad) {
  DWORD error = 0;
  HMODULE module = LoadAlone(VOSTRA_CONTROL_DIR "/needs_runtime.dll", &error);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  if (module) FreeLibrary(module);
}

}  // namespace
