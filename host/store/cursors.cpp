// The walks of the plug-in: document and positions cursors, the rows a complete positions walk
// keeps for the later walks of the same document, and the VAT summary of the current document.
//
// Cursor storage belongs to the plug-in; the host keeps a tag and a pointer to its own state
// there. State is checked against the store's live set, so a cursor that was never opened, or
// was closed already, is left alone.
#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/platform.h"
#include "store/read_ahead.h"
#include "store/store_impl.h"

namespace host::store {

// The state of one open cursor: a statement that steps through the rows in the database, so
// that a walk holds one row at a time whatever the number of documents.
struct CursorState {
  std::uint64_t serial = 0;  // tells a new cursor from an old one at a reused address
  Statement stmt;
  TableObject* table = nullptr;
  const RecordDef* def = nullptr;
  int kind = 0;
  bool documents = false;       // header table walk (else positions)
  std::int32_t documentId = 0;  // positions: the document whose rows these are
  int rowsRead = 0;             // the rows this walk has read, the current one included
  bool ahead = false;           // documents: served by the store's read-ahead, not by stmt

  // A positions walk served from the cached rows of its document, and the next row.
  std::shared_ptr<const std::vector<unsigned char>> cached;
  std::size_t nextCached = 0;
  // A positions walk that reads the database keeps what it reads for the later walks of the
  // same document, and hands it to the cache when it reaches the end.
  std::unique_ptr<PositionsCache> filling;
  std::shared_ptr<std::vector<unsigned char>> fillImages;
};

namespace {

constexpr std::uint64_t kCursorTag = 0x524F535255435356ull;  // host cursor state
constexpr std::int32_t kOpenWord = 1;

// Layout of the host's part of a cursor in the plug-in's storage.
struct CursorSlot {
  std::uint64_t tag;
  CursorState* state;
  std::uint64_t serial;
};
static_assert(sizeof(CursorSlot) <= sizeof(HostCursor::host));

// The record a cursor is on, for a message: "dokument \"FV 1/2024\" (rodzaj 811, id 17)".
std::string CurrentRecord(const CursorState& state, sqlite3_stmt* stmt) {
  const std::string table = "tabela " + std::string(state.def->table) + ", ";
  if (!state.documents)
    return table + "pozycja " + std::to_string(state.rowsRead) + " dokumentu o id " +
           std::to_string(state.documentId);
  auto column = [&](std::string_view name) { return 2 + FieldIndex(*state.def, name); };
  const unsigned char* number = sqlite3_column_text(stmt, column("number"));
  std::string text = number ? reinterpret_cast<const char*>(number) : "";
  if (text.size() > 40) text.resize(40);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return table + "dokument \"" + text + "\" (rodzaj " + std::to_string(state.kind) + ", id " +
         std::to_string(sqlite3_column_int64(stmt, column("documentId"))) + ")";
}

// Columns of the fields that a computed VAT summary sums, in a positions row (after the two
// leading columns of the positions query).
struct SummaryColumns {
  int vatCode, value, valueAlt, vatValue, rowKind;  // rowKind -1 for invoice rows
};
SummaryColumns SummaryColumnsOf(const RecordDef& def) {
  auto at = [&](std::string_view name) {
    const int i = FieldIndex(def, name);
    return i < 0 ? -1 : i + 2;
  };
  return {at("vatCode"), at("value"), at("valueAlt"), at("vatValue"), at("rowKind")};
}

// The calculation flags of the document in a header table's buffer.
unsigned CalcFlagsOf(const TableObject& t) {
  return t.head.number == kTableTspr
             ? reinterpret_cast<const TsprRecord*>(t.buffer.data())->calcFlags.get()
             : reinterpret_cast<const TsprKorRecord*>(t.buffer.data())->calcFlags.get();
}

}  // namespace

const QuerySlot* QueryOf(const void* query) {
  if (!query) return nullptr;
  static_assert(alignof(HostQuery) >= alignof(QuerySlot));
  const QuerySlot* slot = static_cast<const QuerySlot*>(query);
  return slot->tag == kQueryTag ? slot : nullptr;
}

// --- The live set -----------------------------------------------------------------------------

CursorState* Store::Impl::StateOf(HostCursor* cursor) {
  if (!cursor || cursor->openWord != kOpenWord) return nullptr;
  CursorSlot slot;
  std::memcpy(&slot, cursor->host, sizeof slot);
  if (slot.tag != kCursorTag ||
      std::find(cursors_.begin(), cursors_.end(), slot.state) == cursors_.end() ||
      slot.state->serial != slot.serial)
    return nullptr;
  return slot.state;
}

void Store::Impl::ReleaseCursor(HostCursor* cursor) {
  if (!cursor) return;
  if (CursorState* state = StateOf(cursor)) {
    std::erase(cursors_, state);
    if (state->documents) ++snapshotEpoch_;  // the walk's read snapshot may end here
    if (state->serial == aheadSerial_) readAhead_.reset();
    delete state;
  }
  std::memset(cursor->host, 0, sizeof cursor->host);
  cursor->openWord = 0;
}

void Store::Impl::DropCursors() {
  for (CursorState* c : cursors_) delete c;
  cursors_.clear();
  ++snapshotEpoch_;
  readAhead_.reset();
}

// A documents walk is under way: its statement holds the connection's read snapshot, so rows
// read now stay what the database holds until the walk moves (or this connection writes).
bool Store::Impl::SnapshotHeld() const {
  for (const CursorState* c : cursors_)
    if (c->documents && (c->ahead || (c->stmt && sqlite3_stmt_busy(c->stmt.get())))) return true;
  return false;
}

bool Store::Impl::PositionsCurrent() const {
  return positions_.valid && positions_.snapshot == snapshotEpoch_ && db_.open() &&
         db_.TotalChanges() == positions_.changes;
}

// --- Opening ----------------------------------------------------------------------------------

int Store::Impl::OpenCursor(HostCursor* cursor, HostTable* table, int kind, const void* key) {
  if (!cursor) return 0;
  ReleaseCursor(cursor);
  TableObject* t = TableFromObject(table);
  if (!t) return 0;
  auto state = std::make_unique<CursorState>();
  state->table = t;
  const int number = t->head.number;
  bool opened = false;
  if (number == kTableTspr || number == kTableTsprKor) {
    opened = OpenDocuments(*state, *t, kind);
  } else if (number == kTableTsprDok || number == kTableTsprKorDok) {
    opened = OpenPositions(*state, *t, key);
  }
  if (!opened) return 0;
  state->serial = ++cursorSerial_;
  CursorSlot slot{kCursorTag, state.get(), state->serial};
  std::memset(cursor->host, 0, sizeof cursor->host);
  std::memcpy(cursor->host, &slot, sizeof slot);
  cursor->openWord = kOpenWord;
  if (state->documents) StartReadAhead(*state, *t);
  cursors_.push_back(state.release());
  return 1;
}

void Store::Impl::StartReadAhead(CursorState& walk, const TableObject& t) {
  readAhead_.reset();
  if (!snapshot_ || !db_.InTransaction()) return;
  const RecordDef& rows =
      t.head.number == kTableTspr ? kInvoicePositionDef : kCorrectionPositionDef;
  const TableObject* positions = TableByNumber(rows.tableNumber);
  if (!positions) return;
  try {
    readAhead_ = std::make_unique<ReadAhead>(Path(), t.head.number, walk.kind, t.buffer.size(),
                                             positions->buffer.size());
  } catch (const std::system_error&) {
    return;  // the walk reads every document itself
  }
  aheadSerial_ = walk.serial;
  aheadChanges_ = OwnChanges();
  walk.ahead = true;
}

int Store::Impl::NextAhead(CursorState& state, TableObject& t) {
  ReadAhead::Next next = ReadAhead::Next::kNone;
  ReadAhead::Document document;
  std::shared_ptr<std::vector<unsigned char>> images;
  // What this connection wrote, the other one does not see.
  if (readAhead_ && state.serial == aheadSerial_ && snapshot_ && OwnChanges() == aheadChanges_) {
    // The images the cache holds are reused when no cursor shares them any more.
    if (positions_.images && positions_.images.use_count() == 1)
      images = std::const_pointer_cast<std::vector<unsigned char>>(positions_.images);
    else
      images = std::make_shared<std::vector<unsigned char>>();
    positions_.valid = false;
    positions_.images.reset();
    next = readAhead_->Take(state.rowsRead, t.buffer.data(), &document, positions_, *images);
  }
  if (next != ReadAhead::Next::kDocument) {
    state.ahead = false;
    if (state.serial == aheadSerial_) readAhead_.reset();  // another walk's goes on
    return next == ReadAhead::Next::kEnd ? 0 : -1;
  }
  ++host_.walk.done;
  t.currentRow = document.row;
  t.currentHasSummary = document.hasSummary;
  t.currentKind = state.kind;
  t.currentCalcFlags = CalcFlagsOf(t);
  if (document.rowsKept) {
    positions_.positionsKind = PositionsKindOf(state.kind);
    positions_.images = std::move(images);
    positions_.snapshot = snapshotEpoch_;
    positions_.changes = db_.TotalChanges();
    positions_.valid = true;
    ++aheadServed_;
  }
  return 1;
}

bool Store::Impl::OpenDocuments(CursorState& state, TableObject& t, int kind) {
  const int number = t.head.number;
  if (DocumentTableOfKind(kind) != number) return false;
  state.documents = true;
  state.def = number == kTableTspr ? &kInvoiceDef : &kCorrectionDef;
  state.kind = kind;
  Result<Statement> stmt = Prepare(number == kTableTspr ? Hot::kInvoiceWalk : Hot::kCorrectionWalk);
  if (!stmt.ok()) ReadFault("dokumenty rodzaju " + std::to_string(kind), stmt.failure());
  state.stmt = std::move(*stmt);
  state.stmt.Bind(1, kind);
  ++snapshotEpoch_;
  if (host_.walk.total < 0) host_.walk.total = CountDocuments();
  return true;
}

std::int64_t Store::Impl::CountDocuments() {
  Result<Statement> stmt =
      Prepare("SELECT (SELECT count(*) FROM " + std::string(kInvoiceDef.table) +
              ") + (SELECT count(*) FROM " + std::string(kCorrectionDef.table) + ")");
  // Only the progress needs the count, but a read that failed may have ended the snapshot's
  // transaction with it: the walk does not go on as if nothing happened.
  const std::string what = "liczba dokumentów";
  if (!stmt.ok()) ReadFault(what, stmt.failure());
  if (!stmt->Step())
    ReadFault(what, stmt->status().ok() ? Status::Corrupt("brak wyniku") : stmt->status());
  return stmt->Int(0);
}

bool Store::Impl::OpenPositions(CursorState& state, TableObject& t, const void* key) {
  const QuerySlot* q = QueryOf(key);
  if (!q || !q->valid) return false;
  const int docKind = DocumentKindOfPositions(q->positionsKind);
  const int header = DocumentTableOfKind(docKind);
  const bool invoice = header == kTableTspr;
  state.def = invoice ? &kInvoicePositionDef : &kCorrectionPositionDef;
  if (state.def->tableNumber != t.head.number) return false;
  state.kind = q->positionsKind;
  state.documentId = q->documentId;
  if (PositionsCurrent() && positions_.positionsKind == q->positionsKind &&
      positions_.documentId == q->documentId && positions_.recordSize == t.buffer.size()) {
    state.cached = positions_.images;
    return true;
  }
  Result<Statement> stmt = Prepare(invoice ? Hot::kInvoicePositions : Hot::kCorrectionPositions);
  if (!stmt.ok())
    ReadFault("pozycje dokumentu o id " + std::to_string(q->documentId), stmt.failure());
  state.stmt = std::move(*stmt);
  state.stmt.Bind(1, q->documentId).Bind(2, docKind);
  if (!SnapshotHeld()) return true;
  state.filling = std::make_unique<PositionsCache>();
  PositionsCache& fill = *state.filling;
  fill.positionsKind = q->positionsKind;
  fill.documentId = q->documentId;
  fill.headerTable = header;
  fill.snapshot = snapshotEpoch_;
  fill.changes = db_.TotalChanges();
  fill.summaryExact = true;
  fill.recordSize = t.buffer.size();
  state.fillImages = std::make_shared<std::vector<unsigned char>>();
  // Room for the usual document, so that its rows are kept without growing the buffers.
  constexpr std::size_t kUsualRows = 8;
  state.fillImages->reserve(kUsualRows * fill.recordSize);
  fill.summaryRows.reserve(kUsualRows);
  return true;
}

// --- Stepping ---------------------------------------------------------------------------------

int Store::Impl::NextCached(CursorState& state, TableObject& t) {
  const std::vector<unsigned char>& rows = *state.cached;
  const std::size_t size = t.buffer.size();
  if ((state.nextCached + 1) * size > rows.size()) {
    state.nextCached = 0;  // a further step starts over, as a finished statement does
    t.rowLoaded = false;
    return 0;
  }
  std::memcpy(t.buffer.data(), rows.data() + state.nextCached * size, size);
  ++state.nextCached;
  t.rowLoaded = true;
  return 1;
}

int Store::Impl::CursorNext(HostCursor* cursor) {
  CursorState* state = StateOf(cursor);
  if (!state) return 0;
  TableObject& t = *state->table;
  if (state->cached) return NextCached(*state, t);
  sqlite3_stmt* stmt = state->stmt.get();
  if (state->documents) ++snapshotEpoch_;
  ++state->rowsRead;  // the row being read, for messages
  if (state->ahead) {
    if (const int served = NextAhead(*state, t); served >= 0) return served;
    // The statement reads on from the document that the read-ahead could not take.
    for (int row = 1; row < state->rowsRead; ++row) {
      if (state->stmt.Step()) continue;
      if (Status failed = state->stmt.status(); !failed.ok())
        ReadFault("dokumenty rodzaju " + std::to_string(state->kind), failed);
      return 0;
    }
  }
  if (!state->stmt.Step()) {
    Status failed = state->stmt.status();
    if (!failed.ok())
      ReadFault(state->documents ? "dokumenty rodzaju " + std::to_string(state->kind)
                                 : CurrentRecord(*state, stmt),
                failed);
    if (!state->documents) {
      t.rowLoaded = false;
      if (state->filling) PublishRows(*state);
    }
    return 0;
  }
  std::memset(t.buffer.data(), 0, t.buffer.size());
  if (Status s = Materialise(*state->def, stmt, 2, t.buffer.data()); !s.ok())
    ReadFault(CurrentRecord(*state, stmt), s);
  if (state->filling) KeepRow(*state, t, stmt);
  if (state->documents) {
    ++host_.walk.done;
    t.currentRow = sqlite3_column_int64(stmt, 0);
    t.currentHasSummary = sqlite3_column_int(stmt, 1) != 0;
    t.currentKind = state->kind;
    t.currentCalcFlags = CalcFlagsOf(t);
  } else {
    t.rowLoaded = true;
  }
  return 1;
}

// --- The rows a walk keeps --------------------------------------------------------------------

bool KeepPositionRow(const RecordDef& def, sqlite3_stmt* stmt, const unsigned char* record,
                     std::size_t size, PositionsCache& fill, std::vector<unsigned char>& images) {
  if (images.size() + size > PositionsCache::kMaxBytes) return false;
  images.insert(images.end(), record, record + size);
  fill.docRow = sqlite3_column_int64(stmt, 0);
  static const SummaryColumns kInvoice = SummaryColumnsOf(kInvoicePositionDef);
  static const SummaryColumns kCorrection = SummaryColumnsOf(kCorrectionPositionDef);
  const SummaryColumns& c = &def == &kCorrectionPositionDef ? kCorrection : kInvoice;
  auto integer = [&](int col) {
    return col < 0 || sqlite3_column_type(stmt, col) == SQLITE_INTEGER;
  };
  if (!integer(c.vatCode) || !integer(c.value) || !integer(c.valueAlt) || !integer(c.vatValue) ||
      !integer(c.rowKind))
    fill.summaryExact = false;
  auto value = [&](int col) { return col < 0 ? 0 : sqlite3_column_int64(stmt, col); };
  fill.summaryRows.push_back(
      {value(c.vatCode), value(c.value), value(c.valueAlt), value(c.vatValue), value(c.rowKind)});
  return true;
}

// Keeps the row just materialised in `t` for the cache entry being filled; gives the entry up
// when the document's rows outgrow the cache.
void Store::Impl::KeepRow(CursorState& state, const TableObject& t, sqlite3_stmt* stmt) {
  if (!KeepPositionRow(*state.def, stmt, t.buffer.data(), t.buffer.size(), *state.filling,
                       *state.fillImages)) {
    state.filling.reset();
    state.fillImages.reset();
  }
}

// The walk that filled an entry reached its end: later walks of its document are served from
// it, unless the snapshot moved or the connection wrote while it read.
void Store::Impl::PublishRows(CursorState& state) {
  std::unique_ptr<PositionsCache> fill = std::move(state.filling);
  std::shared_ptr<std::vector<unsigned char>> images = std::move(state.fillImages);
  if (!fill || fill->snapshot != snapshotEpoch_ || db_.TotalChanges() != fill->changes) return;
  fill->images = std::move(images);
  fill->valid = true;
  positions_ = std::move(*fill);
}

// --- The VAT summary --------------------------------------------------------------------------

bool Store::Impl::VatSummaryOf(TableObject& table, VatSummary& summary) {
  std::memset(&summary, 0, sizeof summary);
  if (table.currentRow == 0) return false;
  bool correction = table.head.number == kTableTsprKor;
  if (!table.currentHasSummary && VatSummaryFromPositions(table, summary)) return true;
  const Hot which = table.currentHasSummary
                        ? (correction ? Hot::kCorrectionStoredVat : Hot::kInvoiceStoredVat)
                        : (correction ? Hot::kCorrectionComputedVat : Hot::kInvoiceComputedVat);
  const std::int64_t id =
      correction ? reinterpret_cast<const TsprKorRecord*>(table.buffer.data())->documentId.get()
                 : reinterpret_cast<const TsprRecord*>(table.buffer.data())->documentId.get();
  auto what = [&] {
    return "tabela " + std::string(correction ? kCorrectionDef.table : kInvoiceDef.table) +
           (table.currentHasSummary ? "_vat" : "_position") + ", podsumowanie VAT dokumentu o id " +
           std::to_string(id);
  };
  // A summary that cannot be read is no empty one: the document would go out with wrong sums.
  Result<Statement> stmt = Prepare(which);
  if (!stmt.ok()) ReadFault(what(), stmt.failure());
  stmt->Bind(1, table.currentRow);
  if (!table.currentHasSummary) stmt->Bind(2, static_cast<std::int64_t>(table.currentCalcFlags));
  sqlite3_stmt* s = stmt->get();
  int slot = 0;
  // What another program stored (or what the positions sum to) must fit the summary's fields
  // as the positions' values fit theirs: integers, money exact in the doubles, a 16-bit code.
  static constexpr FieldDef kCode{"vatCode", FieldKind::kInt, 0, 2, true};
  static constexpr FieldDef kMoney[] = {{"net", FieldKind::kMoney, 0, 8, true},
                                        {"vat", FieldKind::kMoney, 0, 8, true},
                                        {"gross", FieldKind::kMoney, 0, 8, true}};
  auto checked = [&](const FieldDef& f, int col) {
    Status why =
        sqlite3_column_type(s, col) == SQLITE_INTEGER
            ? CheckRecordNumber(f, sqlite3_column_int64(s, col))
            : Status::Invalid("pole \"" + std::string(f.name) + "\": nie liczba całkowita");
    if (!why.ok()) ReadFault(what(), why);
    return sqlite3_column_int64(s, col);
  };
  while (stmt->Step()) {
    int k = table.currentHasSummary ? sqlite3_column_int(s, 4) : slot;
    if (k < 0 || k >= kVatSummarySlots) break;
    int code = static_cast<int>(checked(kCode, 0));
    std::int64_t net = checked(kMoney[0], 1);
    std::int64_t vat = checked(kMoney[1], 2);
    std::int64_t gross = table.currentHasSummary ? checked(kMoney[2], 3) : net + vat;
    if (!table.currentHasSummary && code == 0) continue;  // code 0 marks an unused slot
    summary.code[k].set(static_cast<std::int16_t>(code));
    summary.net[k].set(static_cast<double>(net));
    summary.vat[k].set(static_cast<double>(vat));
    summary.gross[k].set(static_cast<double>(gross));
    ++slot;
  }
  if (Status failed = stmt->status(); !failed.ok()) ReadFault(what(), failed);
  return true;
}

bool Store::Impl::VatSummaryFromPositions(const TableObject& table, VatSummary& summary) const {
  if (!PositionsCurrent() || !positions_.summaryExact ||
      positions_.headerTable != table.head.number || positions_.docRow != table.currentRow ||
      table.currentRow == 0)
    return false;
  const bool correction = table.head.number == kTableTsprKor;
  const bool alt = (table.currentCalcFlags & 1) != 0;
  // What the database's GROUP BY gives: one group per code in order of first appearance,
  // integer sums (an overflow is left to the database, which reports it).
  struct Group {
    std::int64_t code, net, vat;
  };
  std::vector<Group> groups;
  groups.reserve(positions_.summaryRows.size());
  for (const SummaryRow& r : positions_.summaryRows) {
    if (correction && r.rowKind != 1) continue;
    Group* g = nullptr;
    for (Group& candidate : groups)
      if (candidate.code == r.vatCode) g = &candidate;
    if (!g) g = &groups.emplace_back(Group{r.vatCode, 0, 0});
    if (__builtin_add_overflow(g->net, alt ? r.valueAlt : r.value, &g->net) ||
        __builtin_add_overflow(g->vat, r.vatValue, &g->vat))
      return false;
  }
  VatSummary filled;
  std::memset(&filled, 0, sizeof filled);
  int slot = 0;
  for (const Group& g : groups) {
    if (slot >= kVatSummarySlots) break;
    const int code = static_cast<int>(g.code);  // as sqlite3_column_int reads it
    if (code == 0) continue;                    // code 0 marks an unused slot
    std::int64_t gross;
    if (__builtin_add_overflow(g.net, g.vat, &gross)) return false;
    filled.code[slot].set(static_cast<std::int16_t>(code));
    filled.net[slot].set(static_cast<double>(g.net));
    filled.vat[slot].set(static_cast<double>(g.vat));
    filled.gross[slot].set(static_cast<double>(gross));
    ++slot;
  }
  std::memcpy(&summary, &filled, sizeof summary);
  return true;
}

}  // namespace host::store
