// Two programs at once: a second export of the same database or into the same file is refused
// at once with the holder named; an import during an export is refused; another program that
// writes to the database while an export runs waits and is refused; the marks set are exactly
// the documents in the file; a KSeF import stops at the first file that finds the database held.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/encoding.h"
#include "export_check.h"
#include "program.h"

namespace reliability {
namespace {

constexpr int kInvoices = 8000;  // an export that runs long enough to be overtaken
constexpr auto kLimit = std::chrono::seconds(60);
const std::string kKsefSamples = std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/";

// An export of a sample database started in `w`, waited for until it writes its output.
std::unique_ptr<Child> StartExport(Workspace& w) {
  std::unique_ptr<Child> child = w.Start({"--unattended", "run", kExport});
  // Its output is staged beside the final name: there it has the file and the database.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const std::string& name : w.ExportFolder())
          if (name.rfind("VOSTRA.TXT.vostra-", 0) == 0 && name != "VOSTRA.TXT.vostra-lock")
            return true;
        return false;
      },
      kLimit))
      << "the export never began its file";
  return child;
}

void Prepare(Workspace& w, int invoices = kInvoices) {
  ASSERT_EQ(w.Vostra({"db", "sample", "--invoices", std::to_string(invoices)}).status, 0);
  w.Settings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n");
  // The sample marks some documents as exported by an earlier run; here none is.
  Database db(w.Db());
  ASSERT_EQ(db.Exec("UPDATE invoice SET exportFlags = exportFlags & ~4; "
                    "UPDATE correction SET exportFlags = exportFlags & ~4;"),
            SQLITE_OK);
}

// Every marked document is in the file, and every document in the file is marked.
void ExpectMarksAreTheFile(Workspace& w) {
  std::set<std::string> inFile = NumbersInFile(w.ExportPath());
  Database db(w.Db());
  std::vector<std::string> marked = db.Marked();
  ASSERT_FALSE(marked.empty());
  std::size_t found = 0;
  for (const std::string& number : marked) {
    std::string cp1250;
    host::ConvertCodePage(number, 5, 3, cp1250);
    if (inFile.count(cp1250))
      ++found;
    else
      ADD_FAILURE() << "marked but not in the file: " << number;
  }
  EXPECT_EQ(found, DocumentsInFile(w.ExportPath()));
  EXPECT_TRUE(testing_support::FilePassesCheck(w.ExportPath()));
}

TEST(Concurrency, SecondExportOfTheSameDatabaseIsRefusedAtOnce) {
  Workspace w;
  Prepare(w);
  const std::string other = w.dir + "/other-export";
  fs::create_directories(other);
  std::unique_ptr<Child> first = StartExport(w);

  // Another export folder, the same database.
  std::vector<std::string> argv = w.Command({"--unattended", "run", kExport});
  argv[6] = other;  // --export-dir
  const auto asked = Clock::now();
  Child second(argv, w.dir);
  Finished refused = second.Wait();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10)) << "refused at once, not after a wait";
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("jest teraz zajęta: proces " + std::to_string(first->pid())),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty(other));

  Finished done = first->Wait(kLimit);
  EXPECT_EQ(done.status, 0) << done.err;
  ExpectMarksAreTheFile(w);
}

TEST(Concurrency, SecondExportIntoTheSameFileIsRefusedAtOnce) {
  Workspace one, two;
  Prepare(one);
  Prepare(two, 10);
  std::unique_ptr<Child> first = StartExport(one);

  // Another database, the same export file.
  std::vector<std::string> argv = two.Command({"--unattended", "run", kExport});
  argv[6] = one.ExportDir();
  Child second(argv, two.dir);
  Finished refused = second.Wait();
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("zapisuje teraz inny program: proces " + std::to_string(first->pid())),
            std::string::npos)
      << refused.err;

  EXPECT_EQ(first->Wait(kLimit).status, 0);
  ExpectMarksAreTheFile(one);
  // The refused run marked nothing of its own database.
  EXPECT_TRUE(Database(two.Db()).Marked().empty());
}

TEST(Concurrency, ImportOrSampleDuringAnExportIsRefusedAndChangesNothing) {
  Workspace w;
  Prepare(w);
  WriteFile(w.dir + "/other.json", R"({"format": "vostra-host-data/1"})");
  std::unique_ptr<Child> first = StartExport(w);

  Finished import = w.Vostra({"db", "import", w.dir + "/other.json"});
  EXPECT_EQ(import.status, 1) << import.err;
  EXPECT_NE(import.err.find("jest teraz zajęta"), std::string::npos) << import.err;
  Finished sample = w.Vostra({"db", "sample", "--invoices", "5"});
  EXPECT_EQ(sample.status, 1) << sample.err;
  // The KSeF import stops at its first file, saying who holds the database.
  Finished ksef = w.Vostra({"db", "import-ksef", kKsefSamples + "KSEF_01_VAT_STANDARD.xml",
                            kKsefSamples + "KSEF_02_KOR.xml"});
  EXPECT_EQ(ksef.status, 1) << ksef.err;
  EXPECT_NE(ksef.err.find("jest teraz zajęta: proces"), std::string::npos) << ksef.err;
  EXPECT_NE(ksef.err.find("Nie zaimportowano plików: 2."), std::string::npos) << ksef.err;

  EXPECT_EQ(first->Wait(kLimit).status, 0);
  ExpectMarksAreTheFile(w);
}

TEST(Concurrency, AnotherProgramWritingDuringAnExportWaitsAndIsRefused) {
  Workspace w;
  Prepare(w);
  std::unique_ptr<Child> first = StartExport(w);

  // The export holds the database's write lock from its output's opening to its marks: a
  // writer that waits a short while is refused, and the export marks what it wrote.
  {
    Database other(w.Db(), 200);
    EXPECT_EQ(other.Exec("UPDATE invoice SET number = 'ZMIENIONY' WHERE row = 1"), SQLITE_BUSY);
  }
  EXPECT_EQ(first->Wait(kLimit).status, 0);
  ExpectMarksAreTheFile(w);

  // Once it has ended, the writer gets its turn.
  Database other(w.Db(), 200);
  EXPECT_EQ(other.Exec("UPDATE invoice SET number = 'ZMIENIONY' WHERE row = 1"), SQLITE_OK);
}

TEST(Concurrency, AKsefImportStopsAtTheFirstFileThatFindsTheDatabaseHeldByAnotherProgram) {
  Workspace w;
  ASSERT_EQ(
      w.Vostra({"db", "import-ksef", "--adopt-firm", kKsefSamples + "KSEF_04_UPR.xml"}).status, 0);
  const std::vector<std::string> files = {kKsefSamples + "FA_3_Przyklad_1.xml",
                                          kKsefSamples + "FA_3_Przyklad_2.xml",
                                          kKsefSamples + "KSEF_01_VAT_STANDARD.xml"};
  std::vector<std::string> command = {"db", "import-ksef"};
  command.insert(command.end(), files.begin(), files.end());
  {
    // Another program writes: the import waits once for its busy timeout, then stops at its
    // first file instead of waiting again for every file.
    Database other(w.Db());
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    Finished held = w.Vostra(command);
    EXPECT_EQ(held.status, 1) << held.err;
    // The database is named as the system spells paths (backslashes on Windows).
    const std::string db = fs::path(w.Db()).make_preferred().string();
    EXPECT_NE(held.err.find("Import zatrzymany na pliku " + files[0] + ": baza danych " + db +
                            " jest zajęta przez inny program"),
              std::string::npos)
        << held.err;
    EXPECT_NE(held.err.find("Nie zaimportowano plików: 3.\nFaktury KSeF: zaimportowano 0, "
                            "już były w bazie 0, odrzucono 0 (plików: 3)."),
              std::string::npos)
        << held.err;
    EXPECT_EQ(held.err.find("Odrzucono"), std::string::npos) << held.err;
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
  }
  // Once it has let go, the same command imports every file.
  Finished next = w.Vostra(command);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("zaimportowano 3, już były w bazie 0, odrzucono 0"), std::string::npos)
      << next.err;
}

}  // namespace
}  // namespace reliability
