// Whose file the database is, its schema, and what a file of an earlier version of ours gets
// when it is opened. Asked before anything in the file changes: a file that is not ours is
// refused as it is (no journal mode switched, no index added).
#include <string>

#include "platform/files.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

// Version 2 added the KSeF number of invoices and corrections.
constexpr int kSchemaVersion = 2;
// PRAGMA application_id of our database files ("VSTR"): tells them from other SQLite files.
constexpr int kApplicationId = 0x56535452;
// The tables that a file of ours made before the id existed holds (schema 1 or 2).
constexpr const char* kOurTables[] = {"firm",  "vat_rate", "payment_form", "contractor",
                                      "goods", "invoice",  "correction"};

std::string ColumnType(const FieldDef& f) {
  switch (f.kind) {
    case FieldKind::kText:
    case FieldKind::kDate:
      return "TEXT NOT NULL DEFAULT ''";
    default:
      return "INTEGER NOT NULL DEFAULT 0";
  }
}

std::string ColumnList(const RecordDef& def) {
  std::string out;
  for (const FieldDef& f : def.fields) {
    out += ", \"";
    out += f.name;
    out += "\" " + ColumnType(f);
  }
  return out;
}

// The tables of one kind of document: the headers, their rows and their stored VAT summaries.
std::string DocumentTablesSql(const RecordDef& doc, const RecordDef& pos) {
  const std::string t(doc.table);
  const std::string p(pos.table);
  std::string s;
  s += "CREATE TABLE " + t + "(row INTEGER PRIMARY KEY, hasSummary INTEGER NOT NULL DEFAULT 0" +
       ColumnList(doc) + ");";
  // The walk of a kind: issue date, then document id.
  s += "CREATE INDEX " + t + "_walk ON " + t + "(\"kind\", \"issueDate\", \"documentId\", row);";
  s += "CREATE UNIQUE INDEX " + t + "_unique_id ON " + t +
       "(\"documentId\") WHERE \"documentId\" <> 0;";
  s += "CREATE TABLE " + p + "(doc INTEGER NOT NULL REFERENCES " + t +
       "(row) ON DELETE CASCADE, seq INTEGER NOT NULL" + ColumnList(pos) +
       ", PRIMARY KEY(doc, seq)) WITHOUT ROWID;";
  s += "CREATE TABLE " + t + "_vat(doc INTEGER NOT NULL REFERENCES " + t +
       "(row) ON DELETE CASCADE, slot INTEGER NOT NULL, vatCode INTEGER NOT NULL, "
       "net INTEGER NOT NULL, vat INTEGER NOT NULL, gross INTEGER NOT NULL, "
       "PRIMARY KEY(doc, slot)) WITHOUT ROWID;";
  return s;
}

std::string SchemaSql() {
  std::string s;
  s += "CREATE TABLE firm(row INTEGER PRIMARY KEY CHECK(row = 1)" + ColumnList(kFirmDef) + ");";
  s += "CREATE TABLE vat_rate(code INTEGER PRIMARY KEY, percent INTEGER);";
  s += "CREATE TABLE payment_form(code INTEGER PRIMARY KEY, text TEXT NOT NULL);";
  s += "CREATE TABLE contractor(row INTEGER PRIMARY KEY" + ColumnList(kContractorDef) + ");";
  s += "CREATE UNIQUE INDEX contractor_id ON contractor(\"id\");";
  s += "CREATE TABLE goods(row INTEGER PRIMARY KEY" + ColumnList(kGoodsDef) + ");";
  s += "CREATE UNIQUE INDEX goods_key ON goods(\"key\");";
  s += DocumentTablesSql(kInvoiceDef, kInvoicePositionDef);
  s += DocumentTablesSql(kCorrectionDef, kCorrectionPositionDef);
  s += "INSERT INTO firm(row) VALUES(1);";
  for (const DefaultRate& r : kDefaultRates) {
    s += "INSERT INTO vat_rate VALUES(" + std::to_string(r.code) + ", " +
         (r.percent < 0 ? std::string("NULL") : std::to_string(r.percent * kMoneyScale)) + ");";
  }
  for (const DefaultForm& f : kDefaultForms)
    s += "INSERT INTO payment_form VALUES(" + std::to_string(f.code) + ", '" + f.text + "');";
  s += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  s += "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";
  return s;
}

// What the file says of itself, read before anything in it changes.
struct FileIdentity {
  std::int64_t appId = 0;
  std::int64_t version = 0;
  bool empty = false;   // no tables, no id, no version: a new file
  bool legacy = false;  // ours from before the id: schema 1 or 2 with our tables
};

Result<FileIdentity> Identify(Database& db) {
  std::string ours = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (";
  for (const char* name : kOurTables)
    ours += std::string(ours.back() == '(' ? "'" : ", '") + name + "'";
  Result<std::int64_t> appId = db.QueryInt("PRAGMA application_id");
  Result<std::int64_t> version = appId.ok() ? db.QueryInt("PRAGMA user_version") : appId;
  Result<std::int64_t> anyTables =
      version.ok() ? db.QueryInt("SELECT count(*) FROM sqlite_master") : version;
  Result<std::int64_t> ourTables = anyTables.ok() ? db.QueryInt(ours + ")") : anyTables;
  if (!ourTables.ok()) return ourTables.failure();
  FileIdentity id;
  id.appId = *appId;
  id.version = *version;
  id.empty = *appId == 0 && *version == 0 && *anyTables == 0;
  id.legacy = *appId == 0 && *version >= 1 && *version <= kSchemaVersion &&
              *ourTables == static_cast<std::int64_t>(std::size(kOurTables));
  return id;
}

std::string UnknownVersion(const std::string& path, std::int64_t version) {
  return "Baza " + platform::SystemPathText(path) + " ma nieznaną wersję " +
         std::to_string(version);
}

// Runs `change` on the schema version read under the database's write lock: of two programs
// opening the same file at once, one changes it and the other finds it changed. `what` goes
// before a failure of the database's; `change` says its own.
template <class Change>
Status UnderWriteLock(Database& db, const std::string& what, Change change) {
  Result<Transaction> tx = Transaction::Begin(db, Transaction::Kind::kWrite);
  if (!tx.ok()) return tx.failure().Prefixed(what + ": ");
  Result<std::int64_t> version = db.QueryInt("PRAGMA user_version");
  if (!version.ok()) return version.failure().Prefixed(what + ": ");
  if (Status s = change(*version); !s.ok()) return s;
  return tx->Commit().Prefixed(what + ": ");
}

// A new file gets the schema.
Status CreateSchema(Database& db, const std::string& path) {
  const std::string what = "Nie można założyć bazy " + platform::SystemPathText(path);
  return UnderWriteLock(db, what, [&](std::int64_t version) {
    return version == 0 ? db.Exec(SchemaSql()).Prefixed(what + ": ") : Status();
  });
}

// A file of version 1 gets the column of the KSeF number, once.
Status UpgradeFromVersion1(Database& db, const std::string& path) {
  const std::string what = "Nie można uaktualnić bazy " + platform::SystemPathText(path);
  return UnderWriteLock(db, what, [&](std::int64_t version) {
    if (version == kSchemaVersion) return Status();  // another program was first
    if (version != 1) return Status::Corrupt(UnknownVersion(path, version));
    std::string sql;
    for (const char* t : {"invoice", "correction"})
      sql +=
          std::string("ALTER TABLE ") + t + " ADD COLUMN \"ksefNumber\" TEXT NOT NULL DEFAULT '';";
    sql += "PRAGMA user_version = 2;";
    return db.Exec(sql).Prefixed(what + ": ");
  });
}

// A file of ours made before the id existed gets it; the lookup of a document by id and kind
// (positions queries, marks) is added to files made before it existed, and so are the KSeF
// import's lookups by number and KSeF number.
Status AddLookups(Database& db, const std::string& path, bool legacy) {
  std::string sql =
      legacy ? "PRAGMA application_id = " + std::to_string(kApplicationId) + ";" : std::string();
  sql +=
      "CREATE INDEX IF NOT EXISTS invoice_id ON invoice(\"documentId\", \"kind\");"
      "CREATE INDEX IF NOT EXISTS correction_id ON correction(\"documentId\", \"kind\");"
      "CREATE INDEX IF NOT EXISTS invoice_number ON invoice(\"number\");"
      "CREATE INDEX IF NOT EXISTS correction_number ON correction(\"number\");"
      "CREATE INDEX IF NOT EXISTS invoice_ksef ON invoice(\"ksefNumber\") "
      "WHERE \"ksefNumber\" <> '';"
      "CREATE INDEX IF NOT EXISTS correction_ksef ON correction(\"ksefNumber\") "
      "WHERE \"ksefNumber\" <> '';";
  return db.Exec(sql).Prefixed("Nie można ustawić bazy " + platform::SystemPathText(path) + ": ");
}

}  // namespace

Status PrepareSchema(Database& db, const std::string& path) {
  const std::string shown = platform::SystemPathText(path);
  Result<FileIdentity> identity = Identify(db);
  if (!identity.ok()) {
    if (identity.failure().code() == StatusCode::kCorrupt)
      return Status::Corrupt("Plik bazy danych " + shown +
                                 " jest uszkodzony albo nie jest bazą danych (" +
                                 identity.failure().message() + "); nie został zmieniony.",
                             identity.failure().cause());
    return identity.failure().Prefixed("Nie można odczytać bazy " + shown + ": ");
  }
  const FileIdentity& id = *identity;
  if (!id.empty && !id.legacy && id.appId != kApplicationId)
    return Status::Corrupt("Plik " + shown +
                           " nie jest bazą danych tego programu (inna aplikacja albo "
                           "inny schemat); nie został zmieniony.");
  if (!id.empty && (id.version < 1 || id.version > kSchemaVersion))
    return Status::Corrupt(UnknownVersion(path, id.version) + "; nie została zmieniona.");

  if (Status s = db.Exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
                         "PRAGMA synchronous=NORMAL;");
      !s.ok())
    return s.Prefixed("Nie można ustawić bazy " + shown + ": ");
  std::int64_t version = id.version;
  if (id.empty) {
    if (Status s = CreateSchema(db, path); !s.ok()) return s;
    version = kSchemaVersion;
  }
  if (version == 1) {
    if (Status s = UpgradeFromVersion1(db, path); !s.ok()) return s;
  }
  return AddLookups(db, path, id.legacy);
}

}  // namespace host::store
