// Internals of the store shared by its source files: the field lists that tie the JSON names,
// the SQLite columns and the record offsets together, the database handle with its statement
// pool, the table objects, and the writer that replaces the contents in one transaction.
//
// Every record is described once, here: import, dump and materialisation all walk the same
// list, so a field cannot be imported under one name and materialised at another offset.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_lock.h"
#include "store/store.h"
#include "store/text_rules.h"

namespace host::store {

enum class FieldKind : std::uint8_t {
  kText,      // UTF-8 in the database, Mazovia in the record; `width` is the field's width
  kInt,       // little-endian integer of `width` bytes (1, 2 or 4)
  kMoney,     // double in the record holding ten-thousandths; an integer in the database
  kQuantity,  // int32 in the record holding thousandths
  kDate,      // HostDate: "YYYYMMDD" or "" in the database, "YYYY-MM-DD" or "" in JSON
  kMarks,     // int16 procedure markings; JSON may give a list of names
  kGtu,       // int32 GTU bits; JSON may give a list of names
};

struct FieldDef {
  std::string_view name;  // JSON name and SQLite column
  FieldKind kind;
  std::uint16_t offset;   // in the record
  std::uint16_t width;    // text: field width in bytes; int: size in bytes
  bool isSigned;          // kInt only
  bool inRecord = true;   // false: a key of the database only (goods key, document kind)
};

// The longest KSeF number ("<NIP>-<YYYYMMDD>-<6 hex>-<6 hex>-<2 hex>").
inline constexpr std::uint16_t kKsefNumberWidth = 36;

struct RecordDef {
  std::string_view table;  // SQLite table
  int tableNumber;         // host table whose layout the fields follow
  std::span<const FieldDef> fields;
};

extern const RecordDef kFirmDef;
extern const RecordDef kContractorDef;
extern const RecordDef kGoodsDef;
extern const RecordDef kInvoiceDef;
extern const RecordDef kInvoicePositionDef;
extern const RecordDef kCorrectionDef;
extern const RecordDef kCorrectionPositionDef;

// Index of a field in its record's list; -1 when absent.
int FieldIndex(const RecordDef& def, std::string_view name);

// One value of a row: integers (money and quantities scaled) in `n`, texts and dates in `s`.
struct Value {
  std::int64_t n = 0;
  std::string s;
};
using Row = std::vector<Value>;  // in the order of the record's field list

// A row of a record with the named fields set; the rest stays 0 or "". The names are the
// caller's own (not input), so an unknown one is a programming error.
class RowBuilder {
 public:
  explicit RowBuilder(const RecordDef& def) : def_(def), row_(def.fields.size()) {}
  RowBuilder& Set(std::string_view name, std::int64_t n) {
    row_[Index(name)].n = n;
    return *this;
  }
  RowBuilder& Text(std::string_view name, std::string s) {
    row_[Index(name)].s = std::move(s);
    return *this;
  }
  const Row& row() const { return row_; }
  void Clear() {
    for (Value& v : row_) {
      v.n = 0;
      v.s.clear();
    }
  }

 private:
  std::size_t Index(std::string_view name) {
    int i = FieldIndex(def_, name);
    if (i < 0) std::abort();
    return static_cast<std::size_t>(i);
  }
  const RecordDef& def_;
  Row row_;
};

// Names of the procedure-marking bits (0..13) and of the GTU bits (0..31).
std::string_view ProcedureMarkName(int bit);
std::string GtuName(int bit);

// Document kinds: the header table (44 or 46) of a kind, 0 for none; positions kind of a kind.
int DocumentTableOfKind(int kind);
int PositionsKindOf(int kind);
// The header table whose positions a positions kind lists, 0 for none; the document kind.
int DocumentKindOfPositions(int positionsKind);


// A table object as the plug-in sees it (HostTable first) with the host's state behind it.
struct TableObject {
  HostTable head;
  int mode = 0;
  std::vector<unsigned char> buffer;
  std::size_t realSize = 0;
  // The document last loaded into a header table (for the VAT summary).
  std::int64_t currentRow = 0;
  int currentKind = 0;
  unsigned currentCalcFlags = 0;
  bool currentHasSummary = false;
  // A positions table holds a row loaded by a positions cursor.
  bool rowLoaded = false;
};

struct CursorState;

// Prepared statements of one SQL text that are not in use, ready to be borrowed again.
struct StatementPool {
  std::string sql;
  std::vector<sqlite3_stmt*> free;
};

// A prepared statement borrowed from a pool; reset and returned when it goes.
class PooledStatement {
 public:
  PooledStatement() = default;
  PooledStatement(StatementPool* pool, sqlite3_stmt* stmt) : pool_(pool), stmt_(stmt) {}
  PooledStatement(PooledStatement&& other) noexcept { *this = std::move(other); }
  PooledStatement& operator=(PooledStatement&& other) noexcept;
  ~PooledStatement() { Release(); }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void Release();

 private:
  StatementPool* pool_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The statements of the export's walk, built once per store: per document and row they are
// borrowed without building or hashing their SQL text.
enum class Hot : std::uint8_t {
  kInvoiceWalk,           // documents of a kind, in walk order (44)
  kCorrectionWalk,        // (46)
  kInvoicePositions,      // rows of one document, by document id and kind (45)
  kCorrectionPositions,   // (47)
  kContractor,            // one contractor by id
  kInvoiceStoredVat,      // a document's stored VAT summary
  kCorrectionStoredVat,
  kInvoiceComputedVat,    // a VAT summary computed from the positions
  kCorrectionComputedVat,
  kCount
};

// What the VAT summary computed from a document's rows needs of each row, as the database
// holds it (before the record's narrower fields): code, both values, VAT value, row kind.
struct SummaryRow {
  std::int64_t vatCode, value, valueAlt, vatValue, rowKind;
};

// The positions of one document as its last complete walk materialised them. Later walks of the
// same document are served from here while the walk of the documents keeps the connection's
// read snapshot and the connection has written nothing: a step of any documents cursor, the
// end of one, and every write of this connection make it stale. Rows beyond a bound are not
// kept, so memory stays flat whatever a document holds.
struct PositionsCache {
  static constexpr std::size_t kMaxBytes = 1 << 20;

  int positionsKind = 0;
  std::int32_t documentId = 0;
  int headerTable = 0;           // 44 or 46: whose row numbers docRow counts
  std::int64_t docRow = 0;       // the document's row, for its VAT summary
  std::uint64_t snapshot = 0;    // Impl::snapshotEpoch when filled
  std::int64_t changes = 0;      // sqlite3_total_changes64 when filled
  bool summaryExact = false;     // every summed column held an integer
  std::size_t recordSize = 0;
  // Record images, recordSize bytes each. Shared with the cursors that serve them, so a walk
  // of another document that refills the cache never changes rows under a running walk.
  std::shared_ptr<const std::vector<unsigned char>> images;
  std::vector<SummaryRow> summaryRows;
  bool valid = false;
};

struct Store::Impl {
  explicit Impl(Host& h);
  ~Impl();

  Host& host;
  sqlite3* db = nullptr;
  std::string openError;

  std::array<std::unique_ptr<TableObject>, 8> tables;
  std::int32_t contractorKey = 0;
  char fieldText[256] = {};

  // Cache of the VAT rates (percent ×10^4; no value for codes without a percentage).
  bool ratesLoaded = false;
  std::unordered_map<int, std::optional<std::int64_t>> rates;

  std::unordered_map<std::string, StatementPool> pool;
  std::array<StatementPool, static_cast<std::size_t>(Hot::kCount)> hot;
  std::vector<CursorState*> cursors;  // open cursors: a few at a time
  std::uint64_t cursorSerial = 0;

  // Counts every step, opening and end of a documents cursor (and every drop of the cursors):
  // while it stands still, the walk that holds the read snapshot stays on one document.
  std::uint64_t snapshotEpoch = 1;
  PositionsCache positions;

  // Opens the database on first use (creating folder, file and schema). Null with a reason.
  sqlite3* Db(std::string* error);
  // A prepared statement of `sql` from the pool, reset with no bindings; empty on failure.
  // The documents of every kind in both document tables (what the walks of a run that takes
  // every kind step through); -1 when they cannot be counted.
  std::int64_t CountDocuments();
  PooledStatement Statement(const std::string& sql, std::string* error);
  PooledStatement Statement(Hot which, std::string* error);
  PooledStatement Statement(StatementPool& from, std::string* error);
  void ReturnStatement(StatementPool& to, sqlite3_stmt* stmt);

  TableObject* TableByNumber(int number);
  TableObject* TableFromObject(const HostTable* table);

  // Copies the columns of `stmt` from `firstColumn` on into `record` by the field list.
  // Control characters of texts become blanks. False, with `problem` naming the field and the
  // reason, when a stored text or date cannot be taken (malformed, or a character the export
  // file's code page lacks).
  bool Materialise(const RecordDef& def, sqlite3_stmt* stmt, int firstColumn,
                   unsigned char* record);
  std::string problem;

  // Tells the user (host messages, title "Błąd") that a read failed: `what` is the record
  // ("dokument \"FV 1/2024\" (rodzaj 811, id 17)"), the reason is `problem` or, for an SQLite
  // failure `rc`, the database's own words (a damaged file is called damaged, with its path).
  // `given` replaces the whole text when set.
  void TellReadFailure(const std::string& what, int rc, const std::string& given = {});
  int lastRc = 0;         // SQLite code of the last failed read of a lookup (0: `problem`)
  bool openTold = false;  // the failure to open the database was told

  std::string Path() const;  // the database file in use (options or the default)
  // Store::LockForWork and UnlockWork.
  bool LockWork(const std::string& what, std::string* error);
  void UnlockWork();
  std::unique_ptr<WriteLock> workLock;
  int workDepth = 0;
  bool snapshotOpen = false;
  // "col1", "col2", ... of a field list, each prefixed by `prefix`.
  static std::string Columns(const RecordDef& def, std::string_view prefix);

  bool LoadFirm();
  bool LoadRates();
  // Drops the cached rows (VAT rates, a document's positions): called whenever a transaction
  // begins or ends, so that no row outlives the transaction it was read in.
  void ForgetRows();
  // The same, and the tables' current documents.
  void ForgetCaches();
  // Contents changed under open cursors (import, sample): they end.
  void DropCursors();

  // True while the cached positions still show what the database would give for them.
  bool PositionsCurrent() const;
  // Fills `summary` (272 bytes) for the current document of a header table.
  bool VatSummaryOf(TableObject& table, VatSummary& summary);
  // The same from the cached positions of that document; false when they cannot give it
  // exactly as the database would (then the database is asked).
  bool VatSummaryFromPositions(const TableObject& table, VatSummary& summary) const;

  std::string DefaultDbPath() const;
};

// Writes the database in one transaction: kReplace empties it first (import, sample), kAppend
// adds to what is there (the KSeF import). Rows come in the order given; nothing is visible
// until Commit; the destructor rolls back otherwise. Reads through the store's statements
// (Store::Impl::Statement) in between see the transaction's own writes.
class Writer {
 public:
  enum class Mode { kReplace, kAppend };
  explicit Writer(Store::Impl& impl, Mode mode = Mode::kReplace);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The firm record; kAppend replaces the one that is there.
  void Firm(const Row& row);
  void VatRate(int code, std::optional<std::int64_t> percent);
  void PaymentForm(int code, const std::string& text);
  void Contractor(const Row& row);
  void Goods(const Row& row);
  // Returns the document's internal row number, for its positions and summary.
  std::int64_t Document(bool correction, const Row& row, bool hasSummary);
  void Position(bool correction, std::int64_t doc, int seq, const Row& row);
  void SummarySlot(bool correction, std::int64_t doc, int slot, int code, std::int64_t net,
                   std::int64_t vat, std::int64_t gross);
  bool Commit(std::string* error);

 private:
  void InsertRow(sqlite3_stmt* stmt, int firstParam, const RecordDef& def, const Row& row);
  void Step(sqlite3_stmt* stmt);
  sqlite3_stmt* Prepare(const std::string& sql);
  void Fail(const std::string& what);

  Store::Impl& impl_;
  sqlite3* db_ = nullptr;
  bool locked_ = false;  // holds the database's work lock
  bool open_ = false;
  std::string error_;
  std::int64_t nextDoc_[2] = {1, 1};
  sqlite3_stmt* firm_ = nullptr;
  sqlite3_stmt* rate_ = nullptr;
  sqlite3_stmt* form_ = nullptr;
  sqlite3_stmt* contractor_ = nullptr;
  sqlite3_stmt* goods_ = nullptr;
  sqlite3_stmt* document_[2] = {};
  sqlite3_stmt* position_[2] = {};
  sqlite3_stmt* summary_[2] = {};
};

// Default VAT rates and payment forms of a new database.
struct DefaultRate {
  int code;
  int percent;  // -1: no percentage
};
inline constexpr DefaultRate kDefaultRates[] = {{1, 23}, {2, 8}, {3, 5}, {4, 0},
                                               {5, -1}, {8, -1}, {9, -1}};
struct DefaultForm {
  int code;
  const char* text;  // UTF-8
};
inline constexpr DefaultForm kDefaultForms[] = {
    {0, "gotówka"}, {1, "przelew"}, {2, "karta"}, {3, "kredyt kupiecki"}};

// Ten-thousandths of a currency unit in one unit; thousandths of a quantity in one unit.
inline constexpr std::int64_t kMoneyScale = 10000;
inline constexpr std::int64_t kQuantityScale = 1000;

}  // namespace host::store
