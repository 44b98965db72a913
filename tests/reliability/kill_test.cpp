// kill -9 at random moments of a large export. After every killed run: the database passes
// its integrity check; the export file is either the previous export, untouched, or a
// complete new one in Windows-1250 (the same bytes as an export that ran to its end); every
// marked document is in that file (none when it is the previous one); and once the next run
// has taken the file over, no temporary or lock file of the host is left. And kill -9 at random
// moments of a KSeF import: what it stored is whole files, each once, among them every file it
// reported, and a second run imports the rest, so that the database holds what one complete
// import stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "core/encoding.h"
#include "export_check.h"
#include "program.h"

namespace reliability {
namespace {

#if defined(VOSTRA_SANITIZED) || defined(_WIN32)
// Under the sanitizers, and under Wine, the program runs several times slower; a smaller
// database keeps the same number of killed runs within the suite's time.
constexpr int kInvoices = 3000;
#else
constexpr int kInvoices = 20000;
#endif
constexpr int kRuns = 30;
const char kPrevious[] = "poprzedni eksport\r\n";

std::string Windows1250(const std::string& utf8) {
  std::string out;
  host::ConvertCodePage(utf8, 5, 3, out);
  return out;
}

TEST(KillHarness, AKilledExportLeavesThePreviousFileOrACompleteOneAndOnlyItsMarks) {
  Workspace w("2024-03-15");
  ASSERT_EQ(w.Vostra({"db", "sample", "--invoices", std::to_string(kInvoices)}).status, 0);
  w.Settings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n");
  // A second settings folder whose export selects nothing: it takes the export file over (and
  // with it the leftovers of a killed run) and writes the INFO block alone.
  const std::string idle = w.dir + "/idle";
  fs::create_directories(idle);
  w.Settings("[ZantoriaMK]\nOpcje=0,0,0,0,0\n", idle);

  // Each run starts from the previous export and no marks, as the first did.
  auto reset = [&] {
    WriteFile(w.ExportPath(), kPrevious);
    Database db(w.Db());
    ASSERT_EQ(db.Exec("UPDATE invoice SET exportFlags = exportFlags & ~4; "
                      "UPDATE correction SET exportFlags = exportFlags & ~4;"),
              SQLITE_OK);
  };

  // The reference: an export that runs to its end; a second one, from the same start as the
  // runs below, says how long one takes.
  reset();
  Finished complete = w.Export();
  ASSERT_EQ(complete.status, 0) << complete.err;
  const std::string reference = w.dir + "/reference.txt";
  fs::rename(w.ExportPath(), reference);
  reset();
  const auto started = Clock::now();
  ASSERT_EQ(w.Export().status, 0);
  const auto duration = Clock::now() - started;
  ASSERT_TRUE(SameBytes(w.ExportPath(), reference)) << "two complete exports differ";
  // Every complete file below is this one, byte for byte.
  EXPECT_TRUE(testing_support::FilePassesCheck(reference));
  const std::set<std::string> exported = NumbersInFile(reference);
  ASSERT_GT(exported.size(), static_cast<std::size_t>(kInvoices));

  // Every other kill falls anywhere in a run; the others near its end, where the file is
  // converted, put in place and its documents marked, so that those few moments are met too
  // however fast the machine is that day.
  std::mt19937 random(20240315);
  const long long length = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::uniform_int_distribution<long long> anywhere(0, length),
      nearTheEnd(length * 3 / 4, length * 5 / 4);
  int previousKept = 0, newUnmarked = 0, newMarked = 0, ranToTheEnd = 0;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    reset();

    std::unique_ptr<Child> child = w.Start({"--unattended", "run", kExport});
    std::this_thread::sleep_for(
        std::chrono::microseconds(run % 2 ? anywhere(random) : nearTheEnd(random)));
    const bool killed = child->Kill();

    Database db(w.Db());
    EXPECT_EQ(db.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const bool previous = ReadFile(w.ExportPath()) == kPrevious;
    const std::vector<std::string> marked = db.Marked();
    if (previous) {
      ++previousKept;
      EXPECT_TRUE(marked.empty()) << marked.size() << " documents marked, none written";
    } else {
      if (!killed)
        ++ranToTheEnd;
      else
        ++(marked.empty() ? newUnmarked : newMarked);
      EXPECT_TRUE(SameBytes(w.ExportPath(), reference))
          << "neither the previous nor a complete file";
      for (const std::string& number : marked)
        if (!exported.count(Windows1250(number)))
          ADD_FAILURE() << "marked, not in the file: " << number;
    }

    // The next run takes the file over and leaves nothing of the killed one behind.
    Finished next = w.Export(idle);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(w.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
    EXPECT_TRUE(HostLeftovers(w.dir).empty()) << HostLeftovers(w.dir).front();
  }
  std::printf(
      "kill harness: %d runs of a %d-invoice export (%.1f s each, file %.0f MB): killed "
      "with the previous file kept %d, killed after the new file was in place %d (its "
      "marks stored %d), ran to the end %d\n",
      kRuns, kInvoices, std::chrono::duration<double>(duration).count(),
      static_cast<double>(fs::file_size(reference)) / 1e6, previousKept, newUnmarked + newMarked,
      newMarked, ranToTheEnd);
  RecordProperty("previous_kept", previousKept);
  RecordProperty("new_file_unmarked", newUnmarked);
  RecordProperty("new_file_marked", newMarked);
  RecordProperty("ran_to_the_end", ranToTheEnd);
}

#if defined(_WIN32)
// Under Wine each process takes seconds to start: fewer files and runs keep the suite's time.
constexpr int kKsefFiles = 300;
constexpr int kKsefRuns = 10;
#elif defined(VOSTRA_SANITIZED)
constexpr int kKsefFiles = 600;
constexpr int kKsefRuns = 20;
#else
constexpr int kKsefFiles = 2000;
constexpr int kKsefRuns = 20;
#endif

// `n` FA(3) files in `folder`: an invoice and a correction in turn, each with a number of its
// own, so that every file is a new document.
void WriteKsefFiles(const std::string& folder, int n) {
  const std::string samples = std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/";
  struct Sample {
    std::string text, number, prefix;
  };
  std::vector<Sample> kinds = {
      {ReadFile(samples + "FA_3_Przyklad_1.xml"), "<P_2>FV2026/02/150</P_2>", "FV/"},
      {ReadFile(samples + "FA_3_Przyklad_2.xml"), "<P_2>FK2026/03/200</P_2>", "FK/"}};
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i) {
    const Sample& k = kinds[static_cast<std::size_t>(i % 2)];
    const std::size_t at = k.text.find(k.number);
    ASSERT_NE(at, std::string::npos);
    char name[32];
    std::snprintf(name, sizeof name, "/f%06d.xml", i);
    WriteFile(folder + name, k.text.substr(0, at) + "<P_2>" + k.prefix + std::to_string(i) +
                                 "</P_2>" + k.text.substr(at + k.number.size()));
  }
}

// Each document with its number, id, gross amount and how many rows and summary slots it has:
// equal lists mean equal imports.
std::vector<std::string> Documents(const std::string& path) {
  std::vector<std::string> all;
  if (!fs::exists(path)) return all;
  Database db(path);
  for (const char* t : {"invoice", "correction"}) {
    const std::string table = t;
    for (std::string& d : db.Column(
             "SELECT number || ' ' || documentId || ' ' || grossAmount || ' ' || (SELECT COUNT(*) "
             "FROM " +
             table + "_position p WHERE p.doc = d.row) || ' ' || (SELECT COUNT(*) FROM " + table +
             "_vat v WHERE v.doc = d.row) FROM " + table + " d ORDER BY row"))
      all.push_back(std::move(d));
  }
  return all;
}

// The numbers of the documents a run's report says it imported.
std::set<std::string> ToldImported(const std::string& err) {
  std::set<std::string> numbers;
  std::istringstream lines(err);
  std::string line;
  for (const std::string word : {": zaimportowano fakturę ", ": zaimportowano korektę "}) {
    lines.clear();
    lines.seekg(0);
    while (std::getline(lines, line)) {
      const std::size_t at = line.find(word);
      if (at == std::string::npos) continue;
      const std::size_t from = at + word.size();
      numbers.insert(line.substr(from, line.find(' ', from) - from));
    }
  }
  return numbers;
}

TEST(KillHarness, AKilledKsefImportLeavesWholeFilesAndASecondRunImportsTheRest) {
  Workspace w;
  const std::string folder = w.dir + "/ksef";
  WriteKsefFiles(folder, kKsefFiles);
  const std::vector<std::string> import = {"db", "import-ksef", "--adopt-firm", folder};
  auto fresh = [&] {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(w.Db() + suffix);
  };

  // The reference: an import that runs to its end, and how long it takes.
  const auto started = Clock::now();
  Finished complete = w.Vostra(import);
  const auto duration = Clock::now() - started;
  ASSERT_EQ(complete.status, 0) << complete.err;
  const std::vector<std::string> reference = Documents(w.Db());
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kKsefFiles));

  std::mt19937 random(20261213);
  const long long length = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::uniform_int_distribution<long long> anywhere(0, length);
  int nothingStored = 0, partStored = 0, ranToTheEnd = 0;
  for (int run = 1; run <= kKsefRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fresh();
    std::unique_ptr<Child> child = w.Start(import);
    std::this_thread::sleep_for(std::chrono::microseconds(anywhere(random)));
    const bool killed = child->Kill();
    const Finished told = child->Wait();

    // What the killed run committed: whole documents, each once, as the complete import made
    // them, and at least every file its report called imported.
    std::vector<std::string> stored = Documents(w.Db());
    if (fs::exists(w.Db())) {
      EXPECT_EQ(Database(w.Db()).Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    for (const std::string& d : stored)
      EXPECT_NE(std::find(reference.begin(), reference.end(), d), reference.end())
          << "not as the complete import stored it: " << d;
    std::set<std::string> numbers;
    for (const std::string& d : stored)
      EXPECT_TRUE(numbers.insert(d.substr(0, d.find(' '))).second) << "stored twice: " << d;
    for (const std::string& number : ToldImported(told.err))
      EXPECT_TRUE(numbers.count(number)) << "told as imported, not stored: " << number;
    if (!killed)
      ++ranToTheEnd;
    else
      ++(stored.empty() ? nothingStored : partStored);

    // The second run imports the rest and finds the stored ones there: every file once.
    Finished next = w.Vostra(import);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(
        next.err.find("zaimportowano " + std::to_string(kKsefFiles - stored.size()) +
                      ", już były w bazie " + std::to_string(stored.size()) + ", odrzucono 0"),
        std::string::npos)
        << next.err.substr(next.err.size() > 300 ? next.err.size() - 300 : 0);
    EXPECT_EQ(Documents(w.Db()), reference);
    EXPECT_EQ(Database(w.Db()).Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_TRUE(HostLeftovers(w.dir).empty()) << HostLeftovers(w.dir).front();
  }
  std::printf(
      "KSeF kill harness: %d runs of a %d-file import (%.1f s each): killed before a batch "
      "was stored %d, killed with some stored %d, ran to the end %d\n",
      kKsefRuns, kKsefFiles, std::chrono::duration<double>(duration).count(), nothingStored,
      partStored, ranToTheEnd);
  RecordProperty("ksef_nothing_stored", nothingStored);
  RecordProperty("ksef_part_stored", partStored);
  RecordProperty("ksef_ran_to_the_end", ranToTheEnd);
}

}  // namespace
}  // namespace reliability
