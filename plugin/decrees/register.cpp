// The VAT register lines (one Rejestr block per rate of the document's VAT summary) and the
// settlement block of a document.

#include "decrees/jpk.h"
#include "exporter.h"
#include "format/fields.h"
#include "format/numbers.h"

namespace plugin {
namespace {

// The register date fills both datarej and okres. The block is closed separately with kBlockEnd.
constexpr const char* kRejestrTemplate =
    "\t\tRejestr{\n"
    "\t\t\t\tSkrot =%s\n"
    "\t\t\t\tNazwa =%s\n"
    "\t\t\t\tRodzaj =1\n"
    "\t\t\t\tABC =1\n"
    "\t\t\t\tmetoda_VAT =0\n"
    "\t\t\t\tdatarej =%s\n"
    "\t\t\t\tokres =%s\n"
    "\t\t\t\tJPK_V7 =%s\n"
    "\t\t\t\tstawka =%s\n"
    "\t\t\t\tbrutto =%.2f\n"
    "\t\t\t\tnetto =%.2f\n"
    "\t\t\t\tvat =%.2f\n";

constexpr const char* kRozliczenieTemplate =
    "\t\tRozliczenie{\n"
    "\t\t\t\tdSymbol =%s/%s\n"
    "\t\t\t\tidDlaRozliczen =-1\n"
    "\t\t\t\tkwota =%.2f\n"
    "\t\t\t\ttermin =%s\n";

// Closes both Rejestr and Rozliczenie blocks.
constexpr const char* kBlockEnd = "\t\t}\n";

// Codes of the VAT rates without a percentage of their own.
constexpr int kCodeExempt = 5;
// Codes 8 and 9 are not subject to VAT and go to their own register.
bool IsNotSubject(int code) { return code == 8 || code == 9; }

}  // namespace

// Code 5 writes "-1", codes 8 and 9 write "-2", and any other code writes the host's rate with two
// decimals.
char* FormatStawka(int vatCode, char* out) {
  if (vatCode == kCodeExempt) return PutBounded(out, kTextSize, "-1", 2);
  if (IsNotSubject(vatCode)) return PutBounded(out, kTextSize, "-2", 2);
  return FormatFixed(out, kTextSize, HostVatRate(vatCode), 2);
}

void CZantoriaKHTowary::WriteRejestr(HostFile* file, const VatSummary* summary,
                                     const HostDate* registerDate, std::int32_t gtuMask) {
  if (summary == nullptr) return;
  for (int k = 0; k < kVatSummarySlots; ++k) {
    const int code = summary->code[k].get();
    // A code of 0 marks an unused slot of the summary.
    if (code == 0) continue;
    char gtu[kGtuListSize];
    // Every rate's line carries the same GTU list of the document.
    FormatGtuList(gtu, gtuMask);
    // Not-subject rates go under "rSNV"; other rates go under the document's register.
    const char* skrot = IsNotSubject(code) ? "rSNV" : documentArea.docRegister;
    char date[kTextSize];
    FormatHostDate(date, sizeof date, registerDate);
    char stawka[kTextSize];
    FormatStawka(code, stawka);
    // Gross, net and VAT are held in ten-thousandths, printed with two decimals.
    HostFilePrintf(file, kRejestrTemplate, skrot, documentArea.docRegisterName, date, date, gtu,
                   stawka, summary->gross[k].get() / 10000.0, summary->net[k].get() / 10000.0,
                   summary->vat[k].get() / 10000.0);
    HostFilePrintf(file, kBlockEnd);
  }
}

void CZantoriaKHTowary::WriteRozliczenie(HostFile* file, const HostDate* dueDate,
                                         double grossAmount) {
  char date[kTextSize];
  FormatHostDate(date, sizeof date, dueDate);
  // One settlement per document for the whole gross amount, due on dueDate.
  HostFilePrintf(file, kRozliczenieTemplate, documentArea.docRegister, documentArea.docNumber,
                 grossAmount / 10000.0, date);
  HostFilePrintf(file, kBlockEnd);
}

}  // namespace plugin
