/*
 * Tests the plug-in frame's entry points against the fixture's fake host. `PluginInitialize` with
 * a notify function runs the host checks and copies the display name into the caller's buffer, and
 * with a null one it unregisters the menu command. `PluginStart` either registers `CommandRecord`
 * or shows why it cannot, and `ShowInstallNotice` keeps the user's answer in an ini key. The
 * exports 30009 and 30010 answer alone or forward to hooks, and `BaseNameOf` splits paths. Each
 * case resets `fake` and sets the plugin globals it needs (`MissingImportCount`, `HostNotify`),
 * because those keep their values from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame_fixture.h"
#include "platform/module_entry.h"

// The frame's tests link the frame alone; the command handler of the export run stands in.
namespace plugin {
// Its address, wrapped by `platform::kEntry`, is what
// `RegisteredRecordNamesTheCommandAndItsHandler` expects in the registered record's handler field.
int OnMenuExport() { return 0; }
}  // namespace plugin

namespace frame_test {
namespace {

// 29 characters plus the terminator make 30 bytes, which is why the initialize test compares 30
// bytes and expects `buffer[30]` to keep its filler.
constexpr char kName[] = "Eksport Zantoria 3.0 (towary)";

class LifecycleTest : public FrameTest {};

// Only the checks decide the result: a null buffer still gives 0, interface version 111 instead of
// 112 gives -1, and one missing import gives -1 before any host function is called.
TEST_F(LifecycleTest, InitializeCopiesTheNameFirstAndAnswersWithTheChecks) {
  struct Case {
    const char* name;
    bool withBuffer;
    int interfaceVersion;
    std::uint32_t missingImports;
    int expected;
    bool checksRun;
  };
  const Case cases[] = {
      {"fitting host", true, 112, 0, 0, true},
      {"no buffer", false, 112, 0, 0, true},
      {"other version", true, 111, 0, -1, true},
      {"missing host function", true, 112, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case keeps the recorded calls and table requests of the previous case out
    // of this one's checks.
    fake = FakeHost{};
    fake.interfaceVersion = c.interfaceVersion;
    plugin::MissingImportCount = c.missingImports;
    char buffer[40];
    // The `'x'` filler shows whether the copy wrote past the name's terminator.
    std::memset(buffer, 'x', sizeof buffer);

    // The notify pointer is stored even when the checks fail, as the next line requires.
    EXPECT_EQ(plugin::PluginInitialize(&FakeNotify, c.withBuffer ? buffer : nullptr), c.expected);
    EXPECT_EQ(plugin::HostNotify, &FakeNotify);
    if (c.withBuffer) {
      EXPECT_EQ(std::memcmp(buffer, kName, 30), 0);  // with its terminator
      EXPECT_EQ(buffer[30], 'x');
    }
    // The module check must be the very first host call when the checks run at all.
    bool checked = !fake.calls.empty() && fake.calls[0] == "HostCheckModule";
    EXPECT_EQ(checked, c.checksRun);
    if (!c.checksRun) {
      EXPECT_TRUE(fake.calls.empty());  // nothing goes through an empty entry
    }
    // A version mismatch stops before any table size is asked.
    if (c.interfaceVersion != 112) {
      EXPECT_TRUE(fake.tablesAsked.empty());
    }
  }
}

// A null notify function turns `PluginInitialize` into the shutdown path.
TEST_F(LifecycleTest, ShutdownUnregistersTheCommandAndTouchesNothingElse) {
  plugin::HostNotify = &FakeNotify;
  char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);

  EXPECT_EQ(plugin::PluginInitialize(nullptr, buffer), 0);
  // 31028 is the same command id that `RegisteredRecordNamesTheCommandAndItsHandler` finds in the
  // record, so the shutdown removes exactly the registered command.
  EXPECT_EQ(fake.unregistered, std::vector<std::int32_t>{31028});
  EXPECT_EQ(fake.calls, std::vector<std::string>{"HostUnregisterCommand"});
  EXPECT_EQ(plugin::HostNotify, &FakeNotify);
  // All 40 bytes must still be `'x'`: the shutdown does not write the name.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));

  // A host without the function never had the command: the shutdown must not call it.
  fake = FakeHost{};
  // Removing the import leaves its entry empty, so any call through it would show up as a failure.
  Remove(kPos_HostUnregisterCommand);
  EXPECT_EQ(plugin::PluginInitialize(nullptr, nullptr), 0);
  EXPECT_TRUE(fake.calls.empty());
}

// `PluginStart` returns 0 in every case; only its effects differ. A nonzero argument (7 or -1)
// shows the report instead of registering, and the fixture's `word` at 257 instead of 256 gives
// the error text.
TEST_F(LifecycleTest, StartRegistersTheCommandOrExplainsWhyNot) {
  struct Case {
    const char* name;
    std::int32_t argument;
    std::uint32_t hostWord;
    std::uint32_t missingImports;
    bool registers;
    bool reportShown;
    const char* error;
  };
  const Case cases[] = {
      {"start", 0, 256, 0, true, false, nullptr},
      {"report asked", 7, 256, 0, false, true, nullptr},
      {"report asked with -1", -1, 256, 0, false, true, nullptr},
      {"old host", 0, 257, 0, false, false,
       "Wtyczka wymaga nowszego programu (klasa CIdentDokZaznacz)!"},
      {"host function missing", 0, 256, 1, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeHost{};
    // A stored answer of 1 keeps the install notice from being shown, as
    // `InstallNoticeFollowsTheStoredAnswer` proves, so dialog texts can only come from elsewhere.
    fake.ini["EksportZantoriaTowary/Pytaj"] = "1";
    word = c.hostWord;
    plugin::MissingImportCount = c.missingImports;
    // With a count of 1 only the first ordinal slot is read, so one ordinal is enough for the
    // report to list.
    if (c.missingImports) plugin::MissingImportOrdinals[0] = 52030;

    EXPECT_EQ(plugin::PluginStart(c.argument), 0);
    EXPECT_EQ(fake.registered.size(), c.registers ? 1u : 0u);
    EXPECT_EQ(fake.messages.size(), c.reportShown ? 1u : 0u);
    if (c.reportShown) {
      EXPECT_EQ(fake.messages[0].title, "STOP!!!");
    }
    if (c.error)
      EXPECT_EQ(fake.errors, std::vector<std::string>{c.error});
    else
      EXPECT_TRUE(fake.errors.empty());
    if (!c.registers) {
      EXPECT_TRUE(fake.dialogTexts.empty());
    }
  }
}

// The host receives the plug-in's own `CommandRecord`, not a copy, so whatever the host keeps
// points at that global.
TEST_F(LifecycleTest, RegisteredRecordNamesTheCommandAndItsHandler) {
  fake.ini["EksportZantoriaTowary/Pytaj"] = "1";
  plugin::PluginStart(0);
  ASSERT_EQ(fake.registered.size(), 1u);
  const PluginCommandRecord* record = fake.registered[0];
  EXPECT_EQ(record, &plugin::CommandRecord);
  EXPECT_EQ(record->field0, 0);
  EXPECT_EQ(record->field2, 26237);
  EXPECT_STREQ(record->name, kName);
  EXPECT_EQ(record->commandId, 31028);
  EXPECT_EQ(record->field10, 0);
  EXPECT_EQ(record->handler, platform::kEntry<&plugin::OnMenuExport>);
  const unsigned char zero[8] = {};
  // The eight reserved bytes must all be zero.
  EXPECT_EQ(std::memcmp(record->reserved, zero, 8), 0);
}

// The decision to show uses only the low 16 bits of the stored value: "65536" gives 0 there and
// shows the dialog, while "1" and "-1" suppress it. The answer is written back as a signed 16-bit
// number, so 0x10002 becomes "2" and 0xFFFF becomes "-1". An answer of 0 is written too, so the
// notice comes back.
TEST_F(LifecycleTest, InstallNoticeFollowsTheStoredAnswer) {
  struct Case {
    const char* name;
    const char* stored;  // null: no key
    bool wideRead;
    bool readFails;
    std::int32_t dialogAnswer;
    bool shown;
    std::int32_t seenByDialog;
    const char* written;  // null: nothing written
  };
  const Case cases[] = {
      {"no key", nullptr, false, false, 1, true, 0, "1"},
      {"zero", "0", false, false, 0, true, 0, "0"},
      {"answered", "1", false, false, 1, false, 0, nullptr},
      {"answered negative", "-1", false, false, 1, false, 0, nullptr},
      {"65536 read as 16 bits", "65536", false, false, 1, true, 0, "1"},
      {"65536 read as a whole word", "65536", true, false, 1, true, 65536, "1"},
      {"failed read leaves garbage", nullptr, false, true, 1, true, 0, "1"},
      {"answer beyond 16 bits", nullptr, false, false, 0x10002, true, 0, "2"},
      {"answer 0xFFFF", nullptr, false, false, 0xFFFF, true, 0, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeHost{};
    if (c.stored) fake.ini["EksportZantoriaTowary/Pytaj"] = c.stored;
    // With a whole-word read the dialog receives the full 65536, even though its low half of 0
    // already decided that the notice is shown.
    fake.iniFillsWholeWord = c.wideRead;
    fake.iniReadFails = c.readFails;
    // The value the fake leaves behind on a failed read; the "failed read" case expects the dialog
    // to start from 0 all the same.
    fake.iniFailedReadValue = 5;
    fake.dialogAnswer = c.dialogAnswer;

    plugin::ShowInstallNotice();
    ASSERT_EQ(fake.dialogTexts.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      // The dialog text is the fixed prefix, after `_mz`, followed directly by the display name.
      EXPECT_EQ(fake.dialogTexts[0],
                std::string("Zainstalowano wtyczkę do programu:\n"_mz) + kName);
      EXPECT_EQ(fake.dialogInitialAnswers[0], c.seenByDialog);
    }
    if (c.written) {
      ASSERT_EQ(fake.iniWrites.size(), 1u);
      EXPECT_EQ(fake.iniWrites[0].first, "EksportZantoriaTowary/Pytaj");
      EXPECT_EQ(fake.iniWrites[0].second, c.written);
    } else {
      EXPECT_TRUE(fake.iniWrites.empty());
    }
  }
}

// `fake` is not reset between starts, so the stored key and the dialog texts accumulate. The
// answers 0 and 0 leave "0" stored and the notice returns; the third answer 1 stores "1`, so
// starts four and five show nothing. That gives 3 dialogs, and all 5 starts still register.
TEST_F(LifecycleTest, InstallNoticeIsShownUntilAnsweredThenNeverAgain) {
  const std::int32_t answers[] = {0, 0, 1, 0, 0};
  int shown = 0;
  for (std::int32_t answer : answers) {
    fake.dialogAnswer = answer;
    plugin::PluginStart(0);
    shown = static_cast<int>(fake.dialogTexts.size());
  }
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(fake.ini["EksportZantoriaTowary/Pytaj"], "1");
  EXPECT_EQ(fake.registered.size(), 5u);
}

// Set by `Hook30009` so that the test can compare, after the call, the arguments the hook
// received.
int g_hookValue = 0;
double g_hookReal = 0;
const char* g_hookText = nullptr;

// A hook of 30009 sees the caller's arguments, whatever they are.
std::int32_t Hook30009(int value, double real, const char* text) {
  g_hookValue = value;
  g_hookReal = real;
  g_hookText = text;
  return 9009;
}
// Returns its argument plus one, so 41 giving 42 tells the hook's answer apart from the default
// constant.
std::uint32_t VOSTRA_STDCALL Hook30010(std::int32_t value) {
  return static_cast<std::uint32_t>(value) + 1;
}

TEST_F(LifecycleTest, Exports30009And30010AnswerByDefaultAndPassCallsToTheirHooks) {
  // The default answers do not depend on the argument: 0 for 30009 and the same constant for 30010
  // over 0, 1, -1 and the largest `int32`.
  const std::int32_t arguments[] = {0, 1, -1, 0x7FFFFFFF};
  for (std::int32_t a : arguments) {
    SCOPED_TRACE(a);
    EXPECT_EQ(plugin::vostra_export_30009(), 0);
    EXPECT_EQ(plugin::vostra_export_30010(a), 0xB669FD2Eu);
  }

  // The hook's signature differs from `Export30009Fn`, so the pointer is converted through `void
  // (*)()`.
  plugin::vostra_hook_30009 =
      reinterpret_cast<plugin_abi::Export30009Fn*>(reinterpret_cast<void (*)()>(&Hook30009));
  plugin::vostra_hook_30010 = &Hook30010;
  // The export is called with three arguments to check that the caller's value, double and pointer
  // reach the hook unchanged and that the hook's 9009 comes back.
  auto* withArguments = reinterpret_cast<std::int32_t (*)(int, double, const char*)>(
      reinterpret_cast<void (*)()>(&plugin::vostra_export_30009));
  static const char kText[] = "tekst";
  EXPECT_EQ(withArguments(-77, 2.5, kText), 9009);
  EXPECT_EQ(g_hookValue, -77);
  EXPECT_EQ(g_hookReal, 2.5);
  EXPECT_EQ(g_hookText, kText);
  EXPECT_EQ(plugin::vostra_export_30010(41), 42u);
}

// Both `'\\'` and `'/'` count as separators and the last one of either kind wins. A trailing
// separator or an empty path gives an empty name, and a path without a separator comes back whole.
TEST(BaseName, TakesTheTextAfterTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Vostra\\Wtyczki\\ExportZantoriaV3Towary.dll", "ExportZantoriaV3Towary.dll"},
      {"/opt/vostra/lib/plugins/ExportZantoriaV3Towary.so", "ExportZantoriaV3Towary.so"},
      {"C:\\Vostra\\sub/dir/Modul.dll", "Modul.dll"},
      {"C:/Vostra/sub\\Modul.dll", "Modul.dll"},
      {"Modul.dll", "Modul.dll"},
      {"C:\\Vostra\\", ""},
      {"/opt/vostra/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(plugin::BaseNameOf(c.path), c.expected);
  }
}

}  // namespace
}  // namespace frame_test
