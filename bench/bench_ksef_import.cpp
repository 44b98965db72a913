// The KSeF import against schema validation alone, side by side in one run.
//
//   bench_ksef_import [--sizes 5000,50000] [--runs 1]
//
// For each size N the program writes N FA(3) files into a temporary folder: two public samples
// (an invoice and a correction) in turn, each copy with an invoice number (P_2) of its own, so
// that every file is a new document. Then, once per run and side by side:
//   import:     `vostra db import-ksef --adopt-firm FOLDER` into a new database: wall time from
//               start to exit, CPU time (user and system) and peak resident memory of the
//               process (wait4). Every file must be imported, or the program stops with status 1;
//   validation: `xmllint --noout --schema schemat.xsd` of the same files (the schema the import
//               uses), in one process: its wall time, CPU time and peak resident memory. It must
//               find every file valid.
// It prints the medians of the runs as a Markdown table (peak RSS: the largest of the runs),
// with the import's files per second and its time against the validation's. A peak RSS that
// does not grow with N shows that the import's memory stays flat.
//
// The machine's load is printed with the figures: on a busy machine wall times stretch, and
// the CPU times are the steadier figure. The program is a benchmark, not a test; `--sizes 20
// --runs 1` is a quick check that it still runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_child.h"

namespace {

namespace fs = std::filesystem;

using bench::Child;

// Runs argv in `cwd` with standard output to /dev/null and standard error to `err`; times it to
// its exit.
Child Run(const std::vector<std::string>& argv, const std::string& cwd,
          const std::string& err = "/dev/null") {
  bench::Redirect to;
  to.err = err;
  to.cwd = cwd;
  return bench::RunTimed(argv, to);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last bytes of a file: where the import's summary stands. Its whole report (a line or more
// per file) is not read: Linux carries a process's peak memory across the exec of a child it
// starts, so the children's peaks measured after it would be this program's.
std::string ReadTail(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::string();
  const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return tail;
}

// A sample with its invoice number replaced by a placeholder, split around it.
struct Template {
  std::string before, after;
  std::string prefix;  // of the numbers given to the copies
};

bool Load(const std::string& path, const std::string& prefix, Template& t) {
  const std::string text = ReadText(path);
  const std::size_t open = text.find("<P_2>"), close = text.find("</P_2>");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  t.before = text.substr(0, open + 5);
  t.after = text.substr(close);
  t.prefix = prefix;
  return true;
}

// N files f000000.xml ... in `folder`, the samples in turn, numbers "<prefix><i>".
bool Generate(const std::vector<Template>& samples, int n, const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i) {
    const Template& t = samples[static_cast<std::size_t>(i) % samples.size()];
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.xml", i);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << t.before << t.prefix << i << t.after;
    if (!out) return false;
  }
  return true;
}

std::vector<std::string> FileNames(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.xml", i);
    names.emplace_back(name);
  }
  return names;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Figure(double value, const char* format) {
  if (value < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct Row {
  int files = 0;
  double importWall = -1, importCpu = -1, lintWall = -1, lintCpu = -1;
  long importKb = 0, lintKb = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {5000, 50000};
  int runs = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::max(1, std::atoi(item.c_str())));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--sizes N,N,...] [--runs R]\n", argv[0]);
      return 2;
    }
  }
  // vostra lies beside this program in the build tree, the schema where the build puts it.
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string vostra = (self.parent_path() / "vostra").string();
  const std::string schema =
      (self.parent_path().parent_path() / "share/vostra/fa3/schemat.xsd").string();
  const std::string samples = std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/";
  std::vector<Template> templates(2);
  if (!Load(samples + "FA_3_Przyklad_1.xml", "FV/", templates[0]) ||
      !Load(samples + "FA_3_Przyklad_2.xml", "FK/", templates[1])) {
    std::fprintf(stderr, "bench_ksef_import: the samples in %s cannot be read\n", samples.c_str());
    return 1;
  }
  if (Run({"xmllint", "--version"}, "/").status != 0) {
    std::fprintf(stderr, "bench_ksef_import: xmllint is not installed\n");
    return 1;
  }
  const bench::ScratchFolder scratch;
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string folder = dir + "/ksef", db = dir + "/import.db", err = dir + "/stderr.txt";
  fs::create_directories(dir + "/config");
  const std::string load = ReadText("/proc/loadavg");

  std::vector<Row> rows;
  for (int n : sizes) {
    Row row;
    row.files = n;
    if (!Generate(templates, n, folder)) {
      std::fprintf(stderr, "bench_ksef_import: cannot write %d files\n", n);
      return 1;
    }
    // The new files go to the disk before anything is timed: the system writing them back
    // would slow down whichever command came first.
    sync();
    // The files by their names, from inside the folder: 50,000 full paths would not fit on
    // one command line.
    std::vector<std::string> lint = {"xmllint", "--noout", "--schema", schema};
    for (std::string& name : FileNames(n)) lint.push_back(std::move(name));
    std::vector<double> importWall, importCpu, lintWall, lintCpu;
    for (int r = 0; r < runs; ++r) {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
      const Child i = Run({vostra, "--db", db, "--config-dir", dir + "/config", "db", "import-ksef",
                           "--adopt-firm", folder},
                          dir, err);
      const std::string summary =
          "Faktury KSeF: zaimportowano " + std::to_string(n) + ", już były w bazie 0, odrzucono 0";
      if (i.status != 0 || ReadTail(err).find(summary) == std::string::npos) {
        std::fprintf(stderr, "bench_ksef_import: the import of %d files ended with status %d\n", n,
                     i.status);
        return 1;
      }
      importWall.push_back(i.seconds);
      importCpu.push_back(i.cpuSeconds);
      row.importKb = std::max(row.importKb, i.peakKb);
      const Child v = Run(lint, folder);
      if (v.status != 0) {
        std::fprintf(stderr, "bench_ksef_import: xmllint of %d files ended with status %d\n", n,
                     v.status);
        return 1;
      }
      lintWall.push_back(v.seconds);
      lintCpu.push_back(v.cpuSeconds);
      row.lintKb = std::max(row.lintKb, v.peakKb);
    }
    row.importWall = Median(importWall);
    row.importCpu = Median(importCpu);
    row.lintWall = Median(lintWall);
    row.lintCpu = Median(lintCpu);
    rows.push_back(row);
  }

  std::printf(
      "| files | import wall | import CPU | validation wall | validation CPU | import ÷ "
      "validation, wall | CPU | import files/s | import peak RSS | validation peak RSS |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::printf("| %d | %s s | %s s | %s s | %s s | %s | %s | %s | %s MB | %s MB |\n", r.files,
                Figure(r.importWall, "%.2f").c_str(), Figure(r.importCpu, "%.2f").c_str(),
                Figure(r.lintWall, "%.2f").c_str(), Figure(r.lintCpu, "%.2f").c_str(),
                Figure(r.lintWall > 0 ? r.importWall / r.lintWall : -1, "%.2f").c_str(),
                Figure(r.lintCpu > 0 ? r.importCpu / r.lintCpu : -1, "%.2f").c_str(),
                Figure(r.importWall > 0 ? r.files / r.importWall : -1, "%.0f").c_str(),
                Figure(r.importKb / 1024.0, "%.1f").c_str(),
                Figure(r.lintKb / 1024.0, "%.1f").c_str());
  }
  std::printf(
      "\nmedian of %d run%s; validation: xmllint --noout --schema of the same files in one "
      "process; cores: %u, load average at the start: %s",
      runs, runs == 1 ? "" : "s",
      std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))),
      load.empty() ? "n/a\n" : load.c_str());
  return 0;
}
