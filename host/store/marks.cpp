// The marking object: the documents an export wrote, kept in batches (a temporary table of the
// connection holds the full ones, so a run's memory does not grow with its documents), then
// marked as exported in one transaction: the export's snapshot when one is open, so that
// exactly the documents read in that state are marked.
#include "store/store_impl.h"

namespace host::store {

Status Store::Impl::FlushMarks(MarkBatch& batch) {
  if (batch.pending.empty()) return Status();
  // The rows go into a temporary table, which a second connection reading the database's own
  // tables beside this one does not need to see.
  const std::int64_t before = db_.TotalChanges();
  Status moved = MoveMarks(batch);
  if (db_.open()) tempChanges_ += db_.TotalChanges() - before;
  return moved;
}

Status Store::Impl::MoveMarks(MarkBatch& batch) {
  Result<Database*> db = Db();
  if (!db.ok()) return db.failure();
  if (batch.table.empty()) {
    const std::string table = "vostra_marks_" + std::to_string(++markTables_);
    if (Status s = db_.Exec("CREATE TEMP TABLE " + table +
                            " (correction INTEGER, kind INTEGER, documentId INTEGER)");
        !s.ok())
      return s;
    batch.table = table;
  }
  // The batch goes in whole or not at all.
  Result<Transaction> sp = Transaction::Begin(db_, Transaction::Kind::kSavepoint);
  if (!sp.ok()) return sp.failure();
  Result<Statement> insert = db_.Prepare("INSERT INTO temp." + batch.table +
                                         " (correction, kind, documentId) VALUES (?1, ?2, ?3)");
  if (!insert.ok()) return insert.failure();
  for (const auto& [kind, documentId] : batch.pending) {
    insert->Bind(1, DocumentTableOfKind(kind) == kTableTsprKor ? 1 : 0)
        .Bind(2, kind)
        .Bind(3, documentId);
    if (Status s = insert->Run(); !s.ok()) return s;
  }
  if (Status s = sp->Commit(); !s.ok()) return s;
  batch.pending.clear();
  return Status();
}

Result<int> Store::Impl::CommitMarks(MarkBatch& batch) {
  Result<Database*> db = Db();
  if (!db.ok()) return db.failure();
  if (Status s = FlushMarks(batch); !s.ok()) return s;
  // Nothing is marked in a database whose check found it damaged.
  if (Status checked = SnapshotChecked(); !checked.ok()) return checked;
  // Inside an export's snapshot the marks are committed with it: exactly the documents read in
  // that state are marked, and nothing else was written in between.
  std::optional<Transaction> tx = TakeSnapshot();
  // SQLite ends a transaction itself after some failures (of the disk, of memory): the marks
  // then go nowhere rather than into a transaction of their own, which would mark documents
  // read in a state that was no longer held.
  if (tx && !db_.InTransaction())
    return Status(StatusCode::kDatabase,
                  "transakcja eksportu została zakończona przez bazę danych po wcześniejszym "
                  "błędzie, więc dokumenty nie zostały zaznaczone");
  if (batch.table.empty()) {
    // Nothing to mark; the snapshot ends all the same.
    if (!tx) return 0;
    ForgetRows();
    if (Status s = tx->Commit(); !s.ok()) return s;
    return 0;
  }
  if (!tx) {
    Result<Transaction> began = Transaction::Begin(db_, Transaction::Kind::kWrite);
    if (!began.ok()) return began.failure();
    tx.emplace(std::move(*began));
  }
  // Whatever was cached was read in the transaction that ends here.
  ForgetRows();
  int marked = 0;
  for (int correction = 0; correction < 2; ++correction) {
    const std::string sql = std::string("UPDATE ") + (correction ? "correction" : "invoice") +
                            " SET \"exportFlags\" = \"exportFlags\" | 4 WHERE (\"documentId\", "
                            "\"kind\") IN (SELECT documentId, kind FROM temp." +
                            batch.table + " WHERE correction = " + std::to_string(correction) + ")";
    if (Status s = db_.Exec(sql); !s.ok()) return s;  // the transaction rolls back
    marked += sqlite3_changes(db_.handle());
  }
  if (Status s = tx->Commit(); !s.ok()) return s;
  Status emptied = db_.Exec("DELETE FROM temp." + batch.table);
  (void)emptied;  // the marks are stored; a batch table left full is dropped with its object
  return marked;
}

void Store::Impl::DropMarks(MarkBatch& batch) {
  if (batch.table.empty() || !db_.open()) return;
  Status dropped = db_.Exec("DROP TABLE IF EXISTS temp." + batch.table);
  (void)dropped;  // a temporary table goes with the connection at the latest
}

}  // namespace host::store
