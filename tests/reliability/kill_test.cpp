// kill -9 at random moments of a large export. After every killed run: the database passes
// its integrity check; the export file is either the previous export, untouched, or a
// complete new one in Windows-1250 (the same bytes as an export that ran to its end); every
// marked document is in that file (none when it is the previous one); and once the next run
// has taken the file over, no temporary or lock file of the host is left.
#include <gtest/gtest.h>

#include <random>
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

}  // namespace
}  // namespace reliability
