// Whose database file is opened, the export's snapshot and the database's work lock, and what
// materialisation makes of texts that another program stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "status_assert.h"
#include "store/store.h"
#include "store_fixture.h"

namespace {

// A connection of "another program" to the test's database file.
class Other {
 public:
  // sqlite3_open creates the file when it is absent. The busy timeout is how long a locked write
  // keeps retrying before it gets SQLITE_BUSY; 100 ms keeps the expected refusals short.
  explicit Other(const std::string& path, int busyMillis = 100) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, busyMillis);
  }
  ~Other() { sqlite3_close(db_); }
  // Returns the SQLite result code; the error text is dropped.
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Gives the first column of the first row, or -1 when the statement does not prepare or yields
  // no row. sqlite3_finalize accepts the null statement left by a failed prepare.
  int Int(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Keeps the errors the host shows.
class Errors : public host::MessageSink {
 public:
  int Show(const std::string&, const std::string&, int) override { return 1; }
  void CloseNotice() override {}
  // Error texts are kept in the order shown; every other message is ignored.
  int ShowError(const std::string& text) override {
    errors.push_back(text);
    return 0;
  }
  std::vector<std::string> errors;
};

// The whole file as raw bytes, so a comparison catches any change the host makes to a file it
// refuses.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every case gets a fresh host, and with it a fresh folder. A refusal must name the file's path
// and must leave its bytes exactly as they were before the import.
TEST(DatabaseFile, OnlyOurFilesAreOpenedAndOthersAreLeftAsTheyAre) {
  struct Case {
    const char* name;
    const char* sql;      // makes the file
    const char* refusal;  // empty: taken
  };
  const Case cases[] = {
      {"a table of another program", "CREATE TABLE invoice(x);",
       "nie jest bazą danych tego programu"},
      {"our schema version, another application",
       "PRAGMA application_id = 7; PRAGMA user_version = 1; CREATE TABLE t(x);",
       "nie jest bazą danych tego programu"},
      {"a later schema of ours", "PRAGMA application_id = 1448301650; PRAGMA user_version = 3;",
       "nieznaną wersję 3"},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TestHost h;
    const std::string path = h.dir + "/vostra.db";
    { Other(path, 100).Exec(c.sql); }
    const std::string before = ReadAll(path);
    std::string error;
    bool taken = h.Import(R"({"format": "vostra-host-data/1"})", &error);
    if (*c.refusal) {
      EXPECT_FALSE(taken);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_NE(error.find(platform::SystemPathText(path)), std::string::npos) << error;
      EXPECT_TRUE(ReadAll(path) == before) << "the file was changed";
    } else {
      EXPECT_TRUE(taken) << error;
    }
  }
}

TEST(DatabaseFile, OurFileFromBeforeTheApplicationIdIsTakenAndGetsIt) {
  testing_support::TestHost h;
  // Without a file there before, the import creates one of this program's own.
  ASSERT_TRUE(h.Import(R"({"format": "vostra-host-data/1", "contractors": [{"id": 1}]})"));
  const std::string path = h.dir + "/vostra.db";
  { Other(path).Exec("PRAGMA application_id = 0"); }

  testing_support::TestHost again;  // a new host over the same file
  again.host().options.dbPath = path;
  std::ostringstream dump;
  ASSERT_TRUE(testing_support::IsOk(again.host().store->Dump(dump)));
  EXPECT_NE(dump.str().find("\"id\":1"), std::string::npos) << dump.str();
  // An application id of 0 is taken, and the file is then stamped with 0x56535452, the value the
  // "later schema" case writes in decimal as 1448301650.
  EXPECT_EQ(Other(path).Int("PRAGMA application_id"), 0x56535452);
}

// The two invoices share kind 811 and contractor 1, so each cursor over kind 811 below meets
// exactly two rows.
constexpr const char* kDocuments = R"({"format": "vostra-host-data/1",
  "contractors": [{"id": 1, "name": "Klient"}],
  "invoices": [
    {"documentId": 1, "kind": 811, "number": "FV 1", "contractorId": 1, "issueDate": "2024-03-01"},
    {"documentId": 2, "kind": 811, "number": "FV 2", "contractorId": 1, "issueDate": "2024-03-02"}
  ]})";

TEST(Snapshot, WritersWaitUntilTheMarksAndTheMarksAreThoseRead) {
  testing_support::TestHost h;
  ASSERT_TRUE(h.Import(kDocuments));
  host::store::Store& store = *h.host().store;
  const std::string path = h.dir + "/vostra.db";
  // The work lock comes before the snapshot, and both stay in force while the cursor reads and the
  // marks are gathered.
  ASSERT_TRUE(testing_support::IsOk(store.LockForWork("test")));
  ASSERT_TRUE(testing_support::IsOk(store.BeginSnapshot()));

  HostMarker marker{};
  HostMarkerInit(&marker);
  HostCursor cursor{};
  ASSERT_EQ(HostCursorOpen(&cursor, HostGetTable(kTableTspr), 811, nullptr, 0, 0), 1);
  while (HostCursorNext(&cursor) == 1) {
    auto* r = static_cast<const TsprRecord*>(HostGetTable(kTableTspr)->record);
    // Marks are only gathered here: while the snapshot is open, writers wait, and nothing is
    // stored until the commit.
    HostMarkerAdd(&marker, 811, r->documentId.get());
    // Another program that writes now waits, and is refused after its busy timeout.
    EXPECT_EQ(Other(path).Exec("DELETE FROM invoice"), SQLITE_BUSY);
  }
  HostCursorFree(&cursor);
  // The commit returns the number of marked documents (here 2), stores the marks and ends the
  // snapshot.
  EXPECT_EQ(HostMarkerCommit(&marker), 2);
  HostMarkerDestroy(&marker);

  // The marks ended the snapshot: writers get their turn, and the marks are stored.
  EXPECT_EQ(Other(path).Int("SELECT count(*) FROM invoice WHERE exportFlags & 4"), 2);
  EXPECT_EQ(Other(path).Exec("UPDATE invoice SET number = 'X' WHERE documentId = 1"), SQLITE_OK);
  store.UnlockWork();
}

// Inside one snapshot a contractor is read once and then served as it was read; the next
// snapshot sees what was written in between, a contractor added since included.
TEST(Snapshot, ContractorsAreReadAgainInTheNextSnapshot) {
  testing_support::TestHost h;
  ASSERT_TRUE(h.Import(kDocuments));
  host::store::Store& store = *h.host().store;
  const std::string path = h.dir + "/vostra.db";
  // Sets the key through HostContractorKey, then looks it up. A result of 1 means found, and the
  // record is read from the K4 table; "(brak)" stands for not found.
  auto contractor = [](std::int32_t key) -> std::string {
    *HostContractorKey() = key;
    if (HostFindContractor(-1) != 1) return "(brak)";
    auto* r = static_cast<const K4Record*>(HostGetTable(kTableK4)->record);
    return std::string(r->name.view());
  };
  // The first round reads the imported data. After its unlock, another connection renames
  // contractor 1 and adds contractor 2, and the second round must see both changes; the break
  // keeps those writes from running twice.
  for (const char* name : {"Klient", "Nowy klient"}) {
    ASSERT_TRUE(testing_support::IsOk(store.LockForWork("eksport")));
    ASSERT_TRUE(testing_support::IsOk(store.BeginSnapshot()));
    // Within one snapshot, repeated lookups, a miss included, must give the same answers as the
    // first.
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(contractor(1), name);
      EXPECT_EQ(contractor(2), std::string(name) == "Klient" ? "(brak)" : "Drugi");
      EXPECT_EQ(contractor(1), name);
    }
    store.UnlockWork();
    if (std::string(name) != "Klient") break;
    ASSERT_EQ(Other(path).Exec("UPDATE contractor SET name = 'Nowy klient' WHERE id = 1"),
              SQLITE_OK);
    ASSERT_EQ(Other(path).Exec("INSERT INTO contractor (id, name) VALUES (2, 'Drugi')"), SQLITE_OK);
  }
}

TEST(Snapshot, ACommandThatEndsWithoutMarksKeepsNothingAndImportsWaitForIt) {
  testing_support::TestHost h;
  ASSERT_TRUE(h.Import(kDocuments));
  host::store::Store& store = *h.host().store;
  ASSERT_TRUE(testing_support::IsOk(store.LockForWork("eksport")));
  ASSERT_TRUE(testing_support::IsOk(store.BeginSnapshot()));
  HostMarker marker{};
  HostMarkerInit(&marker);
  HostMarkerAdd(&marker, 811, 1);
  // Destroying the marker without a commit stores no marks.
  HostMarkerDestroy(&marker);  // no commit: the run did not deliver

  // Another host of this program over the same file: its import is refused at once.
  testing_support::TestHost second;
  // The second host is a separate host over the same file. While the first holds the work lock,
  // its import is refused at once with the "busy" message instead of waiting.
  second.host().options.dbPath = h.dir + "/vostra.db";
  std::string why;
  EXPECT_FALSE(second.Import(kDocuments, &why));
  EXPECT_NE(why.find("jest teraz zajęta"), std::string::npos) << why;

  store.UnlockWork();
  // After the unlock, no invoice carries bit 4, and the second import goes through.
  EXPECT_EQ(Other(h.dir + "/vostra.db").Int("SELECT count(*) FROM invoice WHERE exportFlags & 4"),
            0);
  EXPECT_TRUE(second.Import(kDocuments, &why)) << why;
}

TEST(Materialise, TextsOfAnotherProgramStayOnOneLineAndUnexportableOnesAreNamed) {
  testing_support::TestHost h;
  ASSERT_TRUE(h.Import(kDocuments));
  const std::string path = h.dir + "/vostra.db";
  // Control characters (also a NUL inside) become blanks, one for one.
  ASSERT_EQ(Other(path).Exec("UPDATE invoice SET number = 'A' || char(13) || char(10) || '}' || "
                             "char(0) || 'B' WHERE documentId = 1"),
            SQLITE_OK);
  HostCursor cursor{};
  ASSERT_EQ(HostCursorOpen(&cursor, HostGetTable(kTableTspr), 811, nullptr, 0, 0), 1);
  ASSERT_EQ(HostCursorNext(&cursor), 1);
  auto* r = static_cast<const TsprRecord*>(HostGetTable(kTableTspr)->record);
  // The buffer is one byte longer than the field and starts zeroed, so the copy always ends in a
  // terminator.
  char number[sizeof r->number + 1] = {};
  std::memcpy(number, &r->number, sizeof r->number);
  // Each control character becomes one blank: CR and LF give the two blanks after "A", and the NUL
  // gives the one before "B".
  EXPECT_STREQ(number, "A  } B");
  HostCursorFree(&cursor);

  struct Case {
    const char* name;
    const char* sql;
    const char* told;
  };
  // Each case spoils invoice 2 alone, so invoice 1 reads cleanly and the one error names "FV 2": a
  // character outside Windows-1250, bytes that are not valid UTF-8, and a date stored in a form
  // other than RRRRMMDD.
  const Case cases[] = {
      {"box drawing", "UPDATE invoice SET contractorName = 'Sklep ╬' WHERE documentId = 2",
       "pole \"contractorName\": znak \"╬\" nie istnieje w stronie kodowej Windows-1250"},
      {"not UTF-8",
       "UPDATE invoice SET contractorName = CAST(X'C328' AS TEXT) WHERE documentId = 2",
       "pole \"contractorName\": tekst w bazie nie jest zapisem UTF-8"},
      {"a date of another form", "UPDATE invoice SET issueDate = '2024-03-02' WHERE documentId = 2",
       "pole \"issueDate\": \"2024-03-02\" nie jest prawdziwą datą w postaci RRRRMMDD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The import is repeated before each case.
    ASSERT_TRUE(h.Import(kDocuments));
    ASSERT_EQ(Other(path).Exec(c.sql), SQLITE_OK);
    Errors sink;
    // The sink is installed only while the cursor runs and is removed before it goes out of scope.
    h.host().messages = &sink;
    ASSERT_EQ(HostCursorOpen(&cursor, HostGetTable(kTableTspr), 811, nullptr, 0, 0), 1);
    // Reading invoice 2 shows exactly one error and then ends the loop by throwing
    // platform::SE_Exception.
    EXPECT_THROW(
        {
          while (HostCursorNext(&cursor) == 1) {
          }
        },
        platform::SE_Exception);
    HostCursorFree(&cursor);
    h.host().messages = nullptr;
    ASSERT_EQ(sink.errors.size(), 1u);
    // The shown text is in Mazovia and is converted to UTF-8 for the comparison. It names the
    // table, the document number, its kind and id, then the field and the reason.
    std::string told = host::MazoviaToUtf8(sink.errors[0]);
    EXPECT_NE(told.find("tabela invoice, dokument \"FV 2\" (rodzaj 811, id 2)"), std::string::npos)
        << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
  }
}

}  // namespace
