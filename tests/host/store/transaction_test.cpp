// The store's transactions and statements: commit and rollback as another connection sees
// them, a savepoint inside a write transaction, and failures of SQLite as statuses with
// SQLite's own reason and code.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "status_assert.h"
#include "store/database.h"
#include "temp_dir.h"

namespace {

using host::StatusCode;
using host::store::Database;
using host::store::Transaction;
using testing_support::IsOk;

// A database of one table over a file of its own, and a second connection to that file.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsOk(db.Open(path)));
    sqlite3_busy_timeout(db.handle(), 50);  // a held lock is reported at once, not in 5 s
    ASSERT_TRUE(IsOk(db.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER)")));
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(other); }

  // The rows as another program sees them: "1,2".
  std::string Seen() {
    std::string rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(other, "SELECT x FROM t ORDER BY x", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rows += (rows.empty() ? "" : ",") + std::to_string(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    return rows;
  }
  void Insert(int x) {
    ASSERT_TRUE(IsOk(db.Exec("INSERT INTO t VALUES(" + std::to_string(x) + ")")));
  }

  testing_support::TempDir dir{"vostra-transaction"};
  std::string path = dir.path() + "/t.db";
  Database db;
  sqlite3* other = nullptr;
};

TEST_F(TransactionTest, WritesAppearAtCommitAndGoWhenTheGuardGoesWithoutOne) {
  {
    host::Result<Transaction> tx = Transaction::Begin(db, Transaction::Kind::kWrite);
    ASSERT_TRUE(IsOk(tx));
    Insert(1);
    EXPECT_EQ(Seen(), "");  // not before the commit
    ASSERT_TRUE(IsOk(tx->Commit()));
    EXPECT_FALSE(tx->active());
  }
  EXPECT_EQ(Seen(), "1");
  {
    host::Result<Transaction> tx = Transaction::Begin(db, Transaction::Kind::kWrite);
    ASSERT_TRUE(IsOk(tx));
    Insert(2);
  }  // no commit: rolled back
  EXPECT_EQ(Seen(), "1");
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(TransactionTest, ASavepointInsideAWriteIsUndoneAloneOrWithIt) {
  host::Result<Transaction> outer = Transaction::Begin(db, Transaction::Kind::kWrite);
  ASSERT_TRUE(IsOk(outer));
  Insert(1);
  {
    host::Result<Transaction> file = Transaction::Begin(db, Transaction::Kind::kSavepoint);
    ASSERT_TRUE(IsOk(file));
    Insert(2);
  }  // this part goes, the outer transaction stays
  EXPECT_TRUE(db.InTransaction());
  {
    host::Result<Transaction> file = Transaction::Begin(db, Transaction::Kind::kSavepoint);
    ASSERT_TRUE(IsOk(file));
    Insert(3);
    ASSERT_TRUE(IsOk(file->Commit()));
  }
  EXPECT_EQ(Seen(), "");
  ASSERT_TRUE(IsOk(outer->Commit()));
  EXPECT_EQ(Seen(), "1,3");

  // A savepoint committed into a transaction that is then rolled back goes with it.
  {
    host::Result<Transaction> again = Transaction::Begin(db, Transaction::Kind::kWrite);
    ASSERT_TRUE(IsOk(again));
    host::Result<Transaction> file = Transaction::Begin(db, Transaction::Kind::kSavepoint);
    ASSERT_TRUE(IsOk(file));
    Insert(4);
    ASSERT_TRUE(IsOk(file->Commit()));
  }
  EXPECT_EQ(Seen(), "1,3");
}

TEST_F(TransactionTest, FailuresCarrySqlitesReasonAndCode) {
  // Another connection holds the write lock: the write cannot begin.
  {
    Database second;
    ASSERT_TRUE(IsOk(second.Open(path)));
    host::Result<Transaction> holding = Transaction::Begin(second, Transaction::Kind::kWrite);
    ASSERT_TRUE(IsOk(holding));
    host::Result<Transaction> held = Transaction::Begin(db, Transaction::Kind::kWrite);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.failure().code(), StatusCode::kBusy);
    EXPECT_EQ(held.failure().cause() & 0xFF, SQLITE_BUSY);
    EXPECT_NE(held.failure().message().find("locked"), std::string::npos)
        << held.failure().message();
  }

  host::Status wrong = db.Exec("INSERT INTO nowhere VALUES(1)");
  EXPECT_EQ(wrong.code(), StatusCode::kDatabase);
  EXPECT_EQ(wrong.cause(), SQLITE_ERROR);
  EXPECT_NE(wrong.message().find("no such table: nowhere"), std::string::npos) << wrong.message();

  // A file that is no database is called damaged, with SQLite's code.
  const std::string junk = dir.path() + "/junk.db";
  std::ofstream(junk, std::ios::binary) << std::string(4096, 'x');
  Database damaged;
  ASSERT_TRUE(IsOk(damaged.Open(junk)));
  host::Result<std::int64_t> version = damaged.QueryInt("PRAGMA user_version");
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.failure().code(), StatusCode::kCorrupt);
  EXPECT_EQ(version.failure().cause(), SQLITE_NOTADB);
}

TEST_F(TransactionTest, StatementsGoBackToTheirPoolAndOutliveTheirConnectionSafely) {
  host::Result<host::store::Statement> first = db.Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(IsOk(first));
  sqlite3_stmt* handle = first->get();
  *first = host::store::Statement();  // given back
  host::Result<host::store::Statement> second = db.Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(IsOk(second));
  EXPECT_EQ(second->get(), handle);  // borrowed again, not prepared again
  // A statement still borrowed when its connection closes is finalized when it comes back.
  db.Close();
  *second = host::store::Statement();
  EXPECT_FALSE(db.open());
}

}  // namespace
