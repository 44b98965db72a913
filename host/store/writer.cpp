// The Writer: rows of every record into the database in one transaction (see store_impl.h).
#include "store/store_impl.h"

#include "platform/platform.h"

namespace host::store {

Writer::Writer(Store::Impl& impl, Mode mode) : impl_(impl) {
  if (Begin(mode)) PrepareInserts(mode);
}

// The work lock (no export of this database, and no other writer of this program, while the
// contents go), the database, its write lock, and where new documents continue.
bool Writer::Begin(Mode mode) {
  if (Status s = impl_.LockWork("zapis danych do bazy"); !s.ok()) {
    status_ = s;
    return false;
  }
  locked_ = true;
  Result<Database*> db = impl_.Db();
  if (!db.ok()) {
    status_ = db.failure();
    return false;
  }
  db_ = *db;
  impl_.DropCursors();
  impl_.ForgetCaches();
  // Appending is one part of the caller's transaction (a batch of files): a savepoint, undone
  // alone when the part is refused.
  Result<Transaction> tx = Transaction::Begin(
      *db_, mode == Mode::kAppend ? Transaction::Kind::kSavepoint : Transaction::Kind::kWrite);
  if (!tx.ok()) {
    status_ = tx.failure().Prefixed("Nie można rozpocząć zapisu: ");
    return false;
  }
  transaction_.emplace(std::move(*tx));
  if (mode == Mode::kAppend) {
    // New documents continue the internal row numbers of what is there.
    for (int c = 0; c < 2; ++c) {
      Result<std::int64_t> next = db_->QueryInt(
          std::string("SELECT COALESCE(MAX(row), 0) + 1 FROM ") + (c ? "correction" : "invoice"));
      if (!next.ok()) {
        status_ = next.failure().Prefixed("Nie można odczytać bazy: ");
        return false;
      }
      nextDoc_[c] = *next;
    }
    return true;
  }
  // Children first, so that no cascade has to run.
  Status emptied = db_->Exec(
      "DELETE FROM invoice_vat; DELETE FROM invoice_position; DELETE FROM invoice;"
      "DELETE FROM correction_vat; DELETE FROM correction_position;"
      "DELETE FROM correction; DELETE FROM contractor; DELETE FROM goods;"
      "DELETE FROM vat_rate; DELETE FROM payment_form; DELETE FROM firm;");
  if (!emptied.ok()) {
    status_ = emptied.Prefixed("Nie można wyczyścić bazy: ");
    return false;
  }
  return true;
}

namespace {

std::string InsertSql(const std::string& table, const std::string& extra, int extraCount,
                      const RecordDef& def, bool replace = false) {
  std::string sql = std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + table +
                    "(" + extra + Store::Impl::Columns(def, "") + ") VALUES(";
  int n = extraCount + static_cast<int>(def.fields.size());
  for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return sql + ")";
}

// The texts of the inserts, made once: a KSeF import makes a Writer for every file.
struct InsertTexts {
  std::string firm[2];  // kReplace, kAppend
  std::string contractor, goods, document[2], position[2];
};

const InsertTexts& Inserts() {
  static const InsertTexts texts = [] {
    InsertTexts t;
    t.firm[0] = InsertSql("firm", "row, ", 1, kFirmDef);
    t.firm[1] = InsertSql("firm", "row, ", 1, kFirmDef, true);
    t.contractor = InsertSql("contractor", "", 0, kContractorDef);
    t.goods = InsertSql("goods", "", 0, kGoodsDef);
    t.document[0] = InsertSql("invoice", "row, hasSummary, ", 2, kInvoiceDef);
    t.document[1] = InsertSql("correction", "row, hasSummary, ", 2, kCorrectionDef);
    t.position[0] = InsertSql("invoice_position", "doc, seq, ", 2, kInvoicePositionDef);
    t.position[1] = InsertSql("correction_position", "doc, seq, ", 2, kCorrectionPositionDef);
    return t;
  }();
  return texts;
}

}  // namespace

void Writer::PrepareInserts(Mode mode) {
  const InsertTexts& t = Inserts();
  firm_ = Prepare(t.firm[mode == Mode::kAppend ? 1 : 0]);
  contractor_ = Prepare(t.contractor);
  goods_ = Prepare(t.goods);
  for (int c = 0; c < 2; ++c) {
    document_[c] = Prepare(t.document[c]);
    position_[c] = Prepare(t.position[c]);
  }
  rate_ = Prepare("INSERT INTO vat_rate(code, percent) VALUES(?1, ?2)");
  form_ = Prepare("INSERT INTO payment_form(code, text) VALUES(?1, ?2)");
  summary_[0] = Prepare("INSERT INTO invoice_vat VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  summary_[1] = Prepare("INSERT INTO correction_vat VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
}

Writer::~Writer() {
  // The statements go back to their pools before the transaction ends.
  for (Statement* s : {&firm_, &rate_, &form_, &contractor_, &goods_, &document_[0], &document_[1],
                       &position_[0], &position_[1], &summary_[0], &summary_[1]})
    *s = Statement();
  transaction_.reset();
  if (db_) impl_.ForgetCaches();
  if (locked_) impl_.UnlockWork();
}

Statement Writer::Prepare(const std::string& sql) {
  if (!ok()) return {};
  Result<Statement> stmt = db_->Prepare(sql);
  if (!stmt.ok()) {
    status_ = stmt.failure().Prefixed("Błąd bazy: ");
    return {};
  }
  return std::move(*stmt);
}

void Writer::Run(Statement& stmt, std::string_view what) {
  if (Status s = stmt.Run(); !s.ok() && ok()) status_ = s.Prefixed(std::string(what) + ": ");
}

void Writer::InsertRow(Statement& stmt, int firstParam, const RecordDef& def, const Row& row) {
  for (std::size_t i = 0; i < def.fields.size() && i < row.size(); ++i) {
    int p = firstParam + static_cast<int>(i);
    const FieldDef& f = def.fields[i];
    if (f.kind == FieldKind::kText || f.kind == FieldKind::kDate) {
      stmt.Bind(p, row[i].s);
    } else {
      stmt.Bind(p, row[i].n);
    }
  }
  Run(stmt, "Nie można zapisać");
}

void Writer::Firm(const Row& row) {
  if (!ok()) return;
  firm_.Bind(1, 1);
  InsertRow(firm_, 2, kFirmDef, row);
}

void Writer::VatRate(int code, std::optional<std::int64_t> percent) {
  if (!ok()) return;
  rate_.Bind(1, code);
  if (percent) rate_.Bind(2, *percent);
  Run(rate_, "Nie można zapisać");
}

void Writer::PaymentForm(int code, const std::string& text) {
  if (!ok()) return;
  form_.Bind(1, code).Bind(2, text);
  Run(form_, "Nie można zapisać");
}

void Writer::Contractor(const Row& row) {
  if (ok()) InsertRow(contractor_, 1, kContractorDef, row);
}

void Writer::Goods(const Row& row) {
  if (ok()) InsertRow(goods_, 1, kGoodsDef, row);
}

std::int64_t Writer::Document(bool correction, const Row& row, bool hasSummary) {
  if (!ok()) return 0;
  // A document is the safe point of a long write: a break rolls the whole of it back.
  if (const int signal = platform::BreakSignal(); signal != 0) {
    status_ = Status(
        StatusCode::kInterrupted,
        std::string("przerwano (") + platform::BreakName(signal) + "), nic nie zostało zapisane",
        signal);
    return 0;
  }
  std::int64_t doc = nextDoc_[correction]++;
  Statement& s = document_[correction];
  s.Bind(1, doc).Bind(2, hasSummary ? 1 : 0);
  InsertRow(s, 3, correction ? kCorrectionDef : kInvoiceDef, row);
  return doc;
}

void Writer::Position(bool correction, std::int64_t doc, int seq, const Row& row) {
  if (!ok()) return;
  Statement& s = position_[correction];
  s.Bind(1, doc).Bind(2, seq);
  InsertRow(s, 3, correction ? kCorrectionPositionDef : kInvoicePositionDef, row);
}

void Writer::SummarySlot(bool correction, std::int64_t doc, int slot, int code, std::int64_t net,
                         std::int64_t vat, std::int64_t gross) {
  if (!ok()) return;
  Statement& s = summary_[correction];
  s.Bind(1, doc).Bind(2, slot).Bind(3, code).Bind(4, net).Bind(5, vat).Bind(6, gross);
  Run(s, "Nie można zapisać");
}

Status Writer::Commit() {
  if (ok() && transaction_) {
    // The statements are done with: reset, they hold nothing of the transaction.
    if (Status s = transaction_->Commit(); !s.ok())
      status_ = s.Prefixed("Nie można zatwierdzić zapisu: ");
    transaction_.reset();
  }
  return status_;
}

}  // namespace host::store
