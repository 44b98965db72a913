// The host's table services as the plug-in calls them (abi/host_services.h): table objects,
// document and positions cursors, positions queries, the contractor lookup, the VAT summary,
// the marking object, payment-form texts and VAT rates. Each reaches the current host's store
// and calls the operation of its inside (store_impl.h) that does the work; without a current
// host it answers its failure value.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "store/store.h"
#include "store/store_impl.h"

namespace host::store {
namespace {

constexpr std::uint64_t kMarkerTag = 0x52454B52414D5356ull;  // marking object

// Layout of the host's part of a marker in the plug-in's storage.
struct MarkerSlot {
  std::uint64_t tag;
  MarkBatch* batch;
};
static_assert(sizeof(MarkerSlot) <= sizeof(HostMarker::storage));

Store::Impl* CurrentStore() {
  Host* h = Current();
  return h && h->store ? &h->store->impl() : nullptr;
}

MarkBatch* BatchOf(HostMarker* marker) {
  if (!marker) return nullptr;
  MarkerSlot slot;
  std::memcpy(&slot, marker->storage, sizeof slot);
  return slot.tag == kMarkerTag ? slot.batch : nullptr;
}

}  // namespace
}  // namespace host::store

using host::store::CurrentStore;
using host::store::TableObject;

extern "C" {

HostTable* HostGetTable(int tableNumber) {
  host::Host* h = host::Current();
  return h && h->store ? h->store->Table(tableNumber) : nullptr;
}

// The host's tables have one way of being read, so the mode a plug-in asks for changes nothing;
// the call only says whether the table is one of the host's.
int HostTableSetMode(HostTable* table, int /*mode*/) {
  auto* impl = CurrentStore();
  return impl && impl->TableFromObject(table) ? 0 : -1;
}

// The key of a kind's document walk: prefix, kind and suffix ("MMM811.UNR"). The cursor walks
// by the kind it is given; the key is kept for the host's diagnostics.
char* HostBuildKindKey(int kind, char* key, const char* a, const char* b, int /*c*/) {
  if (!key) return key;
  std::snprintf(key, 260, "%s%d%s", a ? a : "", kind, b ? b : "");
  return key;
}

int HostGetPositionsKind(int kind) { return host::store::PositionsKindOf(kind); }

int HostQueryPrepare(int kind, HostTable** table, HostQuery* query, std::int32_t documentId) {
  using namespace host::store;
  Store::Impl* impl = CurrentStore();
  int docKind = DocumentKindOfPositions(kind);
  int header = DocumentTableOfKind(docKind);
  TableObject* t =
      impl && header ? impl->TableByNumber(header == kTableTspr ? kTableTsprDok : kTableTsprKorDok)
                     : nullptr;
  if (table) *table = t ? &t->head : nullptr;
  if (!query) return -1;
  QuerySlot slot{kQueryTag, kind, documentId, t && documentId != 0 ? 1 : 0};
  std::memset(query->host, 0, sizeof query->host);
  std::memcpy(query->host, &slot, sizeof slot);
  return slot.valid ? 0 : -1;
}

int HostQueryCheck(const HostQuery* query) {
  const auto* slot = host::store::QueryOf(query);
  return slot && slot->valid ? 0 : 1;
}

int HostCursorOpen(HostCursor* cursor, HostTable* table, int kind, const void* key, int, int) {
  auto* impl = CurrentStore();
  return impl ? impl->OpenCursor(cursor, table, kind, key) : 0;
}

int HostCursorNext(HostCursor* cursor) {
  auto* impl = CurrentStore();
  return impl ? impl->CursorNext(cursor) : 0;
}

int HostQueryMatches(const void* record, HostTable* table) {
  auto* impl = CurrentStore();
  TableObject* t = impl ? impl->TableFromObject(table) : nullptr;
  // The positions cursor yields the rows of its document only: a loaded row matches.
  return t && t->rowLoaded && record == t->buffer.data() ? 1 : 0;
}

void HostCursorClose(HostCursor* cursor) {
  if (auto* impl = CurrentStore()) impl->ReleaseCursor(cursor);
}

void HostCursorFree(HostCursor* cursor) {
  if (auto* impl = CurrentStore()) impl->ReleaseCursor(cursor);
}

std::int32_t* HostContractorKey() {
  auto* impl = CurrentStore();
  static std::int32_t detached = 0;
  return impl ? impl->ContractorKey() : &detached;
}

int HostFindContractor(int /*mode*/) {
  auto* impl = CurrentStore();
  return impl ? impl->FindContractor() : 0;
}

int HostGetVatSummary(int kind, VatSummary* summary, void* second, int /*flags*/) {
  using namespace host::store;
  Store::Impl* impl = CurrentStore();
  int header = DocumentTableOfKind(kind);
  TableObject* t = impl && header ? impl->TableByNumber(header) : nullptr;
  VatSummary filled;
  std::memset(&filled, 0, sizeof filled);
  bool ok = t && impl->VatSummaryOf(*t, filled);
  if (summary) std::memcpy(summary, &filled, sizeof filled);
  if (second) std::memcpy(second, &filled, sizeof filled);
  return ok ? 1 : 0;
}

void HostMarkerInit(HostMarker* marker) {
  using namespace host::store;
  if (!marker) return;
  MarkerSlot slot{kMarkerTag, new MarkBatch};
  std::memset(marker->storage, 0, sizeof marker->storage);
  std::memcpy(marker->storage, &slot, sizeof slot);
}

int HostMarkerAdd(HostMarker* marker, int kind, std::int32_t documentId) {
  using namespace host::store;
  MarkBatch* batch = BatchOf(marker);
  if (!batch || documentId == 0 || !DocumentTableOfKind(kind)) return 0;
  batch->pending.emplace_back(kind, documentId);
  if (batch->pending.size() >= MarkBatch::kSize) {
    Store::Impl* impl = CurrentStore();
    if (!impl || !impl->FlushMarks(*batch).ok()) return 0;
  }
  return 1;
}

// Marks every added document as exported (bit 2 of exportFlags) in one transaction.
// Returns the number of documents marked, or -1 when nothing could be stored.
int HostMarkerCommit(HostMarker* marker) {
  using namespace host::store;
  MarkBatch* batch = BatchOf(marker);
  Store::Impl* impl = CurrentStore();
  if (!batch || !impl) return -1;
  // The marks come after the file was published: a break leaves them undone, and the run says
  // so; the next run exports these documents again.
  if (host::Host* host = host::Current(); host && host->BreakLeaves("zaznaczenie dokumentów"))
    return -1;
  host::Result<int> marked = impl->CommitMarks(*batch);
  if (marked.ok()) return *marked;
  // The plug-in says that the marks failed; the database's reason is the host's to tell.
  impl->TellWriteFailure("znaczniki wyeksportowanych dokumentów", marked.failure());
  return -1;
}

void HostMarkerDestroy(HostMarker* marker) {
  using namespace host::store;
  MarkBatch* batch = BatchOf(marker);
  Store::Impl* impl = CurrentStore();
  if (batch && impl) impl->DropMarks(*batch);
  delete batch;
  if (marker) std::memset(marker->storage, 0, sizeof marker->storage);
}

// Field type 151: the payment form's text. Without a buffer the text is the host's own,
// valid until the next call.
const char* HostFieldText(char* buffer, int size, const void* value, int fieldType) {
  using namespace host::store;
  Store::Impl* impl = CurrentStore();
  static char detached[1] = {0};
  std::size_t room = 1;
  char* out = detached;
  if (buffer && size > 0) {
    out = buffer;
    room = static_cast<std::size_t>(size);
  } else if (impl) {
    out = impl->FieldTextBuffer(&room);
  }
  out[0] = 0;
  if (!impl || !value || fieldType != 151) return out;
  std::int16_t code;
  std::memcpy(&code, value, sizeof code);
  auto put = [&](const std::string& text) {
    std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
  };
  // An export asks for the same few forms again and again; in its snapshot they stay as read.
  if (const std::string* kept = impl->KeptFormText(code)) return put(*kept);
  auto what = [&] { return "forma płatności o kodzie " + std::to_string(code); };
  // A text that cannot be read is no empty one.
  host::Result<Statement> stmt = impl->Prepare("SELECT text FROM payment_form WHERE code = ?1");
  if (!stmt.ok()) impl->ReadFault(what(), stmt.failure());
  stmt->Bind(1, code);
  std::string mazovia;
  if (!stmt->Step()) {
    if (host::Status failed = stmt->status(); !failed.ok()) impl->ReadFault(what(), failed);
  } else if (host::Utf8ToMazovia(stmt->Text(0), mazovia)) {
    // As a record's texts: one line, and only what the export file can carry.
    for (char& c : mazovia)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (host::Status s = CheckExportableMazovia(mazovia); !s.ok())
      impl->ReadFault(what(), s.Prefixed("tekst: "));
  } else {
    mazovia.clear();
  }
  impl->KeepFormText(code, mazovia);
  return put(mazovia);
}

double HostVatRate(int vatCode) {
  auto* impl = CurrentStore();
  if (!impl) return 0.0;
  host::Result<std::optional<std::int64_t>> percent = impl->RatePercent(vatCode);
  // A rate that cannot be read is no rate of 0 %: the document would go out with wrong sums.
  if (!percent.ok())
    impl->ReadFault("tabela vat_rate, stawka VAT o kodzie " + std::to_string(vatCode),
                    percent.failure());
  if (!*percent) return 0.0;
  return static_cast<double>(**percent) / static_cast<double>(host::store::kMoneyScale);
}

double HostVatConvert(int kind, int vatCode, double value) {
  if (vatCode == 5 || vatCode == 8 || vatCode == 9) return value;
  double pct = HostVatRate(vatCode);
  if (kind == 2) return value * 100.0 / (100.0 + pct);
  if (kind == 1) return value * (100.0 + pct) / 100.0;
  return value;
}

}  // extern "C"
