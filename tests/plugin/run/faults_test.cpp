// Runs that go wrong: every write of the file failing in turn, structured exceptions from the
// host, and the run's state bit.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "frame/host_imports.h"
#include "import_patch.h"
#include "platform/platform.h"
#include "run_fixture.h"
#include "services/fault_injection.h"
#include "services/ini.h"

namespace {

using run_test::ExportedNumbers;
using run_test::RunHost;

const char kSettings[] =
    "[ZantoriaMK]\nOpcje=3,0,0,0,0\n[DekrSchema_1]\nRejestr1=SPRZ\n"
    "Rejestr2=EXP\nRejestr3=KOR\nRejestr4=KEXP\n";

// The numbers of the documents that a clean run over the fixture exports.
const std::vector<std::string> kAllInvoices = {"FV 1/03/2024", "FV 5/03/2024", "PAR 7/2024",
                                               "EXP 1/2024", "FV 2/03/2024"};

// Fails the n-th write of the run (n = 1, 2, ...) until a run passes without a fault. Every
// run ends either complete (the expected file, documents marked) or with the failure shown,
// no export file and no temporary file left, and nothing marked.
TEST(Faults, EveryFailedWriteEndsCleanly) {
  const std::string expected = run_test::ExpectedExport("invoices.expected.txt");
  int faults = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " fails");
    RunHost h;
    h.ImportFixture("invoices.json");
    h.WriteSettings(kSettings);

    host::services::FailWriteAfter(n);
    h.Run();
    const bool fired = host::services::WriteFaultFired();
    host::services::ClearWriteFault();

    if (!fired) {
      EXPECT_TRUE(run_test::SameFile(expected, h.Exported()));
      break;
    }
    ++faults;
    EXPECT_TRUE(h.sink.Shown(
        run_test::Mazovia("Błąd zapisu pliku: " + h.ExportPath() + "\nOperacja niekompletna!")));
    EXPECT_FALSE(h.sink.Shown(run_test::Summary(5, 0)));
    EXPECT_TRUE(h.ExportFolder().empty()) << "left: " << h.ExportFolder().front();

    // Nothing was marked: a run that skips exported documents writes them all.
    h.WriteSettings("[ZantoriaMK]\nOpcje=3,2,0,0,0\n");
    h.Run();
    EXPECT_EQ(ExportedNumbers(h.Exported()), kAllInvoices);
    ASSERT_LT(n, 5000) << "the countdown never ran out";
  }
  EXPECT_GT(faults, 10);  // the file takes many writes; each one was failed once
}

// A fault in the middle of the walk: the host raises a structured exception from its break
// test. The exception leaves the command, the state bit is cleared again, the incomplete file
// is removed and nothing is marked.
TEST(Faults, ExceptionDuringTheWalkLeavesNothingBehind) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings("[ZantoriaMK]\nOpcje=3,2,0,0,0\n");
  int polls = 0;
  h.host().pollUi = [&] {
    if (++polls == 3) platform::RaiseException(0xC0000006u, 0, 0, nullptr);
  };

  EXPECT_THROW(h.Run(), platform::SE_Exception);

  EXPECT_EQ(h.host().stateFlags & 0x8000, 0);
  EXPECT_TRUE(h.ExportFolder().empty());
  h.host().pollUi = nullptr;
  h.Run();
  EXPECT_EQ(ExportedNumbers(h.Exported()), kAllInvoices);
}

// Counts the host's construction and destruction of exporter objects for one test.
class ObjectSpy {
 public:
  ObjectSpy()
      : construct_(kPos_HostDialogBaseConstruct, &Construct),
        destroy_(kPos_HostDialogBaseDestroy, &Destroy) {
    realConstruct_ = construct_.original<HostDialogBaseConstruct_fn>();
    realDestroy_ = destroy_.original<HostDialogBaseDestroy_fn>();
    constructed = destroyed = 0;
  }
  ObjectSpy(const ObjectSpy&) = delete;
  ObjectSpy& operator=(const ObjectSpy&) = delete;

  static inline int constructed = 0;
  static inline int destroyed = 0;

 private:
  // Member functions of the host's class: the object is the receiver (VOSTRA_MEMBER).
  static void VOSTRA_MEMBER Construct(WDialogBase* self) {
    ++constructed;
    realConstruct_(self);
  }
  static void VOSTRA_MEMBER Destroy(WDialogBase* self) {
    ++destroyed;
    realDestroy_(self);
  }

  testing_support::ImportPatch construct_, destroy_;
  static inline HostDialogBaseConstruct_fn* realConstruct_ = nullptr;
  static inline HostDialogBaseDestroy_fn* realDestroy_ = nullptr;
};

TEST(Faults, StateBitIsSetForTheRunAndRestored) {
  struct Case {
    const char* name;
    std::uint16_t before;
    bool throwAtSummary;
  };
  const Case cases[] = {
      {"clear before", 0x0001, false},
      {"set before", 0x8001, false},
      {"clear before, exception", 0x0001, true},
      {"set before, exception", 0x8001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHost h;
    h.ImportFixture("invoices.json");
    h.host().stateFlags = c.before;
    ObjectSpy objects;
    int during = -1;
    h.sink.onShow = [&](const std::string&, const std::string&) {
      during = h.host().stateFlags;
      if (c.throwAtSummary) platform::RaiseException(0xC0000005u, 0, 0, nullptr);
    };

    if (c.throwAtSummary)
      EXPECT_THROW(h.Run(), platform::SE_Exception);
    else
      EXPECT_EQ(h.Run(), 0);

    EXPECT_EQ(during, c.before | 0x8000);
    EXPECT_EQ(h.host().stateFlags, c.before);
    EXPECT_EQ(ObjectSpy::constructed, 1);
    EXPECT_EQ(ObjectSpy::destroyed, 1);
  }
}

// The host cannot store the marks (its database refuses the transaction): the file is kept
// and reported, and the user is told that the documents are not marked.
TEST(Faults, MarksThatCannotBeStoredAreReported) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings(kSettings);
  {
    testing_support::ImportPatch refuse(
        kPos_HostMarkerCommit, +[](HostMarker*) { return -1; });
    h.Run();
  }

  EXPECT_TRUE(h.sink.Shown(
      run_test::Mazovia("Błąd zaznaczania wyeksportowanych dokumentów!\nOperacja niekompletna!")));
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"), h.Exported()));
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
}

// The database refuses the marks itself (here a trigger of another program): the user reads
// the database's own reason besides the module's message, and nothing is marked.
TEST(Faults, MarksTheDatabaseRefusesAreReportedWithItsReason) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings(kSettings);
  sqlite3* other = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2((h.test.dir + "/vostra.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TRIGGER refuse BEFORE UPDATE OF exportFlags ON invoice BEGIN "
                         "SELECT RAISE(ABORT, 'zablokowane przez inny program'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close_v2(other);

  h.Run();

  EXPECT_TRUE(h.sink.Shown(
      run_test::Mazovia("Błąd zaznaczania wyeksportowanych dokumentów!\nOperacja niekompletna!")));
  ASSERT_EQ(h.sink.errors.size(), 1u);
  const std::string told = host::MazoviaToUtf8(h.sink.errors[0]);
  EXPECT_NE(told.find("zablokowane przez inny program"), std::string::npos) << told;
  EXPECT_NE(told.find("znaczniki wyeksportowanych dokumentów"), std::string::npos) << told;
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"), h.Exported()));
}

// A relative file name that a long export folder makes too long: the folder is blamed, and no
// file is written.
TEST(Faults, ExportFolderTooLongIsBlamedOnTheFolder) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings(kSettings);
  const std::string folder = h.ExportDir() + "/" + std::string(100, 'a') + "/" +
                             std::string(100, 'b') + "/" + std::string(100, 'c');
  h.host().options.exportDir = folder;

  h.Run();

  ASSERT_FALSE(h.sink.errors.empty());
  const std::string told = host::MazoviaToUtf8(h.sink.errors[0]);
  // The host names the folder as the system spells paths (backslashes on Windows).
  const std::string shown = std::filesystem::path(folder).make_preferred().string();
  EXPECT_NE(told.find("Folder eksportu " + shown + " jest za długi"), std::string::npos) << told;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The host cannot give one of the eight tables: the run ends with the one message, before any
// table mode is set, any setting is written or any file is opened.
TEST(Faults, MissingTableEndsTheRunBeforeAnythingElse) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings(kSettings);
  static HostGetTable_fn* realGetTable;
  static int modesSet;
  modesSet = 0;
  {
    testing_support::ImportPatch getTable(
        kPos_HostGetTable, +[](int number) -> HostTable* {
          return number == kTableK11 ? nullptr : realGetTable(number);
        });
    realGetTable = getTable.original<HostGetTable_fn>();
    testing_support::ImportPatch setMode(
        kPos_HostTableSetMode, +[](HostTable*, int) { return ++modesSet, 0; });
    h.Run();
  }

  ASSERT_EQ(h.sink.messages.size(), 1u);
  EXPECT_EQ(h.sink.messages[0].title, run_test::Mazovia("Błąd"));
  EXPECT_EQ(h.sink.messages[0].text,
            run_test::Mazovia("Błąd operacji dyskowej podczas inicjacji CZantoriaKHTowary!\n"
                              "Operacja niekompletna!"));
  EXPECT_EQ(modesSet, 0);
  EXPECT_TRUE(h.ExportFolder().empty());
  EXPECT_EQ(h.Settings(), run_test::Mazovia(kSettings));
}

// A file name that names an environment variable that is not set cannot be expanded: the user
// is told so, in Polish, and nothing is created, no folder named after the variable either.
TEST(Faults, AFileNameThatCannotBeExpandedEndsTheRunWithAMessage) {
  ::unsetenv("VOSTRA_NIE_MA_TAKIEJ");
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings(
      "[ZantoriaMK]\nOpcje=3,0,0,0,0\nFile=$VOSTRA_NIE_MA_TAKIEJ/VOSTRA.TXT\n[DekrSchema_1]\n"
      "Rejestr1=SPRZ\n");

  h.Run();

  ASSERT_EQ(h.sink.messages.size(), 1u);
  EXPECT_EQ(h.sink.messages[0].title, "Uwaga");
  EXPECT_EQ(h.sink.messages[0].text,
            run_test::Mazovia("Nie można ustalić ścieżki pliku: $VOSTRA_NIE_MA_TAKIEJ/VOSTRA.TXT\n"
                              "Nazwa pliku odwołuje się do nieustawionej zmiennej środowiska albo "
                              "jest za długa.\nOperacja niekompletna!"));
  EXPECT_TRUE(h.ExportFolder().empty());
  EXPECT_FALSE(std::filesystem::exists(h.ExportDir() + "/$VOSTRA_NIE_MA_TAKIEJ"));
}

}  // namespace

namespace {

// Every write of an attended run that packs, mails into the outbox and saves its settings,
// failed in turn: the export file, the archive, the outbox message and the settings file are
// each whole or absent (or, for the export and the settings, as they were), nothing of the host
// is left beside them, and the documents are marked only with a file that was delivered or
// whose packing failed.
TEST(Faults, EveryFailedWriteOfADeliveredRunEndsCleanly) {
  namespace fs = std::filesystem;
  const char kPrevious[] = "poprzedni eksport\r\n";
  const std::string settings =
      std::string("[ZantoriaMK]\nOpcje=3,1,0,0,0\n") + run_test::kRegisters;
  int faults = 0, archives = 0, mails = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " fails");
    RunHost h("20240315", false);
    h.host().options.keys = "F12";
    h.ImportFixture("invoices.json");
    h.WriteSettings(settings);
    std::ofstream(h.test.dir + "/config/Poczta.ini")
        << "[Poczta]\nRecipient=ksiegowa@example.com\n";
    std::ofstream(h.ExportPath(), std::ios::binary) << kPrevious;

    host::services::CommandOutcome outcome;
    host::services::FailWriteAfter(n);
    h.Run(&outcome);
    const bool fired = host::services::WriteFaultFired();
    host::services::ClearWriteFault();

    // The archive: whole or absent. The text file: the previous one, or gone into the archive
    // (a packing that fails keeps the new one).
    const std::string archive = h.ExportDir() + "/VOSTRA.zip";
    const bool packed = fs::exists(archive);
    if (packed) {
      ++archives;
      std::string check;
      if (FILE* pipe = popen(("unzip -tq '" + archive + "' 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) check += buffer;
        EXPECT_EQ(pclose(pipe), 0) << check;
      }
      EXPECT_FALSE(fs::exists(h.ExportPath()));
    } else if (fs::exists(h.ExportPath()) && h.Exported() != kPrevious) {
      EXPECT_TRUE(
          run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"), h.Exported()));
    }
    // The outbox: no message or one whole message.
    std::vector<std::string> sent;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(h.test.dir + "/config/outbox", ec))
      sent.push_back(e.path().filename().string());
    ASSERT_LE(sent.size(), 1u);
    if (!sent.empty()) {
      ++mails;
      EXPECT_TRUE(packed);
      const std::string mail = run_test::ReadBytes(h.test.dir + "/config/outbox/" + sent[0]);
      EXPECT_EQ(mail.substr(mail.size() - 4), "--\r\n") << sent[0];
    }
    // The settings: a settings file still, the old one or with some keys of this run.
    host::Result<host::services::IniDocument> parsed =
        host::services::IniDocument::Parse(h.Settings(), {});
    EXPECT_TRUE(parsed.ok()) << parsed.status().message();
    for (const std::string& folder :
         {h.ExportDir(), h.test.dir + "/config", h.test.dir + "/config/outbox"})
      for (const auto& e : fs::directory_iterator(folder, ec))
        EXPECT_EQ(e.path().filename().string().find(".vostra-"), std::string::npos) << e.path();
    // Marks go with a message that went out, or with a file whose packing failed (the run
    // then marks without mailing).
    std::vector<std::string> marked;
    {
      sqlite3* db = nullptr;
      sqlite3_open((h.test.dir + "/vostra.db").c_str(), &db);
      sqlite3_exec(
          db, "SELECT number FROM invoice WHERE exportFlags & 4",
          [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
            return 0;
          },
          &marked, nullptr);
      sqlite3_close(db);
    }
    const bool newText = fs::exists(h.ExportPath()) && h.Exported() != kPrevious;
    EXPECT_EQ(!marked.empty(), !sent.empty() || (newText && !packed));
    EXPECT_EQ(outcome.deliveryFailed, !outcome.published.empty() && sent.empty());

    if (!fired) {
      EXPECT_TRUE(packed);
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
      EXPECT_NE(h.Settings().find("Opcje=3,1,0,0,0"), std::string::npos);
      break;
    }
    ++faults;
    ASSERT_LT(n, 5000) << "the countdown never ran out";
  }
  // Each kind of write failed at least once: of the export, of the archive, of the outbox.
  EXPECT_GT(faults, 10);
  EXPECT_GT(archives, 1);
  EXPECT_GT(mails, 1);
}

}  // namespace
