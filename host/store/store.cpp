// The Store and the core of its inside: opening the database, the table objects, the work lock,
// the export's snapshot, the firm record, the VAT rates and the caches of rows read.
#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "store/quick_check.h"
#include "store/read_ahead.h"
#include "store/store_impl.h"

namespace host::store {

// Checks whose file the database is and gives it the schema (schema.cpp).
Status PrepareSchema(Database& db, const std::string& path);

namespace {

struct TableSpec {
  int number;
  std::size_t size;
};
constexpr TableSpec kTableSpecs[8] = {
    {kTableK4, sizeof(K4Record)},
    {kTableTspr, sizeof(TsprRecord)},
    {kTableTsprDok, sizeof(TsprDokRecord)},
    {kTableTsprKor, sizeof(TsprKorRecord)},
    {kTableTsprKorDok, sizeof(TsprKorDokRecord)},
    {kTableK9, sizeof(K9Record)},
    {kTableK11, sizeof(K11Record)},
    {kTableDDek, sizeof(DDekRecord)},
};
static_assert(sizeof(K4Record) == 1536 && sizeof(TsprRecord) == 1469 &&
              sizeof(TsprDokRecord) == 515 && sizeof(TsprKorRecord) == 949 &&
              sizeof(TsprKorDokRecord) == 256 && sizeof(K9Record) == 1024 &&
              sizeof(K11Record) == 435 && sizeof(DDekRecord) == 2750);

void MakeFolderOf(const std::string& path) {
  std::error_code ec;
  std::filesystem::path parent = platform::Utf8Path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
}

}  // namespace

std::string HotSql(Hot which) {
  const bool correction = which == Hot::kCorrectionWalk || which == Hot::kCorrectionPositions ||
                          which == Hot::kCorrectionStoredVat ||
                          which == Hot::kCorrectionComputedVat;
  const RecordDef& doc = correction ? kCorrectionDef : kInvoiceDef;
  const RecordDef& pos = correction ? kCorrectionPositionDef : kInvoicePositionDef;
  const std::string t(doc.table);
  switch (which) {
    case Hot::kInvoiceWalk:
    case Hot::kCorrectionWalk:
      return "SELECT row, hasSummary, " + Store::Impl::Columns(doc, "") + " FROM " + t +
             " WHERE \"kind\" = ?1 ORDER BY \"issueDate\", \"documentId\", row";
    case Hot::kInvoicePositions:
    case Hot::kCorrectionPositions:
      // The document first (by its id index), then its rows in their order.
      return "SELECT doc, 0, " + Store::Impl::Columns(pos, "") + " FROM " + t +
             "_position WHERE doc = (SELECT row FROM " + t +
             " WHERE \"documentId\" = ?1 AND \"kind\" = ?2) ORDER BY seq";
    case Hot::kInvoiceStoredVat:
    case Hot::kCorrectionStoredVat:
      return "SELECT vatCode, net, vat, gross, slot FROM " + t +
             "_vat WHERE doc = ?1 ORDER BY slot";
    case Hot::kInvoiceComputedVat:
    case Hot::kCorrectionComputedVat:
      // One slot per VAT code in order of first appearance; net from the value field that the
      // document's calculation uses; corrections count their position rows only.
      return "SELECT \"vatCode\", SUM(CASE WHEN ?2 & 1 THEN \"valueAlt\" ELSE \"value\" END), "
             "SUM(\"vatValue\"), 0, MIN(seq) FROM " +
             t + "_position WHERE doc = ?1" + (correction ? " AND \"rowKind\" = 1" : "") +
             " GROUP BY \"vatCode\" ORDER BY MIN(seq)";
    case Hot::kContractor:
      return "SELECT " + Store::Impl::Columns(kContractorDef, "") +
             " FROM contractor WHERE \"id\" = ?1";
    case Hot::kCount:
      break;
  }
  return {};
}

// --- Store ----------------------------------------------------------------------------------

Store::Store(Host& host) : impl_(std::make_unique<Impl>(host)) {}
Store::~Store() = default;

HostTable* Store::Table(int number) { return impl_->Table(number); }
Status Store::LockForWork(const std::string& what) { return impl_->LockWork(what); }
void Store::UnlockWork() { impl_->UnlockWork(); }
Status Store::BeginSnapshot() { return impl_->BeginSnapshot(); }
bool Store::SnapshotSound() { return impl_->SnapshotSound(); }
std::vector<GoodsEntry> Store::ListGoods() { return impl_->ListGoods(); }
bool Store::LoadGoodsRecord(int key) { return impl_->LoadGoodsRecord(key); }

// --- Opening and statements -----------------------------------------------------------------

Store::Impl::Impl(Host& h) : host_(h) {
  for (std::size_t i = 0; i < hot_.size(); ++i) hot_[i] = &db_.Pool(HotSql(static_cast<Hot>(i)));
  for (std::size_t i = 0; i < tables_.size(); ++i) {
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
    tables_[i] = std::move(t);
  }
}

Store::Impl::~Impl() {
  DropCursors();  // ends a read-ahead too
  positions_ = PositionsCache{};
  snapshot_.reset();
  check_.reset();
  db_.Close();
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
  return host_.options.dbPath.empty() ? DefaultDbPath() : host_.options.dbPath;
}

Result<Database*> Store::Impl::Db() {
  if (db_.open()) return &db_;
  const std::string path = Path();
  MakeFolderOf(path);
  if (Status s = db_.Open(path); !s.ok())
    return s.Prefixed("Nie można otworzyć bazy " + platform::SystemPathText(path) + ": ");
  if (Status s = PrepareSchema(db_, path); !s.ok()) {
    db_.Close();
    return s;
  }
  openTold_ = false;
  return &db_;
}

Result<Statement> Store::Impl::Prepare(const std::string& sql) {
  Result<Database*> db = Db();
  if (!db.ok()) return db.failure();
  return db_.Prepare(sql);
}

Result<Statement> Store::Impl::Prepare(Hot which) {
  Result<Database*> db = Db();
  if (!db.ok()) return db.failure();
  return db_.Prepare(*hot_[static_cast<std::size_t>(which)]);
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

// --- Tables and what a read tells -----------------------------------------------------------

TableObject* Store::Impl::TableByNumber(int number) {
  if (number != 0 && number == kTovranVariant.missingTable) return nullptr;
  for (auto& t : tables_)
    if (t->head.number == number) return t.get();
  return nullptr;
}

TableObject* Store::Impl::TableFromObject(const HostTable* table) {
  for (auto& t : tables_)
    if (&t->head == table) return t.get();
  return nullptr;
}

HostTable* Store::Impl::Table(int number) {
  TableObject* t = TableByNumber(number);
  if (!t) return nullptr;
  // A plug-in's load checks ask for the tables' sizes only; a command (which holds the work
  // lock) binds them to read, and a database it cannot read ends it here, before any file.
  if (!Working()) {
    if (number == kTableDDek) {
      Status ignored = LoadFirm();  // told when a command binds the table
      (void)ignored;
    }
    return &t->head;
  }
  Result<Database*> db = Db();
  if (!db.ok()) {
    // Told once per failed opening: a run asks for its eight tables in a row.
    if (!openTold_ && host_.messages)
      host_.messages->ShowError(Utf8ToMazoviaLossy(db.failure().message()));
    openTold_ = true;
    return nullptr;
  }
  if (number == kTableDDek) {
    if (Status s = LoadFirm(); !s.ok()) {
      TellReadFailure("tabela firm, dane firmy", s);
      return nullptr;
    }
  }
  return &t->head;
}

void Store::Impl::TellReadFailure(const std::string& what, const Status& why) {
  // A read that failed while the snapshot's check was still running: what the check found
  // explains it, and is told in its place.
  if (!SnapshotSound()) return;
  std::string text;
  const std::string path = platform::SystemPathText(Path());
  switch (why.code()) {
    case StatusCode::kInvalid:  // a stored value that cannot go into its record
      text = "Nie można wyeksportować: " + what + ", " + why.message() +
             ". Popraw dane w programie sprzedaży.";
      break;
    case StatusCode::kCorrupt:
      text =
          "Baza danych " + path + " jest uszkodzona (" + why.message() + "), odczyt: " + what + ".";
      break;
    default:
      text = "Błąd odczytu bazy danych " + path + " (" + why.message() + "), odczyt: " + what + ".";
      break;
  }
  if (host_.messages) host_.messages->ShowError(Utf8ToMazoviaLossy(text));
}

void Store::Impl::TellWriteFailure(const std::string& what, const Status& why) {
  const std::string text = "Błąd zapisu do bazy danych " + platform::SystemPathText(Path()) + " (" +
                           why.message() + "), zapis: " + what + ".";
  if (host_.messages) host_.messages->ShowError(Utf8ToMazoviaLossy(text));
}

void Store::Impl::ReadFault(const std::string& what, const Status& why) {
  TellReadFailure(what, why);
  throw platform::SE_Exception(kReadFaultCode, nullptr);
}

// --- The work lock and the snapshot ---------------------------------------------------------

Status Store::Impl::LockWork(const std::string& what) {
  if (workDepth_ > 0) {
    ++workDepth_;
    return Status();
  }
  const std::string path = Path();
  MakeFolderOf(path);
  // By the file, not by its name: a link to the database finds the same lock.
  Result<std::unique_ptr<WriteLock>> lock =
      WriteLock::TakeForFile(path, what, WriteLock::Wait::kNo);
  if (!lock.ok()) {
    const std::string shown = platform::SystemPathText(path);
    if (lock.failure().code() == StatusCode::kBusy)
      return lock.failure().Prefixed("Baza danych " + shown + " jest teraz zajęta: ",
                                     ". Spróbuj ponownie, gdy skończy.");
    return lock.failure().Prefixed("Nie można zablokować bazy danych " + shown + ": ", ".");
  }
  workLock_ = std::move(*lock);
  workDepth_ = 1;
  host_.walk = Host::WalkProgress{};
  return Status();
}

void Store::Impl::UnlockWork() {
  if (workDepth_ == 0 || --workDepth_ > 0) return;
  if (snapshot_) {
    snapshot_.reset();  // nothing the snapshot began is kept
    ForgetCaches();
  }
  EndCheck();
  workLock_.reset();
  host_.walk = Host::WalkProgress{};
}

Status Store::Impl::BeginSnapshot() {
  if (snapshot_) return Status();
  Result<Database*> db = Db();
  if (!db.ok()) return db.failure();
  const std::string path = platform::SystemPathText(Path());
  // The export ends by marking what it wrote: a database that cannot be written (a file or a
  // folder without write permission, a read-only medium) is refused before any file is.
  if (sqlite3_db_readonly(db_.handle(), "main") == 1)
    return Status(StatusCode::kDatabase,
                  "Baza danych " + path +
                      " jest tylko do odczytu (attempt to write a readonly database), więc "
                      "eksport nie mógłby zaznaczyć wyeksportowanych dokumentów. Eksport "
                      "przerwano; żaden plik nie został zmieniony.",
                  SQLITE_READONLY);
  Result<Transaction> tx = Transaction::Begin(db_, Transaction::Kind::kWrite);
  if (!tx.ok()) {
    if (tx.failure().code() == StatusCode::kBusy)
      return Status::Busy("Baza danych " + path +
                          " jest zajęta przez inny program, który do niej "
                          "zapisuje; eksport nie może zacząć. Spróbuj ponownie, gdy skończy.");
    return tx.failure().Prefixed("Nie można odczytać bazy danych " + path + ": ");
  }
  snapshot_.emplace(std::move(*tx));
  ForgetCaches();
  // A damaged file is found before the export publishes anything, by a check that reads the
  // whole file beside the walk (or here, when no thread can be had). A read that fails on the
  // way is told as such: the file may be whole.
  EndCheck();
  try {
    check_ = std::make_unique<QuickCheck>(Path());
  } catch (const std::system_error&) {
    checkVerdict_ = Verdict(QuickCheckOf(db_));
  }
  Status loaded = checkVerdict_.ok() ? LoadFirm() : Status();
  if (!loaded.ok() || !checkVerdict_.ok()) {
    Status checked = SnapshotChecked();
    snapshot_.reset();
    EndCheck();
    if (!checked.ok()) return checked;
    return loaded.Prefixed("Nie można odczytać danych firmy z bazy " + path + ": ", ".");
  }
  return Status();
}

Status Store::Impl::Verdict(const Status& checked) const {
  if (checked.ok()) return checked;
  const std::string path = platform::SystemPathText(Path());
  if (checked.code() != StatusCode::kCorrupt)
    return checked.Prefixed("Nie można odczytać bazy danych " + path + ": ");
  return Status::Corrupt("Baza danych " + path + " jest uszkodzona (" + checked.message() +
                             "). Eksport przerwano; żaden plik nie został zmieniony.",
                         checked.cause());
}

Status Store::Impl::SnapshotChecked() {
  if (check_) {
    checkVerdict_ = Verdict(check_->Wait());
    check_.reset();
  }
  return checkVerdict_;
}

bool Store::Impl::SnapshotSound() {
  const Status checked = SnapshotChecked();
  if (!checked.ok() && !checkTold_) {
    checkTold_ = true;
    if (host_.messages) host_.messages->ShowError(Utf8ToMazoviaLossy(checked.message()));
  }
  return checked.ok();
}

void Store::Impl::EndCheck() {
  check_.reset();
  checkVerdict_ = Status();
  checkTold_ = false;
}

std::optional<Transaction> Store::Impl::TakeSnapshot() {
  std::optional<Transaction> taken = std::move(snapshot_);
  snapshot_.reset();
  return taken;
}

// --- The firm, the rates and the goods ------------------------------------------------------

Status Store::Impl::LoadFirm() {
  TableObject* t = TableByNumber(kTableDDek);
  if (!t) return Status::NotFound("brak tabeli firmy");
  std::memset(t->buffer.data(), 0, t->buffer.size());
  Result<Statement> stmt = Prepare("SELECT " + Columns(kFirmDef, "") + " FROM firm WHERE row = 1");
  if (!stmt.ok()) return stmt.failure();
  if (!stmt->Step()) return stmt->status();  // no firm record: empty values
  return Materialise(kFirmDef, stmt->get(), 0, t->buffer.data());
}

Status Store::Impl::LoadRates() {
  if (ratesLoaded_) return Status();
  Result<Statement> stmt = Prepare("SELECT code, percent FROM vat_rate");
  if (!stmt.ok()) return stmt.failure();
  rates_.clear();
  while (stmt->Step()) {
    std::optional<std::int64_t> pct;
    if (!stmt->IsNull(1)) pct = stmt->Int(1);
    rates_[static_cast<int>(stmt->Int(0))] = pct;
  }
  // A read that fails half-way leaves no table that looks complete.
  if (Status failed = stmt->status(); !failed.ok()) {
    rates_.clear();
    return failed;
  }
  ratesLoaded_ = true;
  return Status();
}

Result<std::optional<std::int64_t>> Store::Impl::RatePercent(int vatCode) {
  if (Status s = LoadRates(); !s.ok()) return s;
  auto it = rates_.find(vatCode);
  if (it == rates_.end()) return std::optional<std::int64_t>();
  return it->second;
}

Result<const Store::Impl::RateMap*> Store::Impl::Rates() {
  if (Status s = LoadRates(); !s.ok()) return s;
  return &rates_;
}

std::vector<GoodsEntry> Store::Impl::ListGoods() {
  std::vector<GoodsEntry> out;
  Result<Statement> stmt =
      Prepare("SELECT \"key\", \"name\", \"attr\" FROM goods ORDER BY \"key\"");
  if (!stmt.ok()) return out;
  while (stmt->Step())
    out.push_back({static_cast<int>(stmt->Int(0)), stmt->Text(1), static_cast<int>(stmt->Int(2))});
  return out;
}

bool Store::Impl::LoadGoodsRecord(int key) {
  TableObject* t = TableByNumber(kTableK9);
  Result<Statement> stmt =
      Prepare("SELECT " + Columns(kGoodsDef, "") + " FROM goods WHERE \"key\" = ?1");
  if (!t || !stmt.ok()) return false;
  stmt->Bind(1, key);
  std::memset(t->buffer.data(), 0, t->buffer.size());
  if (!stmt->Step()) return false;
  return Materialise(kGoodsDef, stmt->get(), 0, t->buffer.data()).ok();
}

int Store::Impl::FindContractor() {
  TableObject* t = TableByNumber(kTableK4);
  if (!t) return 0;
  // A contractor that is not found leaves an empty record, never the previous one.
  std::memset(t->buffer.data(), 0, t->buffer.size());
  ContractorCache& cache = contractors_;
  const bool cached = snapshot_ && db_.open();
  if (cached) {
    // The snapshot's beginning and end empty the cache (ForgetRows); a write of the connection
    // inside it makes it stale.
    if (cache.changes != db_.TotalChanges()) {
      cache = ContractorCache{};
      cache.changes = db_.TotalChanges();
    }
    if (auto found = cache.records.find(contractorKey_); found != cache.records.end()) {
      if (found->second.empty()) return 0;
      std::memcpy(t->buffer.data(), found->second.data(), t->buffer.size());
      return 1;
    }
  }
  auto keep = [&](bool found) {
    const std::size_t size = found ? t->buffer.size() : 0;
    if (!cached || cache.bytes + size > ContractorCache::kMaxBytes) return;
    cache.records.emplace(contractorKey_, found ? t->buffer : std::vector<unsigned char>());
    cache.bytes += size;
  };
  auto what = [&] {
    return "tabela contractor, kontrahent o id " + std::to_string(contractorKey_);
  };
  Result<Statement> stmt = Prepare(Hot::kContractor);
  if (!stmt.ok()) ReadFault(what(), stmt.failure());
  stmt->Bind(1, contractorKey_);
  if (!stmt->Step()) {
    if (Status s = stmt->status(); !s.ok()) ReadFault(what(), s);
    keep(false);
    return 0;
  }
  if (Status s = Materialise(kContractorDef, stmt->get(), 0, t->buffer.data()); !s.ok())
    ReadFault(what(), s);
  keep(true);
  return 1;
}

// --- Caches ---------------------------------------------------------------------------------

const std::string* Store::Impl::KeptFormText(int code) {
  // A write of this connection may have changed them.
  if (!snapshot_ || formTextsChanges_ != OwnChanges()) {
    formTexts_.clear();
    return nullptr;
  }
  const auto found = formTexts_.find(code);
  return found == formTexts_.end() ? nullptr : &found->second;
}

void Store::Impl::KeepFormText(int code, const std::string& text) {
  // Codes are 16-bit: the cache cannot outgrow 65,536 short texts, and an export meets a few.
  if (!snapshot_) return;
  if (formTextsChanges_ != OwnChanges()) formTexts_.clear();
  formTextsChanges_ = OwnChanges();
  formTexts_[code] = text;
}

void Store::Impl::ForgetRows() {
  ratesLoaded_ = false;
  rates_.clear();
  positions_ = PositionsCache{};
  contractors_ = ContractorCache{};
  formTexts_.clear();
  readAhead_.reset();
  ++snapshotEpoch_;
}

void Store::Impl::ForgetCaches() {
  ForgetRows();
  for (auto& t : tables_) {
    t->currentRow = 0;
    t->currentKind = 0;
    t->currentHasSummary = false;
    t->rowLoaded = false;
  }
}

}  // namespace host::store
