/*
 * Tests the host's command registry and module loading in this process, through the exported host
 * functions that plugins call. Each fixture's TestHost supplies the host whose plugins() the
 * registrations land in, and a message sink scope routes the host's error messages into a
 * recording sink that the cases count. Handlers report through the global g_runs, so a run shows
 * up as a count and a fault shows up as a status with its cause. The Tovran tests look up TOVRAN's
 * exports by ordinal and compare them with the host functions this program links.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/plugin_exports.h"
#include "app/main_window.h"
#include "app/plugins.h"
#include "platform/platform.h"
#include "recording_sink.h"
#include "test_host.h"

namespace {

const std::string kBin = VOSTRA_BINARY_DIR;
const std::string kPluginDir = VOSTRA_PLUGIN_DIR;
// TOVRAN as the build makes it: lib/TOVRAN.so, or bin/TOVRAN.dll beside the programs.
#ifdef _WIN32
const std::string kTovran = kBin + "/bin/TOVRAN.dll";
#else
const std::string kTovran = kBin + "/lib/TOVRAN.so";
#endif

// Global because handlers take no arguments; SetUp and each case reset it, so a count covers one
// run only.
int g_runs = 0;
int CountingHandler() {
  ++g_runs;
  return 0;
}
// Throws a structured exception whose code the registry must hand back as the status cause, with
// no count, since ++g_runs is never reached.
int FaultingHandler() { throw platform::SE_Exception(0xC0000094u, nullptr); }
// A plain C++ exception, which RunMainWindow lets pass out, unlike the structured one above.
int ThrowingHandler() { throw std::runtime_error("not a structured exception"); }

// Only name, id and handler vary between records; the other fields stay fixed for every test.
PluginCommandRecord Record(const char* name, std::int16_t id, CommandHandlerFn* handler) {
  return PluginCommandRecord{0, 26237, name, id, 0, handler, {}};
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_runs = 0; }
  host::app::Plugins& plugins() { return *test.host().plugins; }

  testing_support::TestHost test;
  testing_support::RecordingSink sink;
  // Declared after test and sink, so it is built after them and torn down before them, putting the
  // host's previous sink back while sink still exists.
  host::MessageSinkScope messages{test.host(), &sink};
};

TEST_F(RegistryTest, RegisteredCommandsRunByTheirName) {
  static const char kName[] =
      "Eksport \x92\x86"
      "d";  // Mazovia
  PluginCommandRecord counting = Record(kName, 31028, &CountingHandler);
  PluginCommandRecord faulting = Record("Awaria", 2, &FaultingHandler);
  PluginCommandRecord empty = Record("Pusty", 3, nullptr);
  EXPECT_EQ(HostRegisterCommand(&counting), 0);
  EXPECT_EQ(HostRegisterCommand(&faulting), 0);
  EXPECT_EQ(HostRegisterCommand(&empty), 0);
  // A null record is refused and adds nothing, so three commands remain.
  EXPECT_EQ(HostRegisterCommand(nullptr), -1);
  ASSERT_EQ(plugins().Commands().size(), 3u);
  EXPECT_EQ(plugins().Commands()[0].name, kName);
  EXPECT_EQ(plugins().Commands()[0].id, 31028);

  using host::StatusCode;
  struct Case {
    const char* name;
    StatusCode expected;
    int cause;  // of the status: the structured exception's code
    int runs;
    std::size_t errors;
  };
  const Case cases[] = {
      {kName, StatusCode::kOk, 0, 1, 0},
      {"Eksport", StatusCode::kNotFound, 0, 0, 0},  // no prefix matching
      // A fault in the command is reported, the program goes on.
      {"Awaria", StatusCode::kModuleFault, static_cast<int>(0xC0000094u), 0, 1},
      {"Pusty", StatusCode::kInvalid, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_runs = 0;
    sink.errors.clear();
    // Names match whole and byte for byte: "Eksport" is only a prefix of kName, and a record
    // without a handler gives kInvalid plus one error.
    const host::Status ran = plugins().RunCommand(c.name);
    EXPECT_EQ(ran.code(), c.expected) << ran.message();
    EXPECT_EQ(ran.cause(), c.cause);
    EXPECT_EQ(g_runs, c.runs);
    EXPECT_EQ(sink.errors.size(), c.errors);
  }
}

// Whether a module file is mapped into this process.
bool Mapped(const std::string& path) {
#ifdef _WIN32
  // On Windows the module is looked up by its stem, for example "ExportZantoriaV3Towary", not by
  // its path.
  return platform::FindLoadedModule(std::filesystem::path(path).stem().string().c_str()) != nullptr;
#endif
  // The maps file lists mapped files by resolved path at the end of each line, so the path is made
  // canonical and matched as a suffix.
  const std::string real = std::filesystem::canonical(path).string();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= real.size() &&
        line.compare(line.size() - real.size(), real.size(), real) == 0)
      return true;
  return false;
}

// A module that the host unloads leaves the process, so that loading it again starts it afresh
// (its static state included), as a module that was never loaded.
TEST_F(RegistryTest, AnUnloadedModuleLeavesTheProcess) {
  const std::string path = kPluginDir + "/ExportZantoriaV3Towary" + platform::kModuleSuffix;
  // The second round must again see exactly one command after loading, which holds only if the
  // first unload dropped the module and its registrations.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const int index = plugins().Load(path);
    ASSERT_FALSE(plugins().Loaded()[index].refused);
    EXPECT_EQ(plugins().Commands().size(), 1u);
    EXPECT_TRUE(Mapped(path));
    plugins().UnloadAll();
    EXPECT_FALSE(Mapped(path)) << "the module stays mapped after it was unloaded";
  }
}

// Whatever leaves a command, the message sink that was in place before it is in place after
// it: the main window's own sink dies with the window.
TEST_F(RegistryTest, TheMessageSinkIsPutBackWhateverLeavesACommand) {
  PluginCommandRecord throwing = Record("Rzuca", 7, &ThrowingHandler);
  ASSERT_EQ(HostRegisterCommand(&throwing), 0);
  // The key script makes the window run the throwing command; its exception must leave
  // RunMainWindow with the fixture's sink restored.
  test.host().options.keys = "Enter q";
  EXPECT_THROW((void)host::app::RunMainWindow(test.host()), std::runtime_error);
  EXPECT_EQ(test.host().messages, &sink);
}

TEST_F(RegistryTest, UnregisteringRemovesTheCommandOfThatIdentifier) {
  PluginCommandRecord a = Record("A", 1, &CountingHandler);
  PluginCommandRecord b = Record("B", 2, &CountingHandler);
  HostRegisterCommand(&a);
  HostRegisterCommand(&b);
  // Registering the same id again replaces the command, so the count stays 2, and a second
  // unregister of id 1 finds nothing and returns -1.
  HostRegisterCommand(&a);  // the same command again replaces it
  EXPECT_EQ(plugins().Commands().size(), 2u);
  EXPECT_EQ(HostUnregisterCommand(1), 0);
  EXPECT_EQ(HostUnregisterCommand(1), -1);
  ASSERT_EQ(plugins().Commands().size(), 1u);
  EXPECT_EQ(plugins().Commands()[0].name, "B");
  EXPECT_EQ(plugins().RunCommand("A").code(), host::StatusCode::kNotFound);
}

TEST_F(RegistryTest, CommandNamesAreReadBounded) {
  // A name of 400 characters is cut to its first 255 when registered.
  std::string longName(400, 'n');
  PluginCommandRecord record = Record(longName.c_str(), 5, &CountingHandler);
  HostRegisterCommand(&record);
  ASSERT_EQ(plugins().Commands().size(), 1u);
  EXPECT_EQ(plugins().Commands()[0].name, std::string(255, 'n'));
}

TEST_F(RegistryTest, WithoutACurrentHostTheFunctionsRefuse) {
  PluginCommandRecord a = Record("A", 1, &CountingHandler);
  // No host is current until the scope ends, so register and unregister return -1.
  host::CurrentHostScope none(nullptr);
  EXPECT_EQ(HostRegisterCommand(&a), -1);
  EXPECT_EQ(HostUnregisterCommand(1), -1);
  HostNotify(1, -1);  // must not touch anything
}

TEST_F(RegistryTest, FilesThatAreNoPluginsAreRefusedWithTheReason) {
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
#ifdef _WIN32
      {test.dir + "/nie-ma.dll", "(126)"},  // the system's "module not found"
#else
      {test.dir + "/nie-ma.so", "nie-ma.so"},
#endif
      {kTovran, "nie eksportuje funkcji 30001 i 30008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int index = plugins().Load(c.path);
    const host::app::LoadedPlugin& p = plugins().Loaded()[index];
    EXPECT_TRUE(p.refused);
    EXPECT_EQ(p.module, nullptr);
    EXPECT_NE(p.loadError.find(c.reason), std::string::npos) << p.loadError;
  }
  EXPECT_TRUE(plugins().Commands().empty());
}

TEST_F(RegistryTest, OnlyModuleFilesOfTheFolderAreLoaded) {
  std::string folder = test.dir + "/plugins";
  const std::string suffix = platform::kModuleSuffix;
  // A folder with the module suffix and a file without it are both skipped; the two junk files,
  // made in the order b then a, come back sorted a then b, each refused with a reason.
  std::filesystem::create_directories(folder + "/katalog" + suffix);
  for (const std::string& name :
       {std::string("notatki.txt"), "b-zepsuty" + suffix, "a-zepsuty" + suffix}) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("to nie jest modul", f);
    std::fclose(f);
  }
  test.host().options.pluginsDir = folder;
  plugins().LoadAll();
  ASSERT_EQ(plugins().Loaded().size(), 2u);
  EXPECT_EQ(plugins().Loaded()[0].path, folder + "/a-zepsuty" + suffix);
  EXPECT_EQ(plugins().Loaded()[1].path, folder + "/b-zepsuty" + suffix);
  for (const host::app::LoadedPlugin& p : plugins().Loaded()) {
    EXPECT_TRUE(p.refused);
    EXPECT_FALSE(p.loadError.empty());
  }
}

TEST_F(RegistryTest, DefaultPluginFolderIsInstalledBesideTheProgram) {
  test.host().options.pluginsDir.clear();
  // The same folder; Windows names it with a drive letter and backslashes.
  std::error_code error;
  // equivalent compares the files themselves, so a different spelling of the path still passes;
  // the error_code overload yields false instead of throwing.
  EXPECT_TRUE(std::filesystem::equivalent(plugins().Folder(), kPluginDir, error))
      << plugins().Folder();
  // A set pluginsDir is returned as written, with no resolving.
  test.host().options.pluginsDir = "/inny";
  EXPECT_EQ(plugins().Folder(), "/inny");
}

// The code that a call of `fn` reaches. A function of TOVRAN.dll whose address this program
// takes is its import stub there, "jmp [slot]" (FF 25 slot), the slot holding the address the
// DLL exports.
void* Reached(void* fn) {
#ifdef _WIN32
  const auto* code = static_cast<const unsigned char*>(fn);
  if (code[0] == 0xFF && code[1] == 0x25) {
    void* const* slot;
    std::memcpy(&slot, code + 2, sizeof slot);
    return *slot;
  }
#endif
  // Anywhere else, and for code that is not such a stub, the address is its own target.
  return fn;
}

TEST(Tovran, ExportsEveryHostFunctionTheNotificationAndTheHostWord) {
  platform::ModuleHandle tovran = platform::FindLoadedModule("TOVRAN");
  ASSERT_NE(tovran, nullptr);
// Expanded once for each host import in the list, it checks that TOVRAN exports that function at
// its ordinal and names the function when it does not.
#define VOSTRA_CHECK_EXPORT(pos, ord, Name, Ret, Params) \
  EXPECT_EQ(platform::LookupOrdinal(tovran, ord), Reached(reinterpret_cast<void*>(&Name))) << #Name;
  VOSTRA_HOST_IMPORTS(VOSTRA_CHECK_EXPORT)
#undef VOSTRA_CHECK_EXPORT
  EXPECT_EQ(platform::LookupOrdinal(tovran, kOrdinalNotify),
            Reached(reinterpret_cast<void*>(&HostNotify)));
  // This ordinal exports data rather than code, read here as a 32-bit word.
  auto* word = static_cast<const std::uint32_t*>(platform::LookupOrdinal(tovran, kOrdinalHostWord));
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(*word, 256u);
}

TEST(Tovran, TheRealHostAcceptsModulesAndSpeaksVersion112) {
  char text[16];
  // Filling the buffer with 'x' shows that a null module gets status 0 and no text written into
  // it.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(HostCheckModule(nullptr, text, sizeof text), 0);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(HostCheckModule(nullptr, nullptr, 0), 0);
  EXPECT_EQ(HostGetInterfaceVersion(), 112);
}

}  // namespace
