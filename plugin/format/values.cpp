// Value helpers: host dates to ISO dates, stored exchange rates to rates, and a document's value
// in purchase prices.
#include <cstring>

#include "abi/codepage.h"
#include "exporter.h"
#include "format/fields.h"
#include "format/numbers.h"

namespace plugin {
namespace {

// Reads the decimal number at text: leading blanks skipped, digits up to the first non-digit,
// no digits give 0.
int ReadNumber(const char* text) {
  while (*text == ' ') ++text;
  int value = 0;
  while (*text >= '0' && *text <= '9' && value < 100000) value = value * 10 + (*text++ - '0');
  return value;
}

}  // namespace

[[noreturn]] void ReportAndRaise(const char* name, const platform::SE_Exception& exception,
                                 const void* firstArgument) {
  ExceptionReportFn** reporter = HostGetExceptionReporter();
  if (reporter != nullptr && *reporter != nullptr)
    (*reporter)(name, exception.code(), exception.info(), firstArgument);
  platform::RaiseException(exception.code(), 0, 0, nullptr);
}

char* FormatHostDate(char* out, std::size_t size, const HostDate* date) {
  if (size == 0) return out;
  out[0] = 0;
  // No date, or a date that is not set: an empty text rather than a made-up 0000-00-00.
  if (date == nullptr || date->empty()) return out;
  char digits[HostDate::kWidth + 1];
  date->copyTo(digits, sizeof digits);
  char rendered[64] = {};
  HostFormatDate(rendered, digits);
  rendered[sizeof rendered - 1] = 0;
  const std::size_t length = std::strlen(rendered);
  const int day = ReadNumber(rendered);
  const int month = length > 3 ? ReadNumber(rendered + 3) : 0;
  const int year = length > 6 ? ReadNumber(rendered + 6) : 0;
  return FormatIsoDate(out, size, year, month, day);
}

double CZantoriaKHTowary::przel_wal(double storedRate) {
  static constexpr const char* kName = "przel_wal";
  ScopeTraceGuard trace(kName, &storedRate);
  try {
    if (HostRoundToLong(storedRate, 1) == 0) storedRate = 10000.0;
    return storedRate / 10000.0;
  } catch (const platform::SE_Exception& exception) {
    ReportAndRaise(kName, exception, &storedRate);
  }
}

double CZantoriaKHTowary::DajWartoscDokumentuWCenachZakupu(std::int32_t documentId) {
  static constexpr const char* kName = "CZantoriaKHTowary::DajWartoscDokumentuWCenachZakupu";
  ScopeTraceGuard trace(kName, &documentId);
  try {
    double total = 0;
    CursorGuard guard;
    // Every row the cursor yields counts; the table is read in the host's purchase-price mode.
    constexpr int kPurchasePriceMode = 96;
    guard.ForEachPosition(
        kindHandle, documentId,
        [&](const HostTable& table) {
          int vatCode = 0;
          double value = 0;
          if (table.number == kTableTsprDok) {
            const auto* row = static_cast<const TsprDokRecord*>(table.record);
            vatCode = row->vatCode.get();
            value = row->purchaseValue.get();
          } else if (table.number == kTableTsprKorDok) {
            const auto* row = static_cast<const TsprKorDokRecord*>(table.record);
            vatCode = row->vatCode.get();
            value = HostRoundToLong(row->quantity.get() * row->purchasePrice.get() * 0.001, 100);
          } else {
            HostMessageBox("Blokada", "Ten format nie jest obsługiwany!"_mz, 1);
          }
          if (vatCode != 8 && vatCode != 9) total += value;
        },
        PositionRows::kEvery, kPurchasePriceMode);
    return total;
  } catch (const platform::SE_Exception& exception) {
    ReportAndRaise(kName, exception, &documentId);
  }
}

}  // namespace plugin
