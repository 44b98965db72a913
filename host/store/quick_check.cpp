#include "store/quick_check.h"

#include <cstdlib>

namespace host::store {

namespace {

// The quick check reports a page it could not read as one of its findings ("unable to get the
// page. error code=N"); when N is no code of damage, the device failed, not the file. The
// extended code of that failure, or SQLITE_OK.
int ReadFailureIn(const std::string& verdict) {
  const std::string key = "error code=";
  const std::size_t at = verdict.find(key);
  if (at == std::string::npos) return SQLITE_OK;
  const int code = std::atoi(verdict.c_str() + at + key.size());
  const int primary = code & 0xFF;
  return primary == SQLITE_OK || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? SQLITE_OK
                                                                                       : code;
}

}  // namespace

Status QuickCheckOf(Database& db) {
  Result<Statement> check = db.Prepare("PRAGMA quick_check(1)");
  if (!check.ok()) return check.failure();
  if (!check->Step()) return check->status().ok() ? Status::Corrupt("") : check->status();
  const std::string verdict = check->Text(0);
  if (int failed = ReadFailureIn(verdict); failed != SQLITE_OK) return db.Failure("", failed);
  if (verdict != "ok") return Status::Corrupt(verdict);
  return Status();
}

QuickCheck::QuickCheck(const std::string& path) {
  thread_ = std::thread([this, path] { Run(path); });
}

QuickCheck::~QuickCheck() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (running_) sqlite3_interrupt(running_);
  }
  if (thread_.joinable()) thread_.join();
}

Status QuickCheck::Wait() {
  if (thread_.joinable()) thread_.join();
  return verdict_;
}

void QuickCheck::Run(const std::string& path) {
  Database db;
  Status verdict = db.Open(path, Database::Access::kRead);
  if (verdict.ok()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      running_ = db.handle();
    }
    verdict = QuickCheckOf(db);
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = nullptr;
  }
  verdict_ = std::move(verdict);
}

}  // namespace host::store
