// The dialog host functions on a host of the test's own: objects and their hooks, handler
// bindings, dialogs without a screen, the install notice, the goods chooser, the viewer's
// command-line notice, the progress window and the mail settings, driven by key scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "dialog/dialogs.h"
#include "recording_sink.h"
#include "services/mail.h"
#include "store/store.h"
#include "table_builder.h"
#include "test_host.h"

namespace {

using host::dialog::kIdCancel;
using host::dialog::kIdOk;

// A dialog object with its own table: slot 1 records events, slots 3 to 5 record the hooks.
struct RecordingObject {
  // The host's base object comes first, so that the WDialogBase pointer handed to the hooks can be
  // cast back to the whole RecordingObject.
  WDialogBase base;
  std::vector<std::pair<int, int>> events;
  // Pairs of table slot and value: slot 4 records the template id, and slots 3 and 5 record the
  // dialog's result.
  std::vector<std::pair<int, long>> hooks;
  // Read by MayClose. When false, every attempt to close with kIdOk is refused.
  bool allowOk = true;
};

// Slot 1 of the object's table: records each item and event pair in the order the dialog delivers
// them.
int VOSTRA_MEMBER RecordEvent(WDialogBase* self, int item, int event) {
  reinterpret_cast<RecordingObject*>(self)->events.emplace_back(item, event);
  return 0;
}
// Slot 3, asked before the dialog closes. It answers allowOk for kIdOk and 1 for any other result,
// so Esc can always cancel.
std::intptr_t VOSTRA_MEMBER MayClose(WDialogBase* self, std::intptr_t result, std::intptr_t) {
  auto* o = reinterpret_cast<RecordingObject*>(self);
  o->hooks.emplace_back(3, static_cast<long>(result));
  return result == kIdOk ? o->allowOk : 1;
}
// Slot 4, called with the template id before the dialog is shown.
std::intptr_t VOSTRA_MEMBER BeforeShow(WDialogBase* self, std::intptr_t id, std::intptr_t) {
  reinterpret_cast<RecordingObject*>(self)->hooks.emplace_back(4, static_cast<long>(id));
  return 0;
}
// Slot 5, called with the final result once the dialog has closed.
std::intptr_t VOSTRA_MEMBER AfterClose(WDialogBase* self, std::intptr_t result, std::intptr_t) {
  reinterpret_cast<RecordingObject*>(self)->hooks.emplace_back(5, static_cast<long>(result));
  return 0;
}

class DialogsTest : public ::testing::Test {
 protected:
  // Each test starts from the small template's table and a zeroed 32-byte data block that the
  // dialog writes its fields into.
  void SetUp() override {
    table = dialog_test::BuildTable(dialog_test::SmallDialog());
    data.assign(32, 0);
  }
  // Loads a goods catalogue (a JSON list) and gives the goods table, or null.
  HostTable* Goods(const std::string& list) {
    std::string error;
    // Wraps the list in a document of format vostra-host-data/1 and imports it. The goods are then
    // read from table 49 of the store.
    if (!test.Import(R"({"format": "vostra-host-data/1", "goods": )" + list + "}", &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    return test.host().store->Table(49);
  }
  void Keys(const std::string& keys) {
    test.host().options.keys = keys;
    // The screen dump lets a test read back what the script screen drew.
    test.host().options.screenDump = test.dir + "/screen.txt";
  }
  std::string Screen() { return testing_support::TestHost::ReadFile(test.dir + "/screen.txt"); }
  // Construction must set hostWord to the alive marker, because HostRunDialog refuses objects
  // without it. The host's table is then copied and slots 1, 3, 4 and 5 are replaced.
  void MakeObject(RecordingObject& o) {
    HostDialogBaseConstruct(&o.base);
    ASSERT_EQ(o.base.hostWord, host::dialog::kDialogObjectAlive);
    // Static, so the table outlives every object that points at it. Each call refills it with the
    // same entries.
    static void* vtable[35];
    std::memcpy(vtable, o.base.vtable, sizeof vtable);
    vtable[1] = reinterpret_cast<void*>(&RecordEvent);
    vtable[3] = reinterpret_cast<void*>(&MayClose);
    vtable[4] = reinterpret_cast<void*>(&BeforeShow);
    vtable[5] = reinterpret_cast<void*>(&AfterClose);
    o.base.vtable = vtable;
  }
  // HostHandlerBind ties the binding to the object and to HostEventEntryMain. Calling slot 1 of
  // the binding's table yields the handler value that HostRunDialog takes.
  HostHandler Bind(HandlerBinding& binding, RecordingObject& o) {
    HostHandlerBind(&binding, &o.base, &HostEventEntryMain);
    return reinterpret_cast<HandlerValueFn*>(binding.vtable[1])(&binding);
  }

  testing_support::TestHost test;
  testing_support::RecordingSink messages;
  // Declared after test and messages, so it is built once both exist. From then on it routes the
  // host's messages into messages for the whole test.
  host::MessageSinkScope sinkScope{test.host(), &messages};
  std::vector<unsigned char> table;
  std::vector<unsigned char> data;
};

// With no key script and no terminal, the dialog cannot be answered. It is cancelled with exactly
// one message that points to --keys and names the dialog by its caption.
TEST_F(DialogsTest, WithoutTerminalOrScriptADialogIsCancelledWithAMessage) {
  EXPECT_EQ(HostRunDialog(nullptr, table.data(), 100, data.data(), nullptr, 0), kIdCancel);
  ASSERT_EQ(messages.Lines().size(), 1u);
  EXPECT_NE(messages.Lines()[0].find("--keys"), std::string::npos) << messages.Lines()[0];
  EXPECT_NE(messages.Lines()[0].find("Test"), std::string::npos);  // names the dialog
}

TEST_F(DialogsTest, BadTablesAndUnknownTemplatesAreRefusedWithAMessage) {
  Keys("F12");
  std::vector<unsigned char> broken = table;
  broken[8] = 0;  // the record's -1 marker
  EXPECT_EQ(HostRunDialog(nullptr, broken.data(), 100, data.data(), nullptr, 0), kIdCancel);
  // The table is sound but has no template 555. The second message names that id.
  EXPECT_EQ(HostRunDialog(nullptr, table.data(), 555, data.data(), nullptr, 0), kIdCancel);
  ASSERT_EQ(messages.Lines().size(), 2u);
  EXPECT_NE(messages.Lines()[0].find("Nieprawidłowa tablica"), std::string::npos);
  EXPECT_NE(messages.Lines()[1].find("555"), std::string::npos);
}

TEST_F(DialogsTest, EventsReachTheObjectsOperationOneThroughTheBinding) {
  Keys("Alt+x F12");
  RecordingObject o;
  MakeObject(o);
  HandlerBinding binding{};
  const HostHandler handler = Bind(binding, o);
  EXPECT_EQ(HostRunDialog(&o.base, table.data(), 100, data.data(), handler, 0), kIdOk);
  // Alt+x reaches item 0x20 as event 3, and F12 reaches kIdOk as event 1. The first pair is
  // recorded before any key is read.
  const std::vector<std::pair<int, int>> expected = {{0, -2}, {0x20, 3}, {kIdOk, 1}};
  EXPECT_EQ(o.events, expected);
  // The hooks run in order: before show with template 100, the close question with kIdOk, then
  // after close with kIdOk.
  const std::vector<std::pair<int, long>> hooks = {{4, 100}, {3, kIdOk}, {5, kIdOk}};
  EXPECT_EQ(o.hooks, hooks);
  EXPECT_EQ(data[11], 1);  // the box's bit reached the block
  HostHandlerRelease(&binding);
  HostDialogBaseDestroy(&o.base);
  EXPECT_EQ(o.base.hostWord, 0u);
}

// F12 asks to close with kIdOk and MayClose refuses. Esc then asks with kIdCancel, which MayClose
// always allows.
TEST_F(DialogsTest, AnObjectMayRefuseToCloseButEscStillCancels) {
  Keys("F12 Esc");
  RecordingObject o;
  MakeObject(o);
  o.allowOk = false;
  EXPECT_EQ(HostRunDialog(&o.base, table.data(), 100, data.data(), nullptr, 0), kIdCancel);
  EXPECT_EQ(o.hooks.front(), std::make_pair(4, 100L));
  EXPECT_EQ(o.hooks.back(), std::make_pair(5, static_cast<long>(kIdCancel)));
}

TEST_F(DialogsTest, UnconstructedObjectsAndReleasedBindingsAreRefused) {
  Keys("F12");
  // Zero-filled and never constructed, so hostWord lacks the alive marker.
  RecordingObject stray{};
  EXPECT_EQ(HostRunDialog(&stray.base, table.data(), 100, data.data(), nullptr, 0), kIdCancel);
  RecordingObject o;
  MakeObject(o);
  HandlerBinding binding{};
  const HostHandler handler = Bind(binding, o);
  HostHandlerRelease(&binding);
  // The binding was released before the run, so its handler is refused. No event reaches the
  // object, and each of the two refusals leaves a message.
  EXPECT_EQ(HostRunDialog(&o.base, table.data(), 100, data.data(), handler, 0), kIdCancel);
  EXPECT_EQ(messages.Lines().size(), 2u);
  EXPECT_TRUE(o.events.empty());
}

TEST_F(DialogsTest, OnTheCommandLineTheInstallNoticeIsPrintedAndAnsweredOne) {
  std::int32_t answer = 0;
  std::string text;
  // Converted because the host takes its texts in Mazovia. The printed line comes back in UTF-8.
  ASSERT_TRUE(host::Utf8ToMazovia("Zainstalowano wtyczkę do programu:\nEksport", text));
  HostRunDialogById(1668, &answer, 0, text.c_str());
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(messages.Lines().size(), 1u);
  EXPECT_NE(messages.Lines()[0].find("Zainstalowano wtyczkę"), std::string::npos);
}

TEST_F(DialogsTest, TheGoodsChooserLoadsTheChosenRecordAndItsKey) {
  HostTable* goods = Goods(R"([{"key": 4, "name": "Młotek", "attr": 1},
                                {"key": 12, "name": "Gwóźdź", "attr": 3}])");
  ASSERT_NE(goods, nullptr);
  struct Case {
    const char* keys;
    int view;
    bool chosen;
  };
  // One script for all cases: each chooser takes its keys in turn.
  Keys("Down Enter Esc Enter");
  // The third case asks for view 99 instead of 147 and is expected to choose nothing.
  const Case cases[] = {{"Down Enter", 147, true}, {"Esc", 147, false}, {"(none)", 99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HostChooserPrepare(0, 0);
    // A result of zero or more means a record was chosen.
    const int result = HostChooseRecord(0, 0, c.view, 0, 0, goods, 0, 0, "", 0, 0);
    EXPECT_EQ(result >= 0, c.chosen);
    if (c.chosen) {
      EXPECT_EQ(*HostGetChosenKey(), 12);
      // After a choice the table's current record is the chosen one. Its name is stored in Mazovia
      // and is converted to UTF-8 to compare.
      const auto* record = static_cast<const K9Record*>(goods->record);
      EXPECT_EQ(host::MazoviaToUtf8(std::string(record->name.view())), "Gwóźdź");
      EXPECT_EQ(record->attr.get(), 3);
    } else {
      // Cancelling leaves the chosen key at zero.
      EXPECT_EQ(*HostGetChosenKey(), 0);
    }
  }
}

// Typing in a chooser jumps to the first line that starts with the typed text, whatever the
// case of its letters, Polish letters included.
TEST_F(DialogsTest, TypingInTheGoodsChooserFindsNamesWhateverTheirCase) {
  HostTable* goods = Goods(R"([{"key": 1, "name": "Młotek", "attr": 1},
      {"key": 2, "name": "Śruba", "attr": 2}, {"key": 3, "name": "Żarówka", "attr": 3},
      {"key": 4, "name": "Gwóźdź", "attr": 4}, {"key": 5, "name": "ŁOPATA", "attr": 5}])");
  ASSERT_NE(goods, nullptr);
  struct Case {
    const char* typed;
    int key;
  };
  const Case cases[] = {{"ż", 3}, {"śR", 2}, {"gwÓ", 4}, {"łopata", 5}, {"MŁ", 1}};
  std::string keys;
  // One script for all cases. Each chooser takes one typed text and the Enter after it, so "śR"
  // has to land on Śruba.
  for (const Case& c : cases) keys += std::string("Text:") + c.typed + " Enter ";
  Keys(keys);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    HostChooserPrepare(0, 0);
    ASSERT_GE(HostChooseRecord(0, 0, 147, 0, 0, goods, 0, 0, "", 0, 0), 0);
    EXPECT_EQ(*HostGetChosenKey(), c.key);
  }
}

TEST_F(DialogsTest, TheViewerOnTheCommandLineNamesTheFile) {
  std::string title;
  ASSERT_TRUE(host::Utf8ToMazovia("Podgląd pliku", title));
  testing::internal::CaptureStderr();
  // With no terminal, the viewer only prints its title, converted to UTF-8, and the file's path to
  // standard error.
  HostViewFile("/tmp/wynik.txt", "l-1Tekst", 0, title.c_str(), 0, 3, 18);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Podgląd pliku: /tmp/wynik.txt\n");
}

TEST_F(DialogsTest, TheProgressWindowShowsWhileARunPollsAndEndsWithTheNextWindow) {
  Keys("F12 F12");
  // The first run leaves the script screen in place, and the progress window is drawn on it.
  ASSERT_EQ(HostRunDialog(nullptr, table.data(), 100, data.data(), nullptr, 0), kIdOk);
  auto* script = dynamic_cast<host::dialog::ScriptScreen*>(test.host().dialogs->screen());
  ASSERT_NE(script, nullptr);
  // Documents done and documents in all. Polling the interface turns them into the progress
  // window.
  test.host().walk = {12345, 20000};
  test.host().pollUi();
  const std::string shown = script->last().Text();
  EXPECT_NE(shown.find("Przetwarzanie"), std::string::npos) << shown;
  // The whole line fits the template's line of 40 characters, break hint included.
  EXPECT_NE(shown.find("Dokumenty: 12345 z 20000  Esc - przerwij"), std::string::npos) << shown;
  // Redrawn at most every 100 ms: a step at once after changes nothing on the screen.
  test.host().walk = {12346, 20000};
  test.host().pollUi();
  EXPECT_EQ(script->last().Text(), shown);
  // Opening the next dialog takes the progress window off the screen.
  ASSERT_EQ(HostRunDialog(nullptr, table.data(), 100, data.data(), nullptr, 0), kIdOk);
  EXPECT_EQ(script->last().Text().find("Przetwarzanie"), std::string::npos);
}

// The processing window's line keeps the count and the break hint within the line's width,
// dropping the label's length and the percentage first; a total that is not known (or passed)
// leaves the count alone.
TEST(ProgressText, TheWindowLineKeepsTheCountAndTheBreakHintWithinItsWidth) {
  struct Case {
    int width;
    std::int64_t done, total;
    const char* line;
  };
  // At width 60 the percentage fits, and 12345 of 20000 is 61.7%, shown as 61. At 40 the
  // percentage goes first. With six-digit counts the label shrinks to "Dok.". A total of -1, or a
  // done count above the total, drops the "z" part. At 30 the label goes, and at 20 only "Esc" of
  // the hint is left.
  const Case cases[] = {
      {60, 12345, 20000, "Dokumenty: 12345 z 20000 (61%)   Esc - przerwij"},
      {40, 12345, 20000, "Dokumenty: 12345 z 20000  Esc - przerwij"},
      {40, 100000, 100000, "Dok. 100000 z 100000  Esc - przerwij"},
      {40, 7, -1, "Dokumenty: 7   Esc - przerwij"},
      {40, 9, 3, "Dokumenty: 9   Esc - przerwij"},
      {40, 0, 0, "Dokumenty: 0 z 0   Esc - przerwij"},
      {30, 12345, 20000, "12345 z 20000  Esc - przerwij"},
      {20, 12345, 20000, "12345 z 20000 Esc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host::dialog::ProgressWindowLine(c.width, c.done, c.total), c.line);
  }
}

// The terminal's line: documents, then the rate and the time left once the run has gone for a
// second; what does not fit the terminal goes from the end.
TEST(ProgressText, TheTerminalLineAddsTheRateAndTheTimeLeftWhereItFits) {
  struct Case {
    int width;
    std::int64_t done, total, elapsedMs;
    const char* line;
  };
  // After 500 ms no rate is shown. After 2000 ms, 2500 documents give 1250 per second. The
  // remaining 7500 then take 6 s, and 297500 take 238 s, shown as 3 min 58 s. 2500 of 300000
  // rounds down to 0%. Narrower widths drop the time left, then the rate, then the label.
  const Case cases[] = {
      {100, 2500, 10000, 500, "Dokumenty: 2500 z 10000 (25%)"},
      {100, 2500, 10000, 2000, "Dokumenty: 2500 z 10000 (25%), 1250 dok./s, pozostało ok. 6 s"},
      {100, 2500, 300000, 2000,
       "Dokumenty: 2500 z 300000 (0%), 1250 dok./s, pozostało ok. 3 min 58 s"},
      {100, 2500, -1, 2000, "Dokumenty: 2500, 1250 dok./s"},
      {50, 2500, 10000, 2000, "Dokumenty: 2500 z 10000 (25%), 1250 dok./s"},
      {30, 2500, 10000, 2000, "Dokumenty: 2500 z 10000 (25%)"},
      {20, 2500, 10000, 2000, "2500 z 10000 (25%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host::dialog::ProgressConsoleLine(c.width, c.done, c.total, c.elapsedMs), c.line);
  }
}

}  // namespace

namespace {

TEST_F(DialogsTest, TheMailDialogSavesWhatWasTypedOnOkAndNothingOnCancel) {
  struct Case {
    const char* keys;
    bool saved;
  };
  // The first script fills the address, sender and password and saves with F12. The second types
  // only the address and leaves with Esc.
  const Case cases[] = {
      {"Right Tab Tab Text:smtps://poczta.example.pl:465 Tab Text:biuro@example.pl Tab Tab Tab "
       "Text:tajne F12",
       true},
      {"Right Tab Tab Text:smtps://poczta.example.pl:465 Esc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case has a host of its own, so settings saved by the first case cannot show up in the
    // second. Its messages still go to the fixture's recorder.
    testing_support::TestHost own;
    host::MessageSinkScope sink(own.host(), &messages);
    own.host().options.keys = c.keys;
    own.host().options.screenDump = own.dir + "/screen.txt";
    // The dialog answers 1 when the settings were saved and 0 when it was cancelled.
    EXPECT_EQ(HostConfigureMail(0, 4, 1), c.saved ? 1 : 0);
    const host::services::MailSettings s = host::services::LoadMailSettings(own.host());
    const std::string screen = testing_support::TestHost::ReadFile(own.dir + "/screen.txt");
    if (c.saved) {
      EXPECT_EQ(s.transport, "smtp");
      EXPECT_EQ(s.smtpUrl, "smtps://poczta.example.pl:465");
      EXPECT_EQ(s.sender, "biuro@example.pl");
      EXPECT_EQ(s.password, "tajne");
      EXPECT_NE(screen.find("[*****"), std::string::npos) << screen;  // the password is masked
    } else {
      // Nothing was saved, so loading gives the outbox transport and no address.
      EXPECT_EQ(s.transport, "outbox");
      EXPECT_TRUE(s.smtpUrl.empty());
    }
  }
}

}  // namespace
