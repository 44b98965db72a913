// SQLite's operations on the database failed one at a time under whole commands of the program:
// for every n, the n-th open, read, write, truncation, sync, size query, lock or shared-memory
// call on the database, its WAL or its journal fails once, then from the n-th on for good, and
// the n-th lock is found held by another program once (fault_vfs.h). The commands run in this
// process through the program's entry, each in a folder of its own over a copy of a small
// database. After every run that met a fault:
//   - the database, opened again without faults, passes the integrity check;
//   - it holds what it held before or what the clean run left (an import whole or not at all,
//     the marks of an export all or none; the KSeF import file by file: exactly what the clean
//     import of the files it reports as imported leaves);
//   - an export's marks never stand without its file, and the file is the clean run's or the
//     previous one, with no temporary file left;
//   - a run that did not do everything exits non-zero and names SQLite's reason; a run that
//     exits 0 left exactly what the clean run left and said the same.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "fault_vfs.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FaultVfs;

const std::string kSource = VOSTRA_SOURCE_DIR;
const std::string kSamples = kSource + "/tests/host/store/ksef/samples/";
const std::string kPrevious = "the previous export\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

// What a database file holds, read by a connection of the test's own: the integrity check's
// answer and every row of every table (SQLite's own ones too), each table in key order.
struct Contents {
  std::string integrity;
  std::string rows;
};

Contents Inspect(const std::string& path) {
  Contents c;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    c.integrity = std::string("cannot open: ") + sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return c;
  }
  auto each = [db](const std::string& sql, auto&& row) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      row(nullptr);
      return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
  };
  auto text = [](sqlite3_stmt* stmt, int column) {
    const unsigned char* t = sqlite3_column_text(stmt, column);
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? std::string("NULL")
                                                            : reinterpret_cast<const char*>(t);
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
    c.integrity += s ? text(s, 0) : std::string("no integrity check: ") + sqlite3_errmsg(db);
  });
  std::vector<std::string> tables;
  each("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
       [&](sqlite3_stmt* s) { tables.push_back(s ? text(s, 0) : "?"); });
  for (const std::string& table : tables) {
    c.rows += "[" + table + "]\n";
    each("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      if (!s) {
        c.rows += "unreadable\n";
        return;
      }
      for (int i = 0; i < sqlite3_column_count(s); ++i) c.rows += text(s, i) + "|";
      c.rows += "\n";
    });
  }
  sqlite3_close_v2(db);
  return c;
}

// How one command ended.
struct Ran {
  int status = -1;
  std::string err;  // standard error, the working folder written as "$DIR"
  Contents db;
  std::string exported;                // the export file's bytes
  std::vector<std::string> leftovers;  // the host's temporary and lock files
};

// A folder of its own for one command: the database (a copy of `database`), the settings,
// the export folder with a previous export file.
class Workspace {
 public:
  Workspace(const std::string& database, const std::string& settings) {
    fs::create_directories(dir + "/config");
    fs::create_directories(dir + "/export");
    if (!database.empty()) WriteFile(Db(), database);
    if (!settings.empty()) WriteFile(dir + "/config/WtyczkiG.ini", settings);
    WriteFile(ExportPath(), kPrevious);
  }

  std::string Db() const { return dir + "/vostra.db"; }
  std::string ExportPath() const { return dir + "/export/VOSTRA.TXT"; }

  // Runs the program's command line in this process; the fault layer is disarmed at its end.
  Ran Run(const std::vector<std::string>& command) {
    std::vector<std::string> args = {
        "--db",          Db(),        "--config-dir",    dir + "/config", "--export-dir",
        dir + "/export", "--plugins", VOSTRA_PLUGIN_DIR, "--today",       "2024-03-15"};
    args.insert(args.end(), command.begin(), command.end());
    Ran r;
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    r.status = host::app::Main(args);
    std::fflush(stderr);
    r.err = Replaced(testing::internal::GetCapturedStderr(), dir, "$DIR");
    FaultVfs::Install().Disarm();
    r.db = Inspect(Db());
    r.exported = ReadFile(ExportPath());
    for (const char* folder : {"", "/export"})
      for (const auto& entry : fs::directory_iterator(dir + folder))
        if (entry.path().filename().string().find(".vostra-") != std::string::npos)
          r.leftovers.push_back(entry.path().filename().string());
    return r;
  }

 private:
  testing_support::TempDir temp_{"vostra-faults"};

 public:
  const std::string dir = temp_.path();
};

// A command over a database: the file it starts from, the settings, the command line.
struct Job {
  std::string database;
  std::string settings;
  std::vector<std::string> command;
};

// A database file made by commands of the program (no faults).
std::string MakeDatabase(const std::vector<std::vector<std::string>>& commands) {
  Workspace w("", "");
  for (const auto& command : commands) {
    Ran r = w.Run(command);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_FALSE(fs::exists(w.Db() + "-wal")) << "the database was not closed whole";
  return ReadFile(w.Db());
}

// SQLite's words for the error that was injected.
std::string Reason(const FaultVfs& vfs) { return sqlite3_errstr(vfs.firedCode()); }

// The messages of a failed run carry the reason: SQLite's words for a failing device (SQLite
// reports some failures of its own reads while opening as a file it cannot open), or for a
// lock held by another program (or the host's own words for that), and never call the
// database damaged.
void ExpectReasonTold(const std::string& err, FaultVfs::Mode mode) {
  std::vector<std::string> words;
  if (mode == FaultVfs::Mode::kBusy) {
    words = {sqlite3_errstr(SQLITE_BUSY), "zajęta przez inny program"};
  } else {
    for (int code : {SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN})
      words.push_back(sqlite3_errstr(code));
  }
  bool told = false;
  for (const std::string& w : words) told = told || err.find(w) != std::string::npos;
  EXPECT_TRUE(told) << "the reason is not told";
  EXPECT_EQ(err.find("uszkodzon"), std::string::npos) << "a failing device called damage";
}

// Runs the command for every fault point in each mode of the fault layer: one operation
// failed, every operation from there on failed, a lock found held once; `check` judges each
// run, given the mode. Returns the number of fault points run (the runs whose fault fired).
// Stops at the first point that fails a check.
template <class Check>
long Sweep(const Job& job, const Check& check) {
  using Mode = FaultVfs::Mode;
  FaultVfs& vfs = FaultVfs::Install();
  // The kinds of the clean run's operations: a busy lock is tried at its locks alone (a run
  // goes as the clean one up to its fault).
  std::vector<FaultVfs::Op> trace;
  {
    Workspace w(job.database, job.settings);
    vfs.Arm(0, Mode::kOnce);
    w.Run(job.command);
    trace = vfs.trace();
  }
  auto isLock = [&](long n) {
    const std::size_t at = static_cast<std::size_t>(n - 1);
    return at >= trace.size() || trace[at] == FaultVfs::Op::kLock ||
           trace[at] == FaultVfs::Op::kShmLock;
  };
  long points = 0;
  for (Mode mode : {Mode::kOnce, Mode::kForGood, Mode::kBusy}) {
    std::map<int, int> endings;  // exit status → runs
    const auto start = std::chrono::steady_clock::now();
    for (long n = 1;; ++n) {
      if (mode == Mode::kBusy && !isLock(n)) continue;
      Workspace w(job.database, job.settings);
      vfs.Arm(n, mode);
      Ran r = w.Run(job.command);
      if (vfs.counted() < n) break;                      // past the last operation
      if (vfs.fired() == FaultVfs::Op::kNone) continue;  // a busy lock, but no lock here
      ++points;
      ++endings[r.status];
      // Taken now: the check may run clean commands of its own.
      const std::string reason = Reason(vfs);
      const char* how = mode == Mode::kOnce ? "only" : mode == Mode::kForGood ? "from" : "busy at";
      SCOPED_TRACE(std::string(how) + " operation " + std::to_string(n) + " (" +
                   FaultVfs::Name(vfs.fired()) + ", " + reason + "), exit " +
                   std::to_string(r.status) + ", messages:\n" + r.err);
      EXPECT_EQ(r.db.integrity, "ok");
      check(r, mode);
      if (::testing::Test::HasFailure() && !std::getenv("VOSTRA_FAULTS_ALL")) return points;
    }
    std::printf("  %s:", mode == Mode::kOnce      ? "once"
                         : mode == Mode::kForGood ? "for good"
                                                  : "busy");
    for (const auto& [status, runs] : endings) std::printf(" exit %d: %d,", status, runs);
    std::printf(" %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return points;
}

// The clean run of a job: what every faulted run is held against.
Ran Clean(const Job& job, long* operations = nullptr) {
  Workspace w(job.database, job.settings);
  FaultVfs::Install().Arm(0, FaultVfs::Mode::kOnce);
  Ran r = w.Run(job.command);
  if (operations) *operations = FaultVfs::Install().counted();
  EXPECT_EQ(r.db.integrity, "ok");
  EXPECT_TRUE(r.leftovers.empty());
  return r;
}

void Report(const char* what, long operations, long points) {
  std::printf("%s: %ld operations of the clean run, %ld fault points\n", what, operations, points);
  ::testing::Test::RecordProperty("fault_points", static_cast<int>(points));
}

// The sample database of a few dozen documents, some of them marked already.
const std::string& SampleDatabase() {
  static const std::string bytes = MakeDatabase({{"db", "sample", "--invoices", "12"}});
  return bytes;
}

TEST(DatabaseFaults, AnExportWithMarksIsDoneWholeOrLeavesTheDatabaseAsItWas) {
  const Job job{SampleDatabase(),
                "[ZantoriaMK]\nOpcje=3,0,0,0,0\n[DekrSchema_1]\nRejestr1=SPRZ\nRejestr2=EXP\n"
                "Rejestr3=KOR\nRejestr4=KEXP\n",
                {"--unattended", "run", "Eksport Zantoria 3.0 (towary)"}};
  const Contents before = Inspect(Workspace(job.database, "").Db());
  long operations = 0;
  const Ran clean = Clean(job, &operations);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_NE(clean.exported, kPrevious);
  ASSERT_NE(clean.db.rows, before.rows) << "the clean export marked nothing";

  long points = Sweep(job, [&](const Ran& r, FaultVfs::Mode mode) {
    const bool marked = r.db.rows == clean.db.rows;
    const bool published = r.exported == clean.exported;
    EXPECT_TRUE(marked || r.db.rows == before.rows) << "the database changed otherwise";
    EXPECT_TRUE(published || r.exported == kPrevious) << "the export file is neither";
    EXPECT_TRUE(r.leftovers.empty()) << r.leftovers.front();
    if (marked) {
      EXPECT_TRUE(published) << "documents marked without their file";
    }
    if (r.status == 0) {
      EXPECT_TRUE(marked && published) << "a success that did less than the clean run";
      EXPECT_EQ(r.err, clean.err);
    } else {
      EXPECT_FALSE(marked && published) << "a failure reported for a complete run";
      EXPECT_EQ(r.status, published ? 3 : 1);
      if (published) {
        EXPECT_NE(r.err.find("Błąd zaznaczania"), std::string::npos) << "failed marks not told";
      }
      ExpectReasonTold(r.err, mode);
    }
  });
  Report("export", operations, points);
}

TEST(DatabaseFaults, AJsonImportIsStoredWholeOrNotAtAll) {
  const Job job{
      SampleDatabase(), "", {"db", "import", kSource + "/tests/plugin/run/fixtures/invoices.json"}};
  const Contents before = Inspect(Workspace(job.database, "").Db());
  long operations = 0;
  const Ran clean = Clean(job, &operations);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_NE(clean.db.rows, before.rows);

  long points = Sweep(job, [&](const Ran& r, FaultVfs::Mode mode) {
    const bool imported = r.db.rows == clean.db.rows;
    EXPECT_TRUE(imported || r.db.rows == before.rows) << "a part of the document was stored";
    EXPECT_TRUE(r.leftovers.empty()) << r.leftovers.front();
    if (r.status == 0) {
      EXPECT_TRUE(imported) << "a success that stored nothing";
      EXPECT_EQ(r.err, clean.err);
    } else {
      EXPECT_FALSE(imported) << "a failure reported for a complete import";
      EXPECT_EQ(r.status, 1);
      ExpectReasonTold(r.err, mode);
    }
  });
  Report("JSON import", operations, points);
}

TEST(DatabaseFaults, EachKsefFileIsStoredWholeOrNotAtAll) {
  const std::vector<std::string> files = {kSamples + "KSEF_01_VAT_STANDARD.xml",
                                          kSamples + "KSEF_02_KOR.xml",
                                          kSamples + "KSEF_03_ZAL.xml"};
  const std::vector<std::string> head = {"db", "import-ksef", "--adopt-firm", "--schema",
                                         kSource + "/host/store/fa3"};
  // A database with its schema and nothing in it.
  const std::string empty =
      MakeDatabase({{"db", "import", kSource + "/tests/database_faults/empty.json"}});
  Job job{empty, "", head};
  job.command.insert(job.command.end(), files.begin(), files.end());
  long operations = 0;
  const Ran clean = Clean(job, &operations);
  ASSERT_EQ(clean.status, 0) << clean.err;

  // What the clean import of some of the files leaves (bit i: files[i]), made when needed.
  std::map<unsigned, std::string> leaves;
  auto left = [&](unsigned mask) -> const std::string& {
    auto found = leaves.find(mask);
    if (found != leaves.end()) return found->second;
    Job part{empty, "", head};
    for (std::size_t i = 0; i < files.size(); ++i)
      if (mask & (1u << i)) part.command.push_back(files[i]);
    std::string rows = mask ? Clean(part).db.rows : Inspect(Workspace(empty, "").Db()).rows;
    return leaves.emplace(mask, std::move(rows)).first->second;
  };

  long points = Sweep(job, [&](const Ran& r, FaultVfs::Mode mode) {
    // The files the run says it imported: the lines "FILE: zaimportowano …".
    unsigned mask = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (("\n" + r.err).find("\n" + files[i] + ": zaimportowano ") != std::string::npos)
        mask |= 1u << i;
    EXPECT_EQ(r.db.rows, left(mask)) << "the database is not what the imported files leave";
    EXPECT_TRUE(r.leftovers.empty()) << r.leftovers.front();
    const unsigned all = (1u << files.size()) - 1;
    if (r.status == 0) {
      EXPECT_EQ(mask, all) << "a success that imported less than the clean run";
      EXPECT_EQ(r.err, clean.err);
    } else {
      EXPECT_NE(mask, all) << "a failure reported for a complete import";
      EXPECT_EQ(r.status, 1);
      ExpectReasonTold(r.err, mode);
    }
  });
  Report("KSeF import", operations, points);
}

}  // namespace
