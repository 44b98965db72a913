// Complete export files, byte for byte, against expected files written out by hand from the
// format's block templates (fixtures/*.expected.txt, UTF-8 with LF in the repository; the test
// turns them into Windows-1250 with CR LF, the form of the finished file).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include <string>

#include "run_fixture.h"

namespace {

using run_test::ExpectedExport;
using run_test::RunHost;
using run_test::SameFile;

struct GoldenCase {
  const char* name;
  const char* fixture;   // host data
  const char* expected;  // export file
  int sales;
  int corrections;
};

// invoices: each of the four sales kinds; gross- and net-calculated; an advance invoice of the
//   receipts table and a partial advance invoice; EUR; VAT codes 5 and 8; GTU and procedure
//   markings, WEW, FP and split payment; a contractor that is not in the database; two goods
//   whose decree rows share one account; a document issued on the last day of the range.
// corrections: each of the three correction kinds; no sale date; position, goods and other
//   rows; a net-calculated correction whose price is converted from gross; a cancelled one
//   issued for receipts with VAT code 9.
const GoldenCase kGoldenCases[] = {
    {"invoices", "invoices.json", "invoices.expected.txt", 5, 0},
    {"corrections", "corrections.json", "corrections.expected.txt", 0, 3},
};

TEST(ExportFile, UnattendedRunWritesTheWholeFile) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.name);
    RunHost h;
    h.ImportFixture(c.fixture);
    h.WriteSettings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n" + std::string(run_test::kRegisters));

    EXPECT_EQ(h.Run(), 0);

    EXPECT_TRUE(SameFile(ExpectedExport(c.expected), h.Exported()));
    EXPECT_TRUE(h.sink.Shown(run_test::Summary(c.sales, c.corrections)));
    EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
  }
}

// A run that selects no document (neither scope box set) still answers for its range: its file
// holds the INFO block alone, replaces the previous export and is reported like any other.
TEST(ExportFile, NoKindChosenGivesTheHeaderAlone) {
  RunHost h;
  h.ImportFixture("invoices.json");
  h.WriteSettings("[ZantoriaMK]\nOpcje=0,0,0,0,0\n");
  std::ofstream(h.ExportPath(), std::ios::binary) << "poprzedni eksport\r\n";

  host::services::CommandOutcome outcome;
  EXPECT_EQ(h.Run(&outcome), 0);

  EXPECT_TRUE(SameFile(ExpectedExport("info_only.expected.txt"), h.Exported()));
  EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(0, 0)));
  EXPECT_EQ(outcome.published, std::vector<std::string>{h.ExportPath()});
}

// Rows that the host read in one run's snapshot are never served to the next run: after
// another program changed the positions, a second run in the same process writes what a fresh
// process writes. One document, so that the second run's first walk is of the document whose
// rows the first run read last.
TEST(ExportFile, ASecondRunInTheSameProcessSeesPositionsChangedSinceTheFirst) {
  const std::string data = R"({"format": "vostra-host-data/1",
    "firm": {"name": "Firma", "idNumber": "1"},
    "contractors": [{"id": 1, "code": "K1", "name": "Klient"}],
    "vatRates": [{"code": 1, "percent": 23}],
    "invoices": [{"documentId": 1, "kind": 811, "number": "FV 1", "contractorId": 1,
      "contractorCode": "K1", "issueDate": "2024-03-01", "saleDate": "2024-03-01",
      "grossAmount": 3.69, "vatAmount": 0.69, "currency": "PLN", "rate": 1, "positions": [
        {"name": "Towar", "quantity": 1, "price": 1.23, "value": 1, "vatValue": 0.23, "vatCode": 1},
        {"name": "Usługa", "quantity": 2, "price": 1.23, "value": 2, "vatValue": 0.46,
         "vatCode": 1}]}]})";
  // The positions change, and the document's amounts with them, as a sales program changes
  // an invoice: the file stays one that passes the check of export files.
  auto change = [](RunHost& h) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((h.test.dir + "/vostra.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE invoice_position SET \"name\" = 'Zmieniony ' || seq, "
                           "\"value\" = \"value\" + 10000, \"valueAlt\" = \"valueAlt\" + 10000, "
                           "\"vatValue\" = \"vatValue\" + 2300; "
                           "UPDATE invoice SET \"grossAmount\" = \"grossAmount\" + 24600, "
                           "\"vatAmount\" = \"vatAmount\" + 4600",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  const std::string settings =
      std::string("[ZantoriaMK]\nOpcje=3,0,0,0,0\n") + run_test::kRegisters;

  RunHost h;
  h.Import(data);
  h.WriteSettings(settings);
  ASSERT_EQ(h.Run(), 0);
  const std::string first = h.Exported();
  change(h);
  ASSERT_EQ(h.Run(), 0);

  RunHost fresh;
  fresh.Import(data);
  fresh.WriteSettings(settings);
  change(fresh);
  ASSERT_EQ(fresh.Run(), 0);

  EXPECT_NE(h.Exported(), first);
  EXPECT_NE(h.Exported().find("Zmieniony 1"), std::string::npos);
  EXPECT_TRUE(SameFile(fresh.Exported(), h.Exported()));
}

}  // namespace
