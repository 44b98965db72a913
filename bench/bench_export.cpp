// The export's text rate against SQLite's own dump and against the machine's floor, and the
// rate at which "vostra check" reads the finished file back.
//
//   bench_export [--sizes 10000,100000,300000] [--runs 3] [--checksum] [--windows BUILD]
//
// For each size the program generates a database (vostra db sample, seed 1, today 15 March
// 2024) in a temporary folder and then, once per run and side by side:
//   export: `vostra --unattended run "Eksport Zantoria 3.0 (towary)"` on a fresh copy of the
//           database, every kind enabled, as a batch job starts it: wall time from start to
//           exit, peak resident memory of the process (wait4), bytes of the finished file;
//   dump:   `sqlite3 DB .dump` of the same database into a file in the same folder;
//   floor:  the export's number of bytes written from memory into a file in the same folder in
//           1 MiB blocks, each passed once through a byte table (the recode), then synced once,
//           as the export's file is ("synced floor"), and the same without the sync ("unsynced
//           floor": what the system's file cache takes, the bound of the work itself);
//   check:  `vostra check` of the finished file, as the person who receives it runs it: wall
//           time and peak resident memory. The file must pass (exit status 0), or the program
//           stops with status 1.
// It prints the medians of the runs as a Markdown table (rates in MB of 10^6 bytes per second;
// the peak RSS is the largest of the runs), and the time of `vostra run` on an empty database.
// A ratio is the median of the runs' own ratios, each taken between the export and the dump or
// floor of the same run: the machine's speed drifts from run to run, and both sides move with
// it.
// With --checksum it also prints the md5 of the export file of each size.
//
// With --windows BUILD (a folder of the Windows build, bin/vostra.exe in it) the same export of
// the same database runs once per run through scripts/wine-run, and a second table puts its
// wall and CPU time and peak memory beside the Linux program's, with the time of a run on an
// empty database under Wine (Wine's own start-up) apart and taken off, and says whether the two
// files are the same. Only where the kernel runs 32-bit programs itself: under an emulator
// (scripts/lib/i386.sh) every figure would be the emulator's, so the program says so and prints
// none.
//
// Timings are wall clock: take them on an otherwise idle machine. The program is a benchmark,
// not a test; `--sizes 200 --runs 1` is a quick check that it still runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "bench_child.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "2024-03-15";
constexpr const char* kCommand = "Eksport Zantoria 3.0 (towary)";

using bench::Child;

// Runs argv with stdout to `out` (or /dev/null) and stderr to /dev/null; times it to its exit.
Child Run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  bench::Redirect to;
  to.out = out;
  return bench::RunTimed(argv, to);
}

// The byte table of the recode: Mazovia to Windows-1250 where it has the character.
std::array<unsigned char, 256> RecodeTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const int to =
        codepage::UnicodeToWindows1250(codepage::MazoviaToUnicode(static_cast<unsigned char>(b)));
    table[b] = static_cast<unsigned char>(to < 0 ? b : to);
  }
  return table;
}

// Writes `bytes` bytes from memory through the byte table into `path`, then (with `sync`) syncs,
// and closes.
double Floor(const std::string& path, std::uintmax_t bytes, bool sync) {
  static const std::array<unsigned char, 256> table = RecodeTable();
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<unsigned char> source(kBlock), block(kBlock);
  const char line[] =
      "\t\t\t\tcenabaza =1234.5678\r\n\t\t\t\topis =Za\x86\xa2\xa5 g\x8d\x9el\x87 ja\xa6\xa4\r\n";
  for (std::size_t i = 0; i < kBlock; ++i)
    source[i] = static_cast<unsigned char>(line[i % (sizeof line - 1)]);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  std::uintmax_t left = bytes;
  bool ok = true;
  while (ok && left > 0) {
    const std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    for (std::size_t i = 0; i < n; ++i) block[i] = table[source[i]];
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= n;
  }
  ok = ok && (!sync || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

void CopyFresh(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to + suffix);
  fs::copy_file(from, to);
}

std::string Md5(const std::string& path, const std::string& dir) {
  const std::string out = dir + "/md5.txt";
  if (Run({"md5sum", path}, out).status != 0) return "(md5sum failed)";
  std::ifstream in(out);
  std::string sum;
  in >> sum;
  return sum;
}

// True when this kernel runs i386 programs itself: the probe of scripts/lib/i386.sh runs, no
// emulator is registered for such programs (binfmt_misc), and VOSTRA_FORCE_EMULATION does not
// send scripts/wine-run to one.
bool RunsI386Natively() {
  const char* force = std::getenv("VOSTRA_FORCE_EMULATION");
  if (force && std::string(force) == "1") return false;
  const std::string lib = std::string(VOSTRA_SOURCE_DIR) + "/scripts/lib/i386.sh";
  if (Run({"bash", "-c", "source \"$0\" && i386_runs", lib}).status != 0) return false;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/sys/fs/binfmt_misc", ec)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("interpreter ", 0) == 0 && line.find("i386") != std::string::npos)
        return false;
  }
  return true;
}

struct WindowsRow {
  double seconds = -1, cpuSeconds = -1;
  long peakKb = 0;
  bool sameFile = false;
};

struct Row {
  int invoices = 0;
  WindowsRow windows;
  std::uintmax_t exportBytes = 0, dumpBytes = 0;
  double exportSeconds = -1, exportCpuSeconds = -1, dumpSeconds = -1, floorSeconds = -1,
         unsyncedFloorSeconds = -1, checkSeconds = -1;
  // Medians of the runs' own ratios: export rate ÷ dump rate, export ÷ each floor.
  double dumpRatio = -1, floorRatio = -1, unsyncedFloorRatio = -1;
  long peakKb = 0, checkPeakKb = 0;
  std::string md5;
};

double Mb(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1e6; }

std::string Figure(double value, const char* format) {
  if (value < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10000, 100000, 300000};
  int runs = 3;
  bool checksum = false;
  std::string windowsBuild;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::atoi(item.c_str()));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--checksum") {
      checksum = true;
    } else if (a == "--windows" && i + 1 < argc) {
      windowsBuild = fs::absolute(argv[++i]).string();
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sizes N,N,...] [--runs R] [--checksum] [--windows BUILD]\n",
                   argv[0]);
      return 2;
    }
  }
  // vostra lies beside this program in the build tree.
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string vostra = (self.parent_path() / "vostra").string();
  const bench::ScratchFolder scratch;
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string config = dir + "/config", out = dir + "/export";
  fs::create_directories(config);
  fs::create_directories(out);
  std::ofstream(config + "/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n";
  auto exportArgs = [&](const std::string& db) {
    return std::vector<std::string>{vostra, "--db",         db,    "--config-dir",
                                    config, "--export-dir", out,   "--today",
                                    kToday, "--unattended", "run", kCommand};
  };
  const bool haveDump = Run({"sqlite3", "-version"}).status == 0;

  // The Windows build, where it can be measured: its program through Wine, as CTest runs it.
  const bool measureWindows = !windowsBuild.empty() && RunsI386Natively();
  const std::string wineRun = std::string(VOSTRA_SOURCE_DIR) + "/scripts/wine-run";
  auto windowsArgs = [&](const std::string& db) {
    std::vector<std::string> args = exportArgs(db);
    args[0] = windowsBuild + "/bin/vostra.exe";
    args.insert(args.begin(), wineRun);
    return args;
  };
  const std::string windowsDb = dir + "/win.db";
  if (measureWindows && Run(windowsArgs(dir + "/empty-win.db")).status != 0) {
    std::fprintf(stderr, "bench_export: the Windows build does not run: %s\n",
                 windowsArgs(dir + "/empty-win.db")[1].c_str());
    return 1;
  }

  std::vector<Row> rows;
  for (int invoices : sizes) {
    Row row;
    row.invoices = invoices;
    const std::string base = dir + "/base.db", db = dir + "/run.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(base + suffix);
    if (Run({vostra, "--db", base, "--config-dir", config, "--today", kToday, "db", "sample",
             "--invoices", std::to_string(invoices)})
            .status != 0) {
      std::fprintf(stderr, "bench_export: no sample database of %d invoices\n", invoices);
      return 1;
    }
    std::vector<double> exportTimes, exportCpuTimes, dumpTimes, floorTimes, unsyncedFloorTimes,
        checkTimes, windowsTimes, windowsCpuTimes, dumpRatios, floorRatios, unsyncedFloorRatios;
    for (int r = 0; r < runs; ++r) {
      CopyFresh(base, db);
      fs::remove(out + "/VOSTRA.TXT");
      const Child e = Run(exportArgs(db));
      if (e.status != 0) {
        std::fprintf(stderr, "bench_export: the export ended with status %d\n", e.status);
        return 1;
      }
      exportTimes.push_back(e.seconds);
      exportCpuTimes.push_back(e.cpuSeconds);
      row.peakKb = std::max(row.peakKb, e.peakKb);
      row.exportBytes = SizeOf(out + "/VOSTRA.TXT");
      if (checksum && r == 0) row.md5 = Md5(out + "/VOSTRA.TXT", dir);
      if (measureWindows) {
        const std::string linuxFile = dir + "/linux.txt";
        fs::rename(out + "/VOSTRA.TXT", linuxFile);
        CopyFresh(base, windowsDb);
        const Child w = Run(windowsArgs(windowsDb));
        if (w.status != 0) {
          std::fprintf(stderr, "bench_export: the Windows build's export ended with status %d\n",
                       w.status);
          return 1;
        }
        windowsTimes.push_back(w.seconds);
        windowsCpuTimes.push_back(w.cpuSeconds);
        row.windows.peakKb = std::max(row.windows.peakKb, w.peakKb);
        row.windows.sameFile = (r == 0 || row.windows.sameFile) &&
                               Run({"cmp", "-s", linuxFile, out + "/VOSTRA.TXT"}).status == 0;
        fs::rename(linuxFile, out + "/VOSTRA.TXT");
      }
      const Child c = Run({vostra, "check", out + "/VOSTRA.TXT"});
      if (c.status != 0) {
        std::fprintf(stderr,
                     "bench_export: vostra check of the export of %d invoices ended with "
                     "status %d\n",
                     invoices, c.status);
        return 1;
      }
      checkTimes.push_back(c.seconds);
      row.checkPeakKb = std::max(row.checkPeakKb, c.peakKb);
      fs::remove(out + "/VOSTRA.TXT");
      if (haveDump) {
        const Child d = Run({"sqlite3", base, ".dump"}, dir + "/dump.sql");
        row.dumpBytes = SizeOf(dir + "/dump.sql");
        if (d.status == 0 && row.dumpBytes > 0) {
          dumpTimes.push_back(d.seconds);
          dumpRatios.push_back((Mb(row.exportBytes) / e.seconds) / (Mb(row.dumpBytes) / d.seconds));
        }
        fs::remove(dir + "/dump.sql");
      }
      floorTimes.push_back(Floor(dir + "/floor.bin", row.exportBytes, true));
      if (floorTimes.back() > 0) floorRatios.push_back(e.seconds / floorTimes.back());
      fs::remove(dir + "/floor.bin");
      unsyncedFloorTimes.push_back(Floor(dir + "/floor.bin", row.exportBytes, false));
      if (unsyncedFloorTimes.back() > 0)
        unsyncedFloorRatios.push_back(e.seconds / unsyncedFloorTimes.back());
      fs::remove(dir + "/floor.bin");
    }
    row.exportSeconds = Median(exportTimes);
    row.dumpSeconds = Median(dumpTimes);
    row.exportCpuSeconds = Median(exportCpuTimes);
    row.floorSeconds = Median(floorTimes);
    row.unsyncedFloorSeconds = Median(unsyncedFloorTimes);
    row.checkSeconds = Median(checkTimes);
    row.windows.seconds = Median(windowsTimes);
    row.windows.cpuSeconds = Median(windowsCpuTimes);
    row.dumpRatio = Median(dumpRatios);
    row.floorRatio = Median(floorRatios);
    row.unsyncedFloorRatio = Median(unsyncedFloorRatios);
    rows.push_back(row);
  }

  // The start and end of a run with nothing to export.
  std::vector<double> emptyTimes;
  const std::string empty = dir + "/empty.db";
  Run(exportArgs(empty));  // creates the database
  std::vector<double> emptyCpuTimes, wineStartTimes, wineStartCpuTimes;
  for (int r = 0; r < std::max(runs, 5); ++r) {
    const Child e = Run(exportArgs(empty));
    emptyTimes.push_back(e.seconds);
    emptyCpuTimes.push_back(e.cpuSeconds);
    if (measureWindows) {
      const Child w = Run(windowsArgs(dir + "/empty-win.db"));
      wineStartTimes.push_back(w.seconds);
      wineStartCpuTimes.push_back(w.cpuSeconds);
    }
  }

  auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1; };
  std::printf(
      "| invoices | file | export | export CPU | export rate | dump rate | export ÷ dump rate "
      "| synced floor | export ÷ synced floor | unsynced floor | export ÷ unsynced floor "
      "| peak RSS |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const double exportRate = Mb(r.exportBytes) / r.exportSeconds;
    const double dumpRate = r.dumpSeconds > 0 ? Mb(r.dumpBytes) / r.dumpSeconds : -1;
    std::printf(
        "| %d | %s MB | %s s | %s s | %s MB/s | %s MB/s | %s | %s s | %s | %s s | %s | %s MB |\n",
        r.invoices, Figure(Mb(r.exportBytes), "%.0f").c_str(),
        Figure(r.exportSeconds, "%.2f").c_str(), Figure(r.exportCpuSeconds, "%.2f").c_str(),
        Figure(exportRate, "%.0f").c_str(), Figure(dumpRate, "%.0f").c_str(),
        Figure(r.dumpRatio, "%.2f").c_str(), Figure(r.floorSeconds, "%.2f").c_str(),
        Figure(r.floorRatio, "%.2f").c_str(), Figure(r.unsyncedFloorSeconds, "%.2f").c_str(),
        Figure(r.unsyncedFloorRatio, "%.2f").c_str(), Figure(r.peakKb / 1024.0, "%.1f").c_str());
  }
  std::printf(
      "\n| invoices | file | check | check rate | export rate | check ÷ export rate | "
      "check peak RSS |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const double exportRate = Mb(r.exportBytes) / r.exportSeconds;
    const double checkRate = r.checkSeconds > 0 ? Mb(r.exportBytes) / r.checkSeconds : -1;
    std::printf("| %d | %s MB | %s s | %s MB/s | %s MB/s | %s | %s MB |\n", r.invoices,
                Figure(Mb(r.exportBytes), "%.0f").c_str(), Figure(r.checkSeconds, "%.2f").c_str(),
                Figure(checkRate, "%.0f").c_str(), Figure(exportRate, "%.0f").c_str(),
                Figure(checkRate > 0 ? checkRate / exportRate : -1, "%.1f").c_str(),
                Figure(r.checkPeakKb / 1024.0, "%.1f").c_str());
  }
  std::printf("\nmedian of %d runs; dump: sqlite3 .dump of the same database%s\n", runs,
              haveDump ? "" : " (sqlite3 not installed)");
  std::printf("vostra run on an empty database: %s ms (median of %zu)\n",
              Figure(Median(emptyTimes) * 1000, "%.0f").c_str(), emptyTimes.size());
  if (!windowsBuild.empty() && !measureWindows) {
    std::printf(
        "\nWindows build: not measured. Here Wine's 32-bit half runs under an emulator (the "
        "kernel runs no 32-bit program itself, or VOSTRA_FORCE_EMULATION=1), and every figure "
        "would be the emulator's.\n");
  } else if (measureWindows) {
    const double startSeconds = Median(wineStartTimes), startCpu = Median(wineStartCpuTimes);
    const double linuxStartCpu = Median(emptyCpuTimes);
    std::printf(
        "\n| invoices | Linux export | Linux CPU | Windows export (Wine) | Windows CPU | Windows "
        "CPU less Wine's start | Windows ÷ Linux CPU | Linux peak RSS | Windows peak memory | "
        "same file |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
      const double windowsWork = r.windows.cpuSeconds - startCpu;
      const double linuxWork = r.exportCpuSeconds - linuxStartCpu;
      std::printf(
          "| %d | %s s | %s s | %s s | %s s | %s s | %s | %s MB | %s MB | %s |\n", r.invoices,
          Figure(r.exportSeconds, "%.2f").c_str(), Figure(r.exportCpuSeconds, "%.2f").c_str(),
          Figure(r.windows.seconds, "%.2f").c_str(), Figure(r.windows.cpuSeconds, "%.2f").c_str(),
          Figure(windowsWork, "%.2f").c_str(),
          Figure(ratio(windowsWork, linuxWork), "%.2f").c_str(),
          Figure(r.peakKb / 1024.0, "%.1f").c_str(),
          Figure(r.windows.peakKb / 1024.0, "%.1f").c_str(), r.windows.sameFile ? "yes" : "NO");
    }
    std::printf(
        "Wine's start-up (the Windows build on an empty database): %s s wall, %s s CPU (median "
        "of %zu); the CPU of a run on an empty database, Linux %s s, is taken off likewise\n",
        Figure(startSeconds, "%.2f").c_str(), Figure(startCpu, "%.2f").c_str(),
        wineStartTimes.size(), Figure(linuxStartCpu, "%.3f").c_str());
  }
  for (const Row& r : rows)
    if (!r.md5.empty())
      std::printf("md5 of the export of %d invoices: %s\n", r.invoices, r.md5.c_str());
  return 0;
}
