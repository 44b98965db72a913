// The program vostra in child processes for the whole-program reliability tests: one working
// folder per test (database, settings, export folder), commands started, awaited with a time
// limit or killed, and the database and export files read back for checks. Every wait is
// bounded, so a hung child fails its test instead of hanging the suite.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace reliability {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Waits until `ready` holds, at most `limit`; true when it did.
inline bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

struct Finished {
  int status = -1;  // exit status; -1 when the child did not exit normally (killed, timed out)
  std::string err;  // standard error (UTF-8)
};

// One child process of the program; its standard output and error go to files of its own.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& scratch)
      : errPath_(scratch + "/stderr-" + std::to_string(++serial_)),
        process_(argv, {}, errPath_ + ".out", errPath_) {}

  long pid() const { return process_.pid(); }

  // Waits for the end, at most `limit`; a child still running then is killed (status -1).
  Finished Wait(std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    Finished done;
    if (!process_.Wait(static_cast<long>(limit.count()), &done.status)) {
      ADD_FAILURE() << "child " << pid() << " still running after the time limit";
      process_.Kill();
      done.status = -1;
    }
    done.err = ReadFile(errPath_);
    return done;
  }

  // kill -9 (on Windows TerminateProcess) and wait for the end; true when the child was still
  // running.
  bool Kill() { return process_.Kill(); }

  bool Running() { return process_.Running(); }

 private:
  static inline int serial_ = 0;
  std::string errPath_;
  testing_support::ChildProcess process_;
};

inline const char* kExport = "Eksport Zantoria 3.0 (towary)";

// A working folder: database, settings and export folder, removed with the object.
class Workspace {
 public:
  explicit Workspace(std::string today = "2024-03-15")
      : dir(temp_.path()), today_(std::move(today)) {
    fs::create_directories(dir + "/config");
    fs::create_directories(dir + "/export");
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::string Db() const { return dir + "/vostra.db"; }
  std::string Config() const { return dir + "/config"; }
  std::string ExportDir() const { return dir + "/export"; }
  std::string ExportPath() const { return ExportDir() + "/VOSTRA.TXT"; }

  // The program's command line for this folder, `args` appended.
  std::vector<std::string> Command(const std::vector<std::string>& args,
                                   const std::string& config = {}) const {
    std::vector<std::string> argv = {
        std::string(VOSTRA_BINARY_DIR) + "/bin/" + testing_support::ProgramFile("vostra"),
        "--db",
        Db(),
        "--config-dir",
        config.empty() ? Config() : config,
        "--export-dir",
        ExportDir(),
        "--today",
        today_};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  Finished Vostra(const std::vector<std::string>& args, const std::string& config = {}) {
    Child child(Command(args, config), dir);
    return child.Wait();
  }
  std::unique_ptr<Child> Start(const std::vector<std::string>& args,
                               const std::string& config = {}) {
    return std::make_unique<Child>(Command(args, config), dir);
  }
  Finished Export(const std::string& config = {}) {
    return Vostra({"--unattended", "run", kExport}, config);
  }

  void Settings(const std::string& text, const std::string& config = {}) {
    WriteFile((config.empty() ? Config() : config) + "/WtyczkiG.ini", text);
  }

  // Names in the export folder, sorted.
  std::vector<std::string> ExportFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(ExportDir()))
      names.insert(entry.path().filename().string());
    return {names.begin(), names.end()};
  }

 private:
  testing_support::TempDir temp_{"vostra-rel"};

 public:
  const std::string dir;

 private:
  std::string today_;
};

// A connection of the test's own to a database file ("another program").
class Database {
 public:
  explicit Database(const std::string& path, int busyMillis = 5000) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
      return;
    }
    sqlite3_busy_timeout(db_, busyMillis);
  }
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // SQLite's result code of `sql`.
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(stmt);
    return values;
  }
  // The numbers of the documents marked as exported (bit 2 of exportFlags).
  std::vector<std::string> Marked() {
    return Column(
        "SELECT number FROM invoice WHERE exportFlags & 4 UNION ALL "
        "SELECT number FROM correction WHERE exportFlags & 4");
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The document numbers an export file holds: the values of its "FK nazwa" lines, with and
// without the register before the first "/". The file is Windows-1250; the numbers are
// compared as bytes with numbers of the database converted alike.
inline std::set<std::string> NumbersInFile(const std::string& path) {
  std::set<std::string> numbers;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  const std::string key = "\t\tFK nazwa =";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (!value.empty() && value.back() == '\r') value.pop_back();
    numbers.insert(value);
    std::size_t slash = value.find('/');
    if (slash != std::string::npos) numbers.insert(value.substr(slash + 1));
  }
  return numbers;
}

// The number of documents in an export file: its "Dokument{" lines.
inline std::size_t DocumentsInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t count = 0;
  while (std::getline(in, line))
    if (line == "Dokument{\r") ++count;
  return count;
}

// True when the two files hold the same bytes (read in blocks: export files are large).
inline bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  if (fs::file_size(a, e1) != fs::file_size(b, e2) || e1 || e2) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
      return false;
  }
  return true;
}

// Names of temporary and lock files of the host in a folder ("<name>.vostra-…").
inline std::vector<std::string> HostLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".vostra-") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace reliability
