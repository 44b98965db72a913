// The SQLite connection of the store and the one owner of what is done through it: prepared
// statements, pooled by their SQL text so that a walk borrows them without preparing, and
// transactions, through the Transaction guard. No other code of the host begins, commits or
// rolls back, and every failure of SQLite becomes a Status in one place (Failure), with
// SQLite's own words and its extended result code as the cause.
//
// A Database belongs to the Store; it is opened on first use and closed with the store. Each
// connection has one owner on one thread (the store's, or the export's quick check on a thread
// of its own): it is opened without SQLite's mutex. Not thread-safe.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/status.h"

namespace host::store {

class Database;

// The prepared statements of one SQL text that are not in use. Lives as long as its Database,
// so that a borrowed statement always finds its way back.
class StatementPool {
 public:
  explicit StatementPool(std::string sql) : sql_(std::move(sql)) {}
  const std::string& sql() const { return sql_; }

 private:
  friend class Database;
  friend class Statement;
  std::string sql_;
  std::vector<sqlite3_stmt*> free_;
};

// A prepared statement borrowed from its pool; reset, its bindings cleared, and returned when it
// goes. `get()` is for the column reads of the walks; the rest says what failed as a Status.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement() { Release(); }

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // One step: true on a row. After false, status() tells the end (fine) from a failure.
  bool Step() {
    rc_ = stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
    return rc_ == SQLITE_ROW;
  }
  Status status() const;
  // Steps a statement that gives no rows (an insert, update or delete) to its end, then makes
  // it ready for new bindings.
  Status Run();

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const;
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  friend class Database;
  Statement(Database* owner, StatementPool* pool, sqlite3_stmt* stmt)
      : owner_(owner), pool_(pool), stmt_(stmt) {}
  void Release();

  Database* owner_ = nullptr;
  StatementPool* pool_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

class Database {
 public:
  Database() = default;
  ~Database() { Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (or, to write, creates) the file, with a busy timeout of 5 seconds; nothing in it is
  // read or changed yet. The caller checks it and closes it again when it refuses it.
  enum class Access { kWrite, kRead };
  Status Open(const std::string& path, Access access = Access::kWrite);
  void Close();
  bool open() const { return handle_ != nullptr; }
  sqlite3* handle() const { return handle_; }

  // The pool of one SQL text; made on first use and kept while the database lives.
  StatementPool& Pool(const std::string& sql);
  // A statement of the pool, reset and without bindings; prepared when none is free.
  Result<Statement> Prepare(StatementPool& pool);
  Result<Statement> Prepare(const std::string& sql) { return Prepare(Pool(sql)); }
  // Runs SQL that gives no rows (the schema, pragmas, temporary tables, several statements
  // separated by semicolons). Transactions go through Transaction only.
  Status Exec(const std::string& sql);
  // The first column of the first row of `sql` as an integer.
  Result<std::int64_t> QueryInt(const std::string& sql);

  // The one conversion of a failure of SQLite: "`what`: SQLite's words" (SQLite's words alone
  // when `what` is empty), coded kBusy for a held lock, kCorrupt for a damaged file or one
  // that is no database, kDatabase otherwise; the extended result code is the cause.
  Status Failure(std::string_view what, int rc) const;
  Status Failure(std::string_view what) const;

  // Rows this connection changed since it was opened (sqlite3_total_changes64).
  std::int64_t TotalChanges() const { return handle_ ? sqlite3_total_changes64(handle_) : 0; }
  bool InTransaction() const { return handle_ && !sqlite3_get_autocommit(handle_); }

 private:
  friend class Statement;
  friend class Transaction;
  void Return(StatementPool& pool, sqlite3_stmt* stmt);

  sqlite3* handle_ = nullptr;
  // Nodes of an unordered_map do not move: a pool's address stays valid.
  std::unordered_map<std::string, StatementPool> pools_;
  int savepoints_ = 0;  // names the savepoints: each has its own
};

// A transaction of the database. kRead reads one state of the database from its first read on;
// kWrite takes the database's write lock at once (other writers wait for their busy timeout);
// kSavepoint nests in the transaction that is open (or, with none, is one of its own), so that
// a part of a larger write can be undone alone. Commit is explicit; a transaction that goes
// without one is rolled back, on every way out.
class [[nodiscard]] Transaction {
 public:
  enum class Kind { kRead, kWrite, kSavepoint };

  // A failure carries SQLite's words alone; callers put what they were doing before them.
  static Result<Transaction> Begin(Database& db, Kind kind);

  Transaction(Transaction&& other) noexcept
      : db_(other.db_),
        kind_(other.kind_),
        savepoint_(std::move(other.savepoint_)),
        active_(other.active_) {
    other.active_ = false;
  }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { Rollback(); }

  // Makes what was written since Begin permanent (for a savepoint: part of the transaction
  // around it). On failure the transaction is rolled back.
  Status Commit();
  // Undoes what was written since Begin; nothing when committed or rolled back already.
  void Rollback();
  bool active() const { return active_; }
  Kind kind() const { return kind_; }

 private:
  Transaction(Database& db, Kind kind, std::string savepoint)
      : db_(&db), kind_(kind), savepoint_(std::move(savepoint)), active_(true) {}

  Database* db_;
  Kind kind_;
  std::string savepoint_;
  bool active_;
};

}  // namespace host::store
