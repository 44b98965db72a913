// Small helpers shared by the block writers: bounded copies of record texts and the scope trace
// with the structured-exception report of the guarded operations.
//
// Every record text is copied through CopyField, which never reads past the field's width and
// never writes more than 255 characters and the terminator into the caller's 256-byte buffer.
// ScopeTraceGuard leaves the host's scope trace on every way out, also when an exception passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host_records.h"
#include "frame/host_imports.h"
#include "platform/platform.h"

namespace plugin {

inline constexpr std::size_t kTextSize = 256;  // the module's usual text buffer
inline constexpr int kTextMax = 255;

// Copies a record text into out (at least min(N, 255) + 1 bytes) through the host; returns out.
template <std::size_t N>
char* CopyField(char* out, const TextField<N>& field) {
  constexpr int limit = N < static_cast<std::size_t>(kTextMax) ? static_cast<int>(N) : kTextMax;
  out[0] = 0;
  return HostStrCopyN(out, field.bytes, limit);
}

// Copies a text of the plug-in's own into a 256-byte buffer.
inline char* CopyText(char* out, const char* text) {
  out[0] = 0;
  return HostStrCopyN(out, text, kTextMax);
}

// The host's scope trace, named after the operation, for the lifetime of the object.
class ScopeTraceGuard {
 public:
  ScopeTraceGuard(const char* name, const void* firstArgument) {
    HostScopeEnter(&scope_, name, firstArgument);
  }
  ~ScopeTraceGuard() { HostScopeLeave(&scope_); }
  ScopeTraceGuard(const ScopeTraceGuard&) = delete;
  ScopeTraceGuard& operator=(const ScopeTraceGuard&) = delete;

 private:
  ScopeTrace scope_{};
};

// Hands a structured exception to the host's reporter under the operation's name and raises its
// code again, as a continuable exception without arguments.
[[noreturn]] void ReportAndRaise(const char* name, const platform::SE_Exception& exception,
                                 const void* firstArgument);

// Which rows of a positions walk reach the visitor: those the host's query test accepts, or
// every row the cursor yields.
enum class PositionRows { kMatching, kEvery };

// A positions cursor of the caller's stack, released with HostCursorFree on every way out.
class CursorGuard {
 public:
  CursorGuard() { cursor.openWord = 0; }
  ~CursorGuard() { HostCursorFree(&cursor); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

  // The walk over the rows of one document, the only one in the module: prepares the host's
  // positions query for the document under the positions kind, sets the positions table to
  // tableMode when it is not 0, opens the cursor and calls visit(const HostTable&) with the
  // row loaded into the table's record, then closes the cursor. Returns false, having visited
  // nothing, when the host refuses the query. The visitor may call the host (the row's texts
  // are to be copied out first) but must not move this cursor.
  template <class Visit>
  bool ForEachPosition(int positionsKind, std::int32_t documentId, Visit&& visit,
                       PositionRows rows = PositionRows::kMatching, int tableMode = 0) {
    HostTable* table = nullptr;
    HostQuery query{};
    HostQueryPrepare(positionsKind, &table, &query, documentId);
    if (HostQueryCheck(&query) != 0 || table == nullptr) return false;
    if (tableMode != 0) HostTableSetMode(table, tableMode);
    if (HostCursorOpen(&cursor, table, positionsKind, &query, 0, 0) != 0) {
      while (HostCursorNext(&cursor) == 1) {
        if (rows == PositionRows::kMatching && HostQueryMatches(table->record, table) == 0)
          continue;
        visit(static_cast<const HostTable&>(*table));
      }
    }
    HostCursorClose(&cursor);
    return true;
  }

  HostCursor cursor{};
};

// Positions kinds of invoices and of corrections.
inline bool IsInvoicePositionsKind(int kind) {
  return kind == kPositionsInvoiceReceipts || kind == kPositionsInvoiceExport ||
         kind == kPositionsInvoiceDomestic || kind == kPositionsInvoice1836;
}
inline bool IsCorrectionPositionsKind(int kind) {
  return kind == kPositionsCorrectionDomestic || kind == kPositionsCorrectionExport ||
         kind == kPositionsCorrection1838;
}

}  // namespace plugin
