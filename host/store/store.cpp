// The database handle, its schema, the statement pool, the table objects and the writer.
#include "store/store.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <filesystem>

#include "abi/codepage.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

// Version 2 added the KSeF number of invoices and corrections.
constexpr int kSchemaVersion = 2;
// PRAGMA application_id of our database files ("VSTR"): tells them from other SQLite files.
constexpr int kApplicationId = 0x56535452;
// The tables that a file of ours made before the id existed holds (schema 1 or 2).
constexpr const char* kOurTables[] = {"firm",     "vat_rate",  "payment_form", "contractor",
                                      "goods",    "invoice",   "correction"};

// The Mazovia bytes that Windows-1250 (the export file) also holds; control bytes count as
// held (they are replaced by blanks before this is asked).
constexpr std::array<bool, 256> MakeExportable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = codepage::UnicodeToWindows1250(codepage::MazoviaToUnicode(
                   static_cast<unsigned char>(b))) >= 0;
  return table;
}
constexpr std::array<bool, 256> kExportable = MakeExportable();

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

struct TableSpec {
  int number;
  std::size_t size;
};
constexpr TableSpec kTableSpecs[8] = {
    {kTableK4, sizeof(K4Record)},         {kTableTspr, sizeof(TsprRecord)},
    {kTableTsprDok, sizeof(TsprDokRecord)}, {kTableTsprKor, sizeof(TsprKorRecord)},
    {kTableTsprKorDok, sizeof(TsprKorDokRecord)}, {kTableK9, sizeof(K9Record)},
    {kTableK11, sizeof(K11Record)},       {kTableDDek, sizeof(DDekRecord)},
};
static_assert(sizeof(K4Record) == 1536 && sizeof(TsprRecord) == 1469 &&
              sizeof(TsprDokRecord) == 515 && sizeof(TsprKorRecord) == 949 &&
              sizeof(TsprKorDokRecord) == 256 && sizeof(K9Record) == 1024 &&
              sizeof(K11Record) == 435 && sizeof(DDekRecord) == 2750);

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

std::string SchemaSql() {
  std::string s;
  s += "CREATE TABLE firm(row INTEGER PRIMARY KEY CHECK(row = 1)" + ColumnList(kFirmDef) + ");";
  s += "CREATE TABLE vat_rate(code INTEGER PRIMARY KEY, percent INTEGER);";
  s += "CREATE TABLE payment_form(code INTEGER PRIMARY KEY, text TEXT NOT NULL);";
  s += "CREATE TABLE contractor(row INTEGER PRIMARY KEY" + ColumnList(kContractorDef) + ");";
  s += "CREATE UNIQUE INDEX contractor_id ON contractor(\"id\");";
  s += "CREATE TABLE goods(row INTEGER PRIMARY KEY" + ColumnList(kGoodsDef) + ");";
  s += "CREATE UNIQUE INDEX goods_key ON goods(\"key\");";
  for (const RecordDef* doc : {&kInvoiceDef, &kCorrectionDef}) {
    std::string t(doc->table);
    const RecordDef& pos = doc == &kInvoiceDef ? kInvoicePositionDef : kCorrectionPositionDef;
    std::string p(pos.table);
    s += "CREATE TABLE " + t + "(row INTEGER PRIMARY KEY, hasSummary INTEGER NOT NULL DEFAULT 0" +
         ColumnList(*doc) + ");";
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
  }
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

std::string SqliteMessage(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "brak pamięci");
}

int QueryInt(sqlite3* db, const char* sql, int* rc = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int value = -1;
  int code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_step(stmt);
    if (code == SQLITE_ROW) {
      value = sqlite3_column_int(stmt, 0);
      code = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  if (rc) *rc = code;
  return value;
}

bool Damaged(int rc) {
  rc &= 0xFF;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

}  // namespace

// --- Store ----------------------------------------------------------------------------------

Store::Store(Host& host) : impl_(std::make_unique<Impl>(host)) {}
Store::~Store() = default;

HostTable* Store::Table(int number) {
  TableObject* t = impl_->TableByNumber(number);
  if (!t) return nullptr;
  // A plug-in's load checks ask for the tables' sizes only; a command (which holds the work
  // lock) binds them to read, and a database it cannot read ends it here, before any file.
  if (impl_->workDepth == 0) {
    if (number == kTableDDek) impl_->LoadFirm();
    return &t->head;
  }
  std::string why;
  if (!impl_->Db(&why)) {
    // Told once per failed opening: a run asks for its eight tables in a row.
    if (!impl_->openTold) impl_->TellReadFailure("", 0, why);
    impl_->openTold = true;
    return nullptr;
  }
  if (number == kTableDDek && !impl_->LoadFirm()) {
    impl_->TellReadFailure("dane firmy", impl_->lastRc);
    return nullptr;
  }
  return &t->head;
}

bool Store::LockForWork(const std::string& what, std::string* error) {
  return impl_->LockWork(what, error);
}

void Store::UnlockWork() { impl_->UnlockWork(); }

bool Store::Impl::LockWork(const std::string& what, std::string* error) {
  if (workDepth > 0) {
    ++workDepth;
    return true;
  }
  const std::string path = Path();
  std::error_code ec;
  std::filesystem::path parent = platform::Utf8Path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::string heldBy, why;
  workLock = WriteLock::Take(path, what, WriteLock::Wait::kNo, &heldBy, &why);
  if (!workLock) {
    if (error)
      *error = heldBy.empty()
                   ? "Nie można zablokować bazy danych " + platform::SystemPathText(path) + ": " +
                         why + "."
                   : "Baza danych " + platform::SystemPathText(path) +
                         " jest teraz zajęta: " + heldBy + ". Spróbuj ponownie, gdy skończy.";
    return false;
  }
  workDepth = 1;
  host.walk = Host::WalkProgress{};
  return true;
}

std::int64_t Store::Impl::CountDocuments() {
  PooledStatement stmt =
      Statement("SELECT (SELECT count(*) FROM " + std::string(kInvoiceDef.table) +
                    ") + (SELECT count(*) FROM " + std::string(kCorrectionDef.table) + ")",
                nullptr);
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(stmt.get(), 0);
}

void Store::Impl::UnlockWork() {
  if (workDepth == 0 || --workDepth > 0) return;
  if (snapshotOpen && db) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    ForgetCaches();
  }
  snapshotOpen = false;
  workLock.reset();
  host.walk = Host::WalkProgress{};
}

bool Store::BeginSnapshot(std::string* error) {
  if (impl_->snapshotOpen) return true;
  std::string why;
  sqlite3* db = impl_->Db(&why);
  if (!db) {
    if (error) *error = why;
    return false;
  }
  const std::string path = impl_->Path();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    int rc = sqlite3_extended_errcode(db);
    if (error)
      *error = (rc & 0xFF) == SQLITE_BUSY
                   ? "Baza danych " + platform::SystemPathText(path) +
                         " jest zajęta przez inny program, który do niej "
                         "zapisuje; eksport nie może zacząć. Spróbuj ponownie, gdy skończy."
                   : SqliteMessage(
                         db, "Nie można odczytać bazy danych " + platform::SystemPathText(path));
    return false;
  }
  impl_->snapshotOpen = true;
  impl_->ForgetCaches();
  // A damaged file is found here, before the export writes anything.
  sqlite3_stmt* check = nullptr;
  std::string verdict;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(check)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(check, 0);
    verdict = text ? reinterpret_cast<const char*>(text) : "";
    rc = SQLITE_OK;
  }
  sqlite3_finalize(check);
  if (rc != SQLITE_OK || verdict != "ok") {
    if (error)
      *error = "Baza danych " + platform::SystemPathText(path) + " jest uszkodzona (" +
               (rc != SQLITE_OK ? std::string(sqlite3_errmsg(db)) : verdict) +
               "). Eksport przerwano; żaden plik nie został zmieniony.";
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    impl_->snapshotOpen = false;
    return false;
  }
  if (!impl_->LoadFirm()) {
    if (error)
      *error = "Nie można odczytać danych firmy z bazy " + platform::SystemPathText(path) + ": " +
               (impl_->problem.empty() ? std::string(sqlite3_errmsg(db)) : impl_->problem) + ".";
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    impl_->snapshotOpen = false;
    return false;
  }
  return true;
}

std::vector<GoodsEntry> Store::ListGoods() {
  std::vector<GoodsEntry> out;
  PooledStatement stmt =
      impl_->Statement("SELECT \"key\", \"name\", \"attr\" FROM goods ORDER BY \"key\"", nullptr);
  if (!stmt) return out;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(stmt.get(), 1);
    out.push_back({sqlite3_column_int(stmt.get(), 0),
                   name ? reinterpret_cast<const char*>(name) : "",
                   sqlite3_column_int(stmt.get(), 2)});
  }
  return out;
}

bool Store::LoadGoodsRecord(int key) {
  TableObject* t = impl_->TableByNumber(kTableK9);
  PooledStatement stmt = impl_->Statement(
      "SELECT " + Impl::Columns(kGoodsDef, "") + " FROM goods WHERE \"key\" = ?1", nullptr);
  if (!t || !stmt) return false;
  sqlite3_bind_int(stmt.get(), 1, key);
  std::memset(t->buffer.data(), 0, t->buffer.size());
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
  return impl_->Materialise(kGoodsDef, stmt.get(), 0, t->buffer.data());
}

// --- Impl -----------------------------------------------------------------------------------

Store::Impl::Impl(Host& h) : host(h) {
  auto hotSql = [&](Hot which) -> std::string& { return hot[static_cast<std::size_t>(which)].sql; };
  for (const RecordDef* doc : {&kInvoiceDef, &kCorrectionDef}) {
    const bool correction = doc == &kCorrectionDef;
    const RecordDef& pos = correction ? kCorrectionPositionDef : kInvoicePositionDef;
    const std::string t(doc->table);
    hotSql(correction ? Hot::kCorrectionWalk : Hot::kInvoiceWalk) =
        "SELECT row, hasSummary, " + Columns(*doc, "") + " FROM " + t +
        " WHERE \"kind\" = ?1 ORDER BY \"issueDate\", \"documentId\", row";
    // The document first (by its id index), then its rows in their order.
    hotSql(correction ? Hot::kCorrectionPositions : Hot::kInvoicePositions) =
        "SELECT doc, 0, " + Columns(pos, "") + " FROM " + t + "_position WHERE doc = (SELECT row FROM " +
        t + " WHERE \"documentId\" = ?1 AND \"kind\" = ?2) ORDER BY seq";
    hotSql(correction ? Hot::kCorrectionStoredVat : Hot::kInvoiceStoredVat) =
        "SELECT vatCode, net, vat, gross, slot FROM " + t + "_vat WHERE doc = ?1 ORDER BY slot";
    // One slot per VAT code in order of first appearance; net from the value field that the
    // document's calculation uses; corrections count their position rows only.
    hotSql(correction ? Hot::kCorrectionComputedVat : Hot::kInvoiceComputedVat) =
        "SELECT \"vatCode\", SUM(CASE WHEN ?2 & 1 THEN \"valueAlt\" ELSE \"value\" END), "
        "SUM(\"vatValue\"), 0, MIN(seq) FROM " + t + "_position WHERE doc = ?1" +
        (correction ? " AND \"rowKind\" = 1" : "") + " GROUP BY \"vatCode\" ORDER BY MIN(seq)";
  }
  hotSql(Hot::kContractor) =
      "SELECT " + Columns(kContractorDef, "") + " FROM contractor WHERE \"id\" = ?1";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    auto t = std::make_unique<TableObject>();
    t->realSize = kTableSpecs[i].size;
    std::size_t reported = t->realSize;
    if (kTovranVariant.resizedTable == kTableSpecs[i].number && kTovranVariant.resizedTableSize > 0)
      reported = static_cast<std::size_t>(kTovranVariant.resizedTableSize);
    // The buffer holds the real record even when this build reports another size.
    t->buffer.assign(std::max(t->realSize, reported), 0);
    t->head.number = static_cast<std::int16_t>(kTableSpecs[i].number);
    t->head.hostWord2 = 0;
    t->head.hostWord4 = 0;
    t->head.recordSize = static_cast<std::int16_t>(reported);
    t->head.record = t->buffer.data();
    tables[i] = std::move(t);
  }
}

Store::Impl::~Impl() {
  DropCursors();
  positions = PositionsCache{};
  for (auto& [key, p] : pool)
    for (sqlite3_stmt* s : p.free) sqlite3_finalize(s);
  pool.clear();
  for (StatementPool& p : hot)
    for (sqlite3_stmt* s : p.free) sqlite3_finalize(s);
  if (db) sqlite3_close_v2(db);
}

std::string Store::Impl::DefaultDbPath() const {
  std::string data, home;
  std::string base;
  if (platform::GetEnvironment("XDG_DATA_HOME", &data) && !data.empty()) {
    base = data;
  } else {
    platform::GetEnvironment("HOME", &home);
    base = (home.empty() ? std::string(".") : home) + "/.local/share";
  }
  return base + "/vostra/vostra.db";
}

std::string Store::Impl::Path() const {
  return host.options.dbPath.empty() ? DefaultDbPath() : host.options.dbPath;
}

sqlite3* Store::Impl::Db(std::string* error) {
  if (db) return db;
  std::string path = Path();
  std::error_code ec;
  std::filesystem::path parent = platform::Utf8Path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  sqlite3* handle = nullptr;
  // The host owns its connection alone, on its one thread: no mutex around every call.
  int rc = sqlite3_open_v2(path.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto fail = [&](const std::string& why) -> sqlite3* {
    openError = why;
    if (error) *error = openError;
    sqlite3_close_v2(handle);
    return nullptr;
  };
  auto sqliteFail = [&](const std::string& what) {
    return fail(SqliteMessage(handle, what + " " + platform::SystemPathText(path)));
  };
  if (rc != SQLITE_OK) return sqliteFail("Nie można otworzyć bazy");
  sqlite3_busy_timeout(handle, 5000);

  // Whose file is it? Asked before anything in it is changed: a file that is not ours is
  // refused as it is (no journal mode switched, no index added).
  int appId = QueryInt(handle, "PRAGMA application_id", &rc);
  int version = rc == SQLITE_OK ? QueryInt(handle, "PRAGMA user_version", &rc) : -1;
  int anyTables = rc == SQLITE_OK
                      ? QueryInt(handle, "SELECT count(*) FROM sqlite_master", &rc)
                      : -1;
  std::string ours = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (";
  for (const char* name : kOurTables) ours += std::string(ours.back() == '(' ? "'" : ", '") + name + "'";
  int ourTables = rc == SQLITE_OK ? QueryInt(handle, (ours + ")").c_str(), &rc) : -1;
  if (rc != SQLITE_OK) {
    if (Damaged(sqlite3_extended_errcode(handle)))
      return fail("Plik bazy danych " + platform::SystemPathText(path) +
                  " jest uszkodzony albo nie jest bazą danych (" + sqlite3_errmsg(handle) +
                  "); nie został zmieniony.");
    return sqliteFail("Nie można odczytać bazy");
  }
  const bool empty = appId == 0 && version == 0 && anyTables == 0;
  const bool legacy = appId == 0 && version >= 1 && version <= kSchemaVersion &&
                      ourTables == static_cast<int>(std::size(kOurTables));
  if (!empty && !legacy && appId != kApplicationId)
    return fail("Plik " + platform::SystemPathText(path) +
                " nie jest bazą danych tego programu (inna aplikacja albo "
                "inny schemat); nie został zmieniony.");
  if (!empty && (version < 1 || version > kSchemaVersion))
    return fail("Baza " + platform::SystemPathText(path) + " ma nieznaną wersję " +
                std::to_string(version) + "; nie została zmieniona.");

  if (sqlite3_exec(handle, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
                           "PRAGMA synchronous=NORMAL;",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqliteFail("Nie można ustawić bazy");
  if (empty) {
    // Two programs may create the same new file at once: decide under the write lock.
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqliteFail("Nie można założyć bazy");
    version = QueryInt(handle, "PRAGMA user_version");
    if (version == 0 &&
        sqlite3_exec(handle, SchemaSql().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string why =
          SqliteMessage(handle, "Nie można założyć bazy " + platform::SystemPathText(path));
      sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(why);
    }
    if (sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqliteFail("Nie można założyć bazy");
    version = kSchemaVersion;
  }
  if (version == 1) {
    // A file of version 1 gets the column under the write lock, once.
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqliteFail("Nie można uaktualnić bazy");
    version = QueryInt(handle, "PRAGMA user_version");
    if (version == 1) {
      std::string sql;
      for (const char* t : {"invoice", "correction"})
        sql += std::string("ALTER TABLE ") + t +
               " ADD COLUMN \"ksefNumber\" TEXT NOT NULL DEFAULT '';";
      sql += "PRAGMA user_version = 2;";
      if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string why =
            SqliteMessage(handle, "Nie można uaktualnić bazy " + platform::SystemPathText(path));
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(why);
      }
      version = 2;
    }
    if (sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return sqliteFail("Nie można uaktualnić bazy");
  }
  if (version != kSchemaVersion)
    return fail("Baza " + platform::SystemPathText(path) + " ma nieznaną wersję " +
                std::to_string(version));
  // A file of ours made before the id existed gets it; the lookup of a document by id and
  // kind (positions queries, marks) is added to files made before it existed, and so are the
  // KSeF import's lookups by number and KSeF number.
  std::string upgrade = legacy ? "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                               : std::string();
  upgrade += "CREATE INDEX IF NOT EXISTS invoice_id ON invoice(\"documentId\", \"kind\");"
             "CREATE INDEX IF NOT EXISTS correction_id ON correction(\"documentId\", \"kind\");"
             "CREATE INDEX IF NOT EXISTS invoice_number ON invoice(\"number\");"
             "CREATE INDEX IF NOT EXISTS correction_number ON correction(\"number\");"
             "CREATE INDEX IF NOT EXISTS invoice_ksef ON invoice(\"ksefNumber\") "
             "WHERE \"ksefNumber\" <> '';"
             "CREATE INDEX IF NOT EXISTS correction_ksef ON correction(\"ksefNumber\") "
             "WHERE \"ksefNumber\" <> '';";
  if (sqlite3_exec(handle, upgrade.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqliteFail("Nie można ustawić bazy");
  db = handle;
  openError.clear();
  openTold = false;
  return db;
}

void Store::Impl::TellReadFailure(const std::string& what, int rc, const std::string& given) {
  std::string text;
  if (!given.empty()) {
    text = given;
  } else if (rc == 0) {
    text = "Nie można wyeksportować: " + what + ", " + problem +
           ". Popraw dane w programie sprzedaży.";
  } else if (Damaged(rc)) {
    text = "Baza danych " + platform::SystemPathText(Path()) + " jest uszkodzona (" +
           (db ? sqlite3_errmsg(db) : "") + "), odczyt: " + what + ".";
  } else {
    text = "Błąd odczytu bazy danych " + platform::SystemPathText(Path()) + " (" +
           (db ? sqlite3_errmsg(db) : "") + "), odczyt: " + what + ".";
  }
  if (host.messages) host.messages->ShowError(Utf8ToMazoviaLossy(text));
}

PooledStatement& PooledStatement::operator=(PooledStatement&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = other.pool_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
    other.pool_ = nullptr;
  }
  return *this;
}

void PooledStatement::Release() {
  if (stmt_ && pool_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (pool_->free.size() < 8) {
      pool_->free.push_back(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  stmt_ = nullptr;
  pool_ = nullptr;
}

PooledStatement Store::Impl::Statement(const std::string& sql, std::string* error) {
  if (!Db(error)) return {};
  StatementPool& p = pool[sql];
  if (p.sql.empty()) p.sql = sql;
  return Statement(p, error);
}

PooledStatement Store::Impl::Statement(Hot which, std::string* error) {
  return Statement(hot[static_cast<std::size_t>(which)], error);
}

// The pools live as long as the Impl (map nodes and the array do not move), so a borrowed
// statement can always find its way back.
PooledStatement Store::Impl::Statement(StatementPool& from, std::string* error) {
  if (!Db(error)) return {};
  if (!from.free.empty()) {
    sqlite3_stmt* s = from.free.back();
    from.free.pop_back();
    return PooledStatement(&from, s);
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, from.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
      SQLITE_OK) {
    if (error) *error = SqliteMessage(db, "Błąd bazy");
    sqlite3_finalize(s);
    return {};
  }
  return PooledStatement(&from, s);
}

TableObject* Store::Impl::TableByNumber(int number) {
  if (number != 0 && number == kTovranVariant.missingTable) return nullptr;
  for (auto& t : tables)
    if (t->head.number == number) return t.get();
  return nullptr;
}

TableObject* Store::Impl::TableFromObject(const HostTable* table) {
  for (auto& t : tables)
    if (&t->head == table) return t.get();
  return nullptr;
}

std::string Store::Impl::Columns(const RecordDef& def, std::string_view prefix) {
  std::string out;
  for (const FieldDef& f : def.fields) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += '"';
    out += f.name;
    out += '"';
  }
  return out;
}

bool Store::Impl::Materialise(const RecordDef& def, sqlite3_stmt* stmt, int firstColumn,
                              unsigned char* record) {
  bool ok = true;
  std::string mazovia;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    if (!f.inRecord) continue;
    int col = firstColumn + static_cast<int>(i);
    unsigned char* at = record + f.offset;
    switch (f.kind) {
      case FieldKind::kText:
      case FieldKind::kDate: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        int length = sqlite3_column_bytes(stmt, col);
        std::string_view view(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
        if (f.kind == FieldKind::kText) {
          // ASCII is the same in UTF-8 and Mazovia, and the export's code page holds all of it:
          // most texts are copied as they are.
          const bool ascii = IsAscii(view);
          if (!ascii) {
            std::size_t bad = 0;
            if (!Utf8ToMazovia(view, mazovia, &bad)) {
              if (ok)
                problem = "pole \"" + std::string(f.name) + "\": tekst w bazie nie jest zapisem UTF-8 " +
                          "znaków strony kodowej Mazovia (bajt " + std::to_string(bad) + ")";
              ok = false;
              mazovia.clear();
            }
            view = mazovia;
          }
          // Beyond the field: never read.
          const std::size_t n = std::min<std::size_t>(view.size(), f.width);
          std::memcpy(at, view.data(), n);
          std::memset(at + n, 0, f.width - n);
          // Whatever another program stored, a value stays on its line of the export file.
          for (std::size_t k = 0; k < n; ++k)
            if (at[k] < 0x20 || at[k] == 0x7F) at[k] = ' ';
          if (!ascii) {
            for (std::size_t k = 0; k < n; ++k) {
              if (kExportable[at[k]]) continue;
              if (ok)
                problem = "pole \"" + std::string(f.name) + "\": " +
                          CheckExportableMazovia(std::string(reinterpret_cast<const char*>(at), n));
              ok = false;
              break;
            }
          }
          break;
        }
        if (view.empty() ||
            (view.size() == 8 && view.find_first_not_of("0123456789") == view.npos)) {
          // A date: copied as it is.
        } else {
          if (ok)
            problem = "pole \"" + std::string(f.name) + "\": \"" + std::string(view.substr(0, 20)) +
                      "\" nie jest datą w postaci RRRRMMDD";
          ok = false;
          view = "";  // the field stays empty
        }
        std::size_t n = std::min<std::size_t>(view.size(), f.width);
        std::memcpy(at, view.data(), n);
        std::memset(at + n, 0, f.width - n);
        break;
      }
      case FieldKind::kMoney: {
        double v = static_cast<double>(sqlite3_column_int64(stmt, col));
        std::memcpy(at, &v, sizeof v);
        break;
      }
      case FieldKind::kInt:
      case FieldKind::kQuantity:
      case FieldKind::kMarks:
      case FieldKind::kGtu: {
        // Little-endian: the low bytes of the value, as many as the field has.
        std::uint64_t v = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, col));
        for (int b = 0; b < f.width; ++b) at[b] = static_cast<unsigned char>(v >> (8 * b));
        break;
      }
    }
  }
  return ok;
}

bool Store::Impl::LoadFirm() {
  TableObject* t = TableByNumber(kTableDDek);
  if (!t) return false;
  std::memset(t->buffer.data(), 0, t->buffer.size());
  lastRc = SQLITE_ERROR;
  PooledStatement stmt =
      Statement("SELECT " + Columns(kFirmDef, "") + " FROM firm WHERE row = 1", nullptr);
  if (!stmt) {
    if (db) lastRc = sqlite3_extended_errcode(db);
    return false;
  }
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return true;  // no firm record: empty values
  if (rc != SQLITE_ROW) {
    lastRc = sqlite3_extended_errcode(db);
    return false;
  }
  lastRc = 0;
  return Materialise(kFirmDef, stmt.get(), 0, t->buffer.data());
}

bool Store::Impl::LoadRates() {
  if (ratesLoaded) return true;
  PooledStatement stmt = Statement("SELECT code, percent FROM vat_rate", nullptr);
  if (!stmt) return false;
  rates.clear();
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::optional<std::int64_t> pct;
    if (sqlite3_column_type(stmt.get(), 1) != SQLITE_NULL)
      pct = sqlite3_column_int64(stmt.get(), 1);
    rates[sqlite3_column_int(stmt.get(), 0)] = pct;
  }
  ratesLoaded = true;
  return true;
}

void Store::Impl::ForgetRows() {
  ratesLoaded = false;
  rates.clear();
  positions = PositionsCache{};
  ++snapshotEpoch;
}

void Store::Impl::ForgetCaches() {
  ForgetRows();
  for (auto& t : tables) {
    t->currentRow = 0;
    t->currentKind = 0;
    t->currentHasSummary = false;
    t->rowLoaded = false;
  }
}

bool Store::Impl::VatSummaryOf(TableObject& table, VatSummary& summary) {
  std::memset(&summary, 0, sizeof summary);
  if (table.currentRow == 0) return false;
  bool correction = table.head.number == kTableTsprKor;
  if (!table.currentHasSummary && VatSummaryFromPositions(table, summary)) return true;
  const Hot which = table.currentHasSummary
                        ? (correction ? Hot::kCorrectionStoredVat : Hot::kInvoiceStoredVat)
                        : (correction ? Hot::kCorrectionComputedVat : Hot::kInvoiceComputedVat);
  PooledStatement stmt = Statement(which, nullptr);
  if (!stmt) return false;
  sqlite3_bind_int64(stmt.get(), 1, table.currentRow);
  if (!table.currentHasSummary) sqlite3_bind_int(stmt.get(), 2, static_cast<int>(table.currentCalcFlags));
  int slot = 0;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    int k = table.currentHasSummary ? sqlite3_column_int(stmt.get(), 4) : slot;
    if (k < 0 || k >= kVatSummarySlots) break;
    int code = sqlite3_column_int(stmt.get(), 0);
    std::int64_t net = sqlite3_column_int64(stmt.get(), 1);
    std::int64_t vat = sqlite3_column_int64(stmt.get(), 2);
    std::int64_t gross = table.currentHasSummary ? sqlite3_column_int64(stmt.get(), 3) : net + vat;
    if (!table.currentHasSummary && code == 0) continue;  // code 0 marks an unused slot
    summary.code[k].set(static_cast<std::int16_t>(code));
    summary.net[k].set(static_cast<double>(net));
    summary.vat[k].set(static_cast<double>(vat));
    summary.gross[k].set(static_cast<double>(gross));
    ++slot;
  }
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// --- Writer ---------------------------------------------------------------------------------

Writer::Writer(Store::Impl& impl, Mode mode) : impl_(impl) {
  std::string why;
  // No export of this database (and no other writer of this program) while the contents go.
  if (!impl_.LockWork("zapis danych do bazy", &why)) {
    error_ = why;
    return;
  }
  locked_ = true;
  db_ = impl_.Db(&why);
  if (!db_) {
    error_ = why;
    return;
  }
  impl_.DropCursors();
  impl_.ForgetCaches();
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail("Nie można rozpocząć zapisu");
    return;
  }
  open_ = true;
  if (mode == Mode::kAppend) {
    // New documents continue the internal row numbers of what is there.
    for (int c = 0; c < 2; ++c) {
      std::string sql = std::string("SELECT COALESCE(MAX(row), 0) + 1 FROM ") +
                        (c ? "correction" : "invoice");
      nextDoc_[c] = QueryInt(db_, sql.c_str());
      if (nextDoc_[c] < 1) Fail("Nie można odczytać bazy");
    }
  }
  // Children first, so that no cascade has to run.
  if (mode == Mode::kReplace &&
      sqlite3_exec(db_,
                   "DELETE FROM invoice_vat; DELETE FROM invoice_position; DELETE FROM invoice;"
                   "DELETE FROM correction_vat; DELETE FROM correction_position;"
                   "DELETE FROM correction; DELETE FROM contractor; DELETE FROM goods;"
                   "DELETE FROM vat_rate; DELETE FROM payment_form; DELETE FROM firm;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail("Nie można wyczyścić bazy");
    return;
  }
  auto insert = [&](const std::string& table, const std::string& extra, int extraCount,
                    const RecordDef& def, bool replace = false) {
    std::string sql = std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + table +
                      "(" + extra + Store::Impl::Columns(def, "") +
                      ") VALUES(";
    int n = extraCount + static_cast<int>(def.fields.size());
    for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return Prepare(sql + ")");
  };
  firm_ = insert("firm", "row, ", 1, kFirmDef, mode == Mode::kAppend);
  contractor_ = insert("contractor", "", 0, kContractorDef);
  goods_ = insert("goods", "", 0, kGoodsDef);
  document_[0] = insert("invoice", "row, hasSummary, ", 2, kInvoiceDef);
  document_[1] = insert("correction", "row, hasSummary, ", 2, kCorrectionDef);
  position_[0] = insert("invoice_position", "doc, seq, ", 2, kInvoicePositionDef);
  position_[1] = insert("correction_position", "doc, seq, ", 2, kCorrectionPositionDef);
  rate_ = Prepare("INSERT INTO vat_rate(code, percent) VALUES(?1, ?2)");
  form_ = Prepare("INSERT INTO payment_form(code, text) VALUES(?1, ?2)");
  summary_[0] = Prepare("INSERT INTO invoice_vat VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  summary_[1] = Prepare("INSERT INTO correction_vat VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
}

Writer::~Writer() {
  for (sqlite3_stmt* s : {firm_, rate_, form_, contractor_, goods_, document_[0], document_[1],
                          position_[0], position_[1], summary_[0], summary_[1]})
    sqlite3_finalize(s);
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (db_) impl_.ForgetCaches();
  if (locked_) impl_.UnlockWork();
}

void Writer::Fail(const std::string& what) {
  if (error_.empty()) error_ = SqliteMessage(db_, what);
}

sqlite3_stmt* Writer::Prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (!ok()) return nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
      SQLITE_OK) {
    Fail("Błąd bazy");
    sqlite3_finalize(s);
    return nullptr;
  }
  return s;
}

void Writer::Step(sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Fail("Nie można zapisać");
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void Writer::InsertRow(sqlite3_stmt* stmt, int firstParam, const RecordDef& def, const Row& row) {
  for (std::size_t i = 0; i < def.fields.size() && i < row.size(); ++i) {
    int p = firstParam + static_cast<int>(i);
    const FieldDef& f = def.fields[i];
    if (f.kind == FieldKind::kText || f.kind == FieldKind::kDate) {
      sqlite3_bind_text(stmt, p, row[i].s.data(), static_cast<int>(row[i].s.size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(stmt, p, row[i].n);
    }
  }
  Step(stmt);
}

void Writer::Firm(const Row& row) {
  if (!ok()) return;
  sqlite3_bind_int(firm_, 1, 1);
  InsertRow(firm_, 2, kFirmDef, row);
}

void Writer::VatRate(int code, std::optional<std::int64_t> percent) {
  if (!ok()) return;
  sqlite3_bind_int(rate_, 1, code);
  if (percent) sqlite3_bind_int64(rate_, 2, *percent);
  Step(rate_);
}

void Writer::PaymentForm(int code, const std::string& text) {
  if (!ok()) return;
  sqlite3_bind_int(form_, 1, code);
  sqlite3_bind_text(form_, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  Step(form_);
}

void Writer::Contractor(const Row& row) {
  if (ok()) InsertRow(contractor_, 1, kContractorDef, row);
}

void Writer::Goods(const Row& row) {
  if (ok()) InsertRow(goods_, 1, kGoodsDef, row);
}

std::int64_t Writer::Document(bool correction, const Row& row, bool hasSummary) {
  if (!ok()) return 0;
  std::int64_t doc = nextDoc_[correction]++;
  sqlite3_stmt* s = document_[correction];
  sqlite3_bind_int64(s, 1, doc);
  sqlite3_bind_int(s, 2, hasSummary ? 1 : 0);
  InsertRow(s, 3, correction ? kCorrectionDef : kInvoiceDef, row);
  return doc;
}

void Writer::Position(bool correction, std::int64_t doc, int seq, const Row& row) {
  if (!ok()) return;
  sqlite3_stmt* s = position_[correction];
  sqlite3_bind_int64(s, 1, doc);
  sqlite3_bind_int(s, 2, seq);
  InsertRow(s, 3, correction ? kCorrectionPositionDef : kInvoicePositionDef, row);
}

void Writer::SummarySlot(bool correction, std::int64_t doc, int slot, int code, std::int64_t net,
                         std::int64_t vat, std::int64_t gross) {
  if (!ok()) return;
  sqlite3_stmt* s = summary_[correction];
  sqlite3_bind_int64(s, 1, doc);
  sqlite3_bind_int(s, 2, slot);
  sqlite3_bind_int(s, 3, code);
  sqlite3_bind_int64(s, 4, net);
  sqlite3_bind_int64(s, 5, vat);
  sqlite3_bind_int64(s, 6, gross);
  Step(s);
}

bool Writer::Commit(std::string* error) {
  if (ok() && open_) {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
      open_ = false;
    } else {
      Fail("Nie można zatwierdzić zapisu");
    }
  }
  if (!ok() && error) *error = error_;
  return ok();
}

}  // namespace host::store
