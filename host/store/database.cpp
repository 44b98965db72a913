// The store's connection, its statement pools and its transactions (see database.h). The only
// file of the host that speaks SQL's transaction words.
#include "store/database.h"

namespace host::store {

namespace {

// Free statements kept per SQL text: a few cursors of one kind at a time.
constexpr std::size_t kPooledPerText = 8;
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// --- Statement --------------------------------------------------------------------------------

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    pool_ = other.pool_;
    stmt_ = other.stmt_;
    rc_ = other.rc_;
    other.owner_ = nullptr;
    other.pool_ = nullptr;
    other.stmt_ = nullptr;
  }
  return *this;
}

void Statement::Release() {
  if (stmt_ && owner_ && pool_) owner_->Return(*pool_, stmt_);
  stmt_ = nullptr;
  pool_ = nullptr;
  owner_ = nullptr;
}

Status Statement::status() const {
  if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE) return Status();
  return owner_ ? owner_->Failure("", rc_) : Status(StatusCode::kDatabase, "brak zapytania");
}

Status Statement::Run() {
  Step();
  Status result = rc_ == SQLITE_ROW ? Status() : status();
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  rc_ = SQLITE_OK;
  return result;
}

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// --- Database ---------------------------------------------------------------------------------

Status Database::Open(const std::string& path, Access access) {
  if (handle_) return Status();
  // SQLite's memory statistics take one lock of the whole process at every allocation. Nothing
  // here reads them, and an export's connections on their own threads would wait for each
  // other there. (Refused, and harmless, when SQLite was set up already.)
  static const int statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)statistics;
  sqlite3* handle = nullptr;
  // A connection has one owner on one thread: no mutex around every call.
  const int mode =
      access == Access::kWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  int rc = sqlite3_open_v2(path.c_str(), &handle, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  handle_ = handle;
  if (rc != SQLITE_OK) {
    Status failed = Failure("", rc);
    Close();
    return failed;
  }
  sqlite3_busy_timeout(handle_, kBusyTimeoutMs);
  return Status();
}

void Database::Close() {
  for (auto& [sql, pool] : pools_) {
    for (sqlite3_stmt* s : pool.free_) sqlite3_finalize(s);
    pool.free_.clear();
  }
  if (handle_) sqlite3_close_v2(handle_);
  handle_ = nullptr;
}

StatementPool& Database::Pool(const std::string& sql) {
  return pools_.try_emplace(sql, sql).first->second;
}

Result<Statement> Database::Prepare(StatementPool& pool) {
  if (!handle_) return Status(StatusCode::kDatabase, "baza danych nie jest otwarta");
  if (!pool.free_.empty()) {
    sqlite3_stmt* s = pool.free_.back();
    pool.free_.pop_back();
    return Statement(this, &pool, s);
  }
  sqlite3_stmt* s = nullptr;
  int rc =
      sqlite3_prepare_v3(handle_, pool.sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return Failure("", rc);
  }
  return Statement(this, &pool, s);
}

void Database::Return(StatementPool& pool, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // A statement of a connection closed meanwhile is never handed out again.
  if (handle_ && sqlite3_db_handle(stmt) == handle_ && pool.free_.size() < kPooledPerText) {
    pool.free_.push_back(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

Status Database::Exec(const std::string& sql) {
  if (!handle_) return Status(StatusCode::kDatabase, "baza danych nie jest otwarta");
  int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status() : Failure("", rc);
}

Result<std::int64_t> Database::QueryInt(const std::string& sql) {
  Result<Statement> stmt = Prepare(sql);
  if (!stmt.ok()) return stmt.failure();
  if (stmt->Step()) return stmt->Int(0);
  Status failed = stmt->status();
  if (failed.ok()) return Status(StatusCode::kDatabase, "zapytanie nie dało wyniku");
  return failed;
}

Status Database::Failure(std::string_view what, int rc) const {
  // The connection's own words and extended code, when they are of this failure; otherwise
  // SQLite's words for the code alone.
  int code = rc;
  std::string words;
  if (handle_ && (sqlite3_extended_errcode(handle_) & 0xFF) == (rc & 0xFF)) {
    code = sqlite3_extended_errcode(handle_);
    words = sqlite3_errmsg(handle_);
  } else {
    words = handle_ ? sqlite3_errstr(rc) : "brak pamięci";
  }
  std::string message = what.empty() ? words : std::string(what) + ": " + words;
  StatusCode kind = StatusCode::kDatabase;
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      kind = StatusCode::kBusy;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      kind = StatusCode::kCorrupt;
      break;
    default:
      break;
  }
  return Status(kind, std::move(message), code);
}

Status Database::Failure(std::string_view what) const {
  return Failure(what, handle_ ? sqlite3_extended_errcode(handle_) : SQLITE_NOMEM);
}

// --- Transaction ------------------------------------------------------------------------------

Result<Transaction> Transaction::Begin(Database& db, Kind kind) {
  std::string savepoint;
  std::string sql;
  switch (kind) {
    case Kind::kRead:
      sql = "BEGIN";
      break;
    case Kind::kWrite:
      sql = "BEGIN IMMEDIATE";
      break;
    case Kind::kSavepoint:
      savepoint = "vostra_" + std::to_string(++db.savepoints_);
      sql = "SAVEPOINT " + savepoint;
      break;
  }
  if (Status s = db.Exec(sql); !s.ok()) return s;
  return Transaction(db, kind, std::move(savepoint));
}

Status Transaction::Commit() {
  if (!active_) return Status(StatusCode::kDatabase, "transakcja już zakończona");
  Status s = db_->Exec(kind_ == Kind::kSavepoint ? "RELEASE " + savepoint_ : "COMMIT");
  if (!s.ok()) {
    Rollback();
    return s;
  }
  active_ = false;
  return Status();
}

void Transaction::Rollback() {
  if (!active_) return;
  active_ = false;
  // SQLite may have ended the transaction itself (a full disk, an I/O error): then there is
  // nothing left to undo.
  if (!db_->InTransaction()) return;
  Status ignored =
      db_->Exec(kind_ == Kind::kSavepoint ? "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_
                                          : "ROLLBACK");
  (void)ignored;  // a rollback that fails leaves SQLite to undo the rest when the file is opened
}

}  // namespace host::store
