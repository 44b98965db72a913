// The quick check of the database file that an export runs before it publishes anything: on a
// connection and a thread of its own, so that the export's walk does not wait for it. The
// export holds the write lock and writes nothing before its marks, so the second connection
// reads the very state that the walk reads.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "core/status.h"
#include "store/database.h"

namespace host::store {

// SQLite's quick check of `db`: fine, kCorrupt with its first finding, or the failure that kept
// it from reading a page (a device that failed is no damaged file).
Status QuickCheckOf(Database& db);

class QuickCheck {
 public:
  // Starts checking the database file at `path` (UTF-8); throws std::system_error when no
  // thread can be had.
  explicit QuickCheck(const std::string& path);
  // Stops a check still running (SQLite is interrupted) and waits for its thread.
  ~QuickCheck();
  QuickCheck(const QuickCheck&) = delete;
  QuickCheck& operator=(const QuickCheck&) = delete;

  // Waits for the check to end: its verdict as QuickCheckOf gives it, or why the file could
  // not be opened for it.
  Status Wait();

 private:
  void Run(const std::string& path);

  std::mutex mutex_;
  sqlite3* running_ = nullptr;  // the connection while it checks, for the interrupt
  bool stopped_ = false;
  Status verdict_;
  std::thread thread_;
};

}  // namespace host::store
