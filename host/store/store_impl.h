// The store's inside, shared by its source files: the table objects whose buffers the plug-in
// reads, the database with its statements, the cursors of the walks and what they keep of a
// document's rows, the VAT rates read, the work lock and the export's snapshot.
//
// Everything is private behind the operations below; the host functions of table_services.cpp
// are thin calls into them. The parts live in files of their own: store.cpp (opening, tables,
// locks, the snapshot, the firm and the rates), schema.cpp (whose file, its schema and
// upgrades), materialise.cpp (rows into record buffers), cursors.cpp (the walks and the rows
// they keep), marks.cpp (the marking object) and writer.cpp (the Writer below).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_lock.h"
#include "core/status.h"
#include "store/database.h"
#include "store/fields.h"
#include "store/store.h"
#include "store/text_rules.h"

namespace host::store {

// A table object as the plug-in sees it (HostTable first) with the host's state behind it.
struct TableObject {
  HostTable head;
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

// The statements of the export's walk, built once per store: per document and row they are
// borrowed without building or hashing their SQL text.
enum class Hot : std::uint8_t {
  kInvoiceWalk,          // documents of a kind, in walk order (44)
  kCorrectionWalk,       // (46)
  kInvoicePositions,     // rows of one document, by document id and kind (45)
  kCorrectionPositions,  // (47)
  kContractor,           // one contractor by id
  kInvoiceStoredVat,     // a document's stored VAT summary
  kCorrectionStoredVat,
  kInvoiceComputedVat,  // a VAT summary computed from the positions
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
  int headerTable = 0;         // 44 or 46: whose row numbers docRow counts
  std::int64_t docRow = 0;     // the document's row, for its VAT summary
  std::uint64_t snapshot = 0;  // the cursors' epoch when filled
  std::int64_t changes = 0;    // Database::TotalChanges when filled
  bool summaryExact = false;   // every summed column held an integer
  std::size_t recordSize = 0;
  // Record images, recordSize bytes each. Shared with the cursors that serve them, so a walk
  // of another document that refills the cache never changes rows under a running walk.
  std::shared_ptr<const std::vector<unsigned char>> images;
  std::vector<SummaryRow> summaryRows;
  bool valid = false;
};

// The contractor records read inside an export's snapshot, by key (an empty image for a key
// not found): an export looks up the same customers again and again, and in one snapshot a
// contractor stays what it was.
struct ContractorCache {
  static constexpr std::size_t kMaxBytes = 1 << 20;

  std::int64_t changes = 0;  // Database::TotalChanges when filled
  std::size_t bytes = 0;
  std::unordered_map<std::int32_t, std::vector<unsigned char>> records;
};

// Keeps a positions row, materialised in `record` (`size` bytes) from `stmt`, for the cache entry
// `fill` with its images; false when the document's rows outgrow the cache.
bool KeepPositionRow(const RecordDef& def, sqlite3_stmt* stmt, const unsigned char* record,
                     std::size_t size, PositionsCache& fill, std::vector<unsigned char>& images);

// The SQL of the walk's statements, built from the field lists.
std::string HotSql(Hot which);

struct CursorState;
class QuickCheck;
class ReadAhead;

// The host's part of a positions query in the plug-in's storage (HostQueryPrepare): which
// document's rows a positions cursor opened with it walks.
inline constexpr std::uint64_t kQueryTag = 0x5952455551505356ull;
struct QuerySlot {
  std::uint64_t tag;
  std::int32_t positionsKind;
  std::int32_t documentId;
  std::int32_t valid;
};
static_assert(sizeof(QuerySlot) <= sizeof(HostQuery::host));
// The query slot of a HostQuery, or null when it holds none.
const QuerySlot* QueryOf(const void* query);

// The documents a marking object collects (in the plug-in's storage): a batch in memory, the
// earlier batches in a temporary table of the connection, so that memory stays flat.
struct MarkBatch {
  static constexpr std::size_t kSize = 4096;
  std::vector<std::pair<int, std::int32_t>> pending;  // kind, document id; at most kSize
  std::string table;  // the temporary table holding earlier batches; empty until the first
};

class Store::Impl {
 public:
  explicit Impl(Host& h);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Host& host() { return host_; }

  // --- The database (store.cpp) --------------------------------------------------------------
  // The database, opened on first use (creating folder, file and schema; schema.cpp).
  Result<Database*> Db();
  // A statement of `sql` or of the walk, from the pools; the database is opened first. A
  // failure carries SQLite's words alone.
  Result<Statement> Prepare(const std::string& sql);
  Result<Statement> Prepare(Hot which);
  std::string Path() const;  // the database file in use (options or the default)
  // "col1", "col2", ... of a field list, each prefixed by `prefix`.
  static std::string Columns(const RecordDef& def, std::string_view prefix);

  // --- Tables, records and what a read tells (store.cpp, materialise.cpp) --------------------
  TableObject* TableByNumber(int number);
  TableObject* TableFromObject(const HostTable* table);
  // The table object for the plug-in (Store::Table).
  HostTable* Table(int number);
  // Copies the columns of `stmt` from `firstColumn` on into `record` by the field list. Control
  // characters of texts become blanks. A stored text or date that cannot be taken (malformed,
  // or a character the export file's code page lacks) is an Invalid status naming the field.
  static Status Materialise(const RecordDef& def, sqlite3_stmt* stmt, int firstColumn,
                            unsigned char* record);
  // Tells the user (host messages, title "Błąd") that a read of `what` ("dokument \"FV 1/2024\"
  // (rodzaj 811, id 17)") failed: a record that cannot be materialised, a damaged file (named
  // damaged, with its path) or another failure of the database.
  void TellReadFailure(const std::string& what, const Status& why);
  // Tells the user that a write of `what` failed, with the database's own reason.
  void TellWriteFailure(const std::string& what, const Status& why);
  // A read the host cannot answer through the function's result: told, then the structured
  // exception of a failed read ends the operation that read it.
  [[noreturn]] void ReadFault(const std::string& what, const Status& why);
  // The firm record into table 59's buffer (empty values when there is none).
  Status LoadFirm();
  // The VAT rate of a code in percent ×10^4; no value for a code without a percentage or
  // unknown. Read once per transaction.
  Result<std::optional<std::int64_t>> RatePercent(int vatCode);
  // The codes of the rate table with their percentages (for the KSeF import's mapping).
  using RateMap = std::unordered_map<int, std::optional<std::int64_t>>;
  Result<const RateMap*> Rates();
  // HostContractorKey: the key that HostFindContractor looks up.
  std::int32_t* ContractorKey() { return &contractorKey_; }
  // HostFindContractor: the contractor of ContractorKey into table 35's buffer; 0 when none.
  int FindContractor();
  // The text of payment form `code` as HostFieldText read it in the export's snapshot, or null;
  // KeepFormText keeps one (only inside the snapshot: outside it every read is a new state).
  const std::string* KeptFormText(int code);
  void KeepFormText(int code, const std::string& text);
  // HostFieldText's own buffer, valid until the next call.
  char* FieldTextBuffer(std::size_t* size) {
    *size = sizeof fieldText_;
    return fieldText_;
  }
  // The goods catalogue (Store::ListGoods, Store::LoadGoodsRecord).
  std::vector<GoodsEntry> ListGoods();
  bool LoadGoodsRecord(int key);

  // --- The work lock and the snapshot (store.cpp) -------------------------------------------
  Status LockWork(const std::string& what);
  void UnlockWork();  // also rolls back a snapshot still open
  bool Working() const { return workDepth_ > 0; }
  Status BeginSnapshot();
  // Hands the open snapshot to the caller (who commits the marks in it), or none.
  std::optional<Transaction> TakeSnapshot();
  // Waits for the check of the snapshot's database file: fine when it found nothing (or none
  // ran), else what the user is told of it.
  Status SnapshotChecked();
  // The same, and the user told of a finding once; false when there was one.
  bool SnapshotSound();

  // --- Caches (store.cpp, cursors.cpp) ------------------------------------------------------
  // Drops the cached rows (VAT rates, a document's positions): called whenever a transaction
  // begins or ends, so that no row outlives the transaction it was read in.
  void ForgetRows();
  // The same, and the tables' current documents.
  void ForgetCaches();
  // Contents changed under open cursors (import, sample): they end.
  void DropCursors();
  // The documents whose positions came from a read-ahead, since the store was made.
  std::uint64_t RowsServedAhead() const { return aheadServed_; }

  // --- Cursors and the VAT summary (cursors.cpp) ---------------------------------------------
  int OpenCursor(HostCursor* cursor, HostTable* table, int kind, const void* key);
  int CursorNext(HostCursor* cursor);
  void ReleaseCursor(HostCursor* cursor);
  // Fills `summary` for the current document of a header table; false when the table holds
  // no document. A summary that cannot be read is a ReadFault.
  bool VatSummaryOf(TableObject& table, VatSummary& summary);
  // The documents of every kind in both document tables (what the walks of a run that takes
  // every kind step through); a count that cannot be read is a ReadFault.
  std::int64_t CountDocuments();

  // --- Marks (marks.cpp) --------------------------------------------------------------------
  // Moves the pending batch into the batch's temporary table.
  Status FlushMarks(MarkBatch& batch);
  Status MoveMarks(MarkBatch& batch);  // FlushMarks's work
  // Marks every document of the batch as exported in one transaction (the snapshot's, when one
  // is open); the number marked.
  Result<int> CommitMarks(MarkBatch& batch);
  void DropMarks(MarkBatch& batch);

 private:
  // Cursors (cursors.cpp).
  CursorState* StateOf(HostCursor* cursor);
  bool OpenDocuments(CursorState& state, TableObject& t, int kind);
  bool OpenPositions(CursorState& state, TableObject& t, const void* key);
  // Inside an export's snapshot, the documents of a walk just opened (and their positions) are
  // read ahead on a thread of their own.
  void StartReadAhead(CursorState& walk, const TableObject& t);
  // The walk's next document from the read-ahead into `t`, its positions into the positions
  // cache: 1, or 0 at the walk's end; -1 when the walk must read it itself (the read-ahead is
  // then ended).
  int NextAhead(CursorState& state, TableObject& t);
  // What this connection changed in the database's own tables (its marks' temporary tables
  // apart): while it stands still, a second connection reads what this one reads.
  std::int64_t OwnChanges() const { return db_.TotalChanges() - tempChanges_; }
  int NextCached(CursorState& state, TableObject& t);
  bool SnapshotHeld() const;
  bool PositionsCurrent() const;
  void KeepRow(CursorState& state, const TableObject& t, sqlite3_stmt* stmt);
  void PublishRows(CursorState& state);
  bool VatSummaryFromPositions(const TableObject& table, VatSummary& summary) const;
  Status LoadRates();
  std::string DefaultDbPath() const;
  // The user's words for what the quick check found.
  Status Verdict(const Status& checked) const;
  // Stops a check still running and forgets its verdict.
  void EndCheck();

  Host& host_;
  Database db_;
  std::array<StatementPool*, static_cast<std::size_t>(Hot::kCount)> hot_{};
  bool openTold_ = false;  // the failure to open the database was told

  std::array<std::unique_ptr<TableObject>, 8> tables_;
  std::int32_t contractorKey_ = 0;
  char fieldText_[256] = {};

  // Cache of the VAT rates (percent ×10^4; no value for codes without a percentage).
  bool ratesLoaded_ = false;
  RateMap rates_;
  // The payment forms' texts read in the export's snapshot (a handful of codes).
  std::unordered_map<int, std::string> formTexts_;
  std::int64_t formTextsChanges_ = 0;  // OwnChanges when they were read

  std::vector<CursorState*> cursors_;  // open cursors: a few at a time
  std::uint64_t cursorSerial_ = 0;
  // Counts every step, opening and end of a documents cursor (and every drop of the cursors):
  // while it stands still, the walk that holds the read snapshot stays on one document.
  std::uint64_t snapshotEpoch_ = 1;
  PositionsCache positions_;

  std::unique_ptr<WriteLock> workLock_;
  int workDepth_ = 0;
  std::optional<Transaction> snapshot_;
  // The check of the snapshot's file while it runs, then its verdict; told once.
  std::unique_ptr<QuickCheck> check_;
  Status checkVerdict_;
  bool checkTold_ = false;
  ContractorCache contractors_;
  std::uint64_t markTables_ = 0;  // names the marking objects' temporary tables
  std::int64_t tempChanges_ = 0;  // the rows the marks wrote into their temporary tables
  // The read-ahead of the walk whose cursor has serial aheadSerial_, started when OwnChanges
  // was aheadChanges_.
  std::unique_ptr<ReadAhead> readAhead_;
  std::uint64_t aheadSerial_ = 0;
  std::int64_t aheadChanges_ = 0;
  std::uint64_t aheadServed_ = 0;
};

// Writes the database in one transaction: kReplace empties it first (import, sample), kAppend
// adds to what is there (the KSeF import) in a savepoint, as one part of the transaction the
// caller holds open (or as a transaction of its own when none is). Holds the work lock while it
// lives. Rows come in the order given; nothing is visible until Commit (for kAppend: nothing of
// it is kept unless the caller's transaction commits too); the destructor rolls back otherwise.
// Reads through the store's statements in between see the transaction's own writes. The
// first failure is kept (status()); every later row is passed over.
class Writer {
 public:
  enum class Mode { kReplace, kAppend };
  explicit Writer(Store::Impl& impl, Mode mode = Mode::kReplace);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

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
  Status Commit();

 private:
  bool Begin(Mode mode);
  void PrepareInserts(Mode mode);
  void InsertRow(Statement& stmt, int firstParam, const RecordDef& def, const Row& row);
  void Run(Statement& stmt, std::string_view what);
  Statement Prepare(const std::string& sql);

  Store::Impl& impl_;
  Database* db_ = nullptr;
  bool locked_ = false;  // holds the database's work lock
  std::optional<Transaction> transaction_;
  Status status_;
  std::int64_t nextDoc_[2] = {1, 1};
  Statement firm_, rate_, form_, contractor_, goods_;
  Statement document_[2], position_[2], summary_[2];
};

}  // namespace host::store
