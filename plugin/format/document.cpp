// The Dokument block of sales invoices and sales corrections: the per-document area, the head,
// and the hand-over to the positions, JPK_V7, decree, register and settlement writers.
#include <cstdio>
#include <cstring>

#include "abi/codepage.h"
#include "exporter.h"
#include "format/address.h"
#include "format/fields.h"
#include "format/numbers.h"

namespace plugin {
namespace {

// Field number that HostFieldText is given along with the record's payment form.
constexpr int kPaymentFormField = 151;
// kindFlags bit of an advance invoice. With it, SetTypeTexts takes the advance type code, series
// and description.
constexpr std::uint16_t kAdvanceInvoice = 0x1000;
// Checked only together with kAdvanceInvoice. When set, the description stays "Faktura
// zaliczkowa"; when clear, it gains " końcowa".
constexpr std::uint16_t kPartialAdvance = 0x0200;
// stateFlags bit written as anulowany =1.
constexpr std::uint32_t kCancelled = 0x0020;
// Either of these two stateFlags bits sets both MPP and mppFlags to 1.
constexpr std::uint32_t kSplitPayment = 0x0100 | 0x0200;
// Positions of the kinds in the run's walk (exporter.h).
constexpr int kPositionReceipts = 1;
// Export invoices take register name 1 of the options; all other invoice kinds take register name
// 0.
constexpr int kPositionExport = 2;
// Export corrections take register name 3; the other correction kinds take register name 2.
constexpr int kCorrectionPositionExport = 1;

// Lines shared by both heads up to "opis =" (which the correction fills, the invoice leaves
// empty), then the contractor twice.
#define VOSTRA_DOKUMENT_OPENING(OPIS) \
  "Dokument{\n"                       \
  "\t\tanulowany =%d\n"               \
  "\t\trodzaj_dok =%s\n"              \
  "\t\tod_brutto=%d\n"                \
  "\t\tmetoda_VAT =0\n"               \
  "\t\tdozaplaty =%.12f\n"            \
  "\t\twdozaplaty =%.12f\n"           \
  "\t\tRozrachunek{\n"                \
  "\t\t\t\tkwota =%.12f\n"            \
  "\t\t\t\twkwota =%.12f\n"           \
  "\t\t\t\twaluta =%s\n"              \
  "\t\t\t\tkurs =%.12f\n"             \
  "\t\t}\n"                           \
  "\t\tNotatka_Dl{\n"                 \
  "\t\t\t\topis =\n"                  \
  "\t\t}\n"                           \
  "\t\tkodKH =%s\n"                   \
  "\t\tkodOdKH =%s\n"                 \
  "\t\tznaczniki =0\n"                \
  "\t\tinfo =N\n"                     \
  "\t\tkod =%s/%s\n"                  \
  "\t\tdata =%s\n"                    \
  "\t\tdatasp =%s\n"                  \
  "\t\tnazwa =%s\n"                   \
  "\t\topis =" OPIS                   \
  "\n"                                \
  "\t\tkhid =%d\n"                    \
  "\t\tkhkod =%s\n"                   \
  "\t\tkhnazwa =%s\n"                 \
  "\t\tkhadres =%s\n"                 \
  "\t\tkhdom =%s\n"                   \
  "\t\tkhlokal =%s\n"                 \
  "\t\tkhmiasto =%s\n"                \
  "\t\tkhkodpocz =%s\n"               \
  "\t\tkhnip =%s\n"                   \
  "\t\todid =%d\n"                    \
  "\t\todkod =%s\n"                   \
  "\t\todnazwa =%s\n"                 \
  "\t\todadres =%s\n"                 \
  "\t\toddom =%s\n"                   \
  "\t\todlokal =%s\n"                 \
  "\t\todmiasto =%s\n"                \
  "\t\todkodpocz =%s\n"

// The invoice head leaves the opening's opis empty. Its own lines come in an order different from
// the correction head's, so WriteInvoiceDokument's argument list follows this template exactly. A
// placeholder added or moved here needs its argument moved there too.
constexpr const char* kInvoiceHead =
    VOSTRA_DOKUMENT_OPENING("")
    "\t\tok =1\n"
    "\t\tpuste =0\n"
    "\t\twplaty =%.12f\n"
    "\t\todebrane =%s\n"
    "\t\ttyp_dk =%s\n"
    "\t\twaluta =%s\n"
    "\t\tkurs =%.12f\n"
    "\t\trejestr_vat =%s\n"
    "\t\tnazwa_rejestru_vat =%s\n"
    "\t\ttyp_rejestru_vat =1\n"
    "\t\tkhKrajKod =%s\n"
    "\t\tkhKrajNazwa =%s\n"
    "\t\tgrupacen =3\n"
    "\t\tod_brutto =0\n"
    "\t\tflag =0\n"
    "\t\tseria =%s\n"
    "\t\trejestr_platnosci =%s\n"
    "\t\tforma_platnosci =%s\n"
    "\t\tkursDoch =%.12f\n"
    "\t\tNazwaKatalogu =\\@Dokumenty\n"
    "\t\tNazwaRodzaju =Dokumenty \n"
    "\t\tMPP =%d\n"
    "\t\tmppFlags =%d\n"
    "\t\tFK nazwa =%s\n"
    "\t\topis FK =%s\n";

// The correction head fills opis with the correction text and orders its later lines differently
// from the invoice head. WriteCorrectionDokument's argument list follows this order one for one.
constexpr const char* kCorrectionHead =
    VOSTRA_DOKUMENT_OPENING("%s")
    "\t\tkhKrajKod =%s\n"
    "\t\tkhKrajNazwa =%s\n"
    "\t\tgrupacen =3\n"
    "\t\tod_brutto =0\n"
    "\t\tflag =0\n"
    "\t\twplaty =%.12f\n"
    "\t\ttyp_dk =%s\n"
    "\t\tseria =%s\n"
    "\t\trejestr_platnosci =%s\n"
    "\t\tforma_platnosci =%s\n"
    "\t\todebrane =%s\n"
    "\t\trejestr_vat =%s\n"
    "\t\tnazwa_rejestru_vat =%s\n"
    "\t\ttyp_rejestru_vat =1\n"
    "\t\twaluta =%s\n"
    "\t\tkurs =%.12f\n"
    "\t\tkursDoch =%.12f\n"
    "\t\tNazwaKatalogu =\\@Dokumenty\n"
    "\t\tNazwaRodzaju =Dokumenty \n"
    "\t\tMPP =%d\n"
    "\t\tmppFlags =%d\n"
    "\t\tFK nazwa =%s\n"
    "\t\topis FK =%s\n";

#undef VOSTRA_DOKUMENT_OPENING

// What both heads take from their record in the same way.
struct HeadTexts {
  char contractorName[kTextSize];
  AddressParts address;
  // The payment form's text, followed by " <days> dni" when the record has payment days.
  char payment[kTextSize];
  // "BANK" when the record has payment days, "KASA" when it has none.
  char paymentRegister[kTextSize];
  char countryCode[kTextSize];
  // The country code, or "PL" when the record has none. khKrajKod gets this value, while
  // khKrajNazwa gets the raw, possibly empty, code.
  char countryShown[kTextSize];
  char issueDate[kTextSize];
  // Left for the writer to fill: an invoice uses its sale date, a correction its sale date or else
  // its issue date.
  char saleDate[kTextSize];
  char currency[kTextSize];
  char receivedBy[kTextSize];
  char nip[kTextSize];
  char contractorCode[kTextSize];
  // Filled by SetTypeTexts and written as "opis FK".
  char description[kTextSize];
};

// Serves both record types because it reads only the fields that TsprRecord and TsprKorRecord
// share by name.
template <class Record>
void PrepareHead(const Record& r, HeadTexts* t) {
  CopyField(t->contractorName, r.contractorName);
  HostNormalizeText(t->contractorName);
  char address[kTextSize];
  CopyField(address, r.contractorAddress);
  SplitAddress(address, &t->address);

  const int days = r.paymentDays.get();
  if (days != 0) {
    // Called without a buffer, the answer is a text pointer; a null answer becomes an empty form.
    // Example: form text F with 14 days gives "F 14 dni".
    const char* form = HostFieldText(nullptr, 0, &r.paymentForm, kPaymentFormField);
    PiecedText(t->payment, sizeof t->payment)
        .Add(form ? form : "")
        .Add(" ")
        .AddDecimal(days)
        .Add(" dni");
  } else {
    // Emptied first, then the form text goes straight into payment, up to kTextMax characters.
    t->payment[0] = 0;
    HostFieldText(t->payment, kTextMax, &r.paymentForm, kPaymentFormField);
  }
  CopyText(t->paymentRegister, days != 0 ? "BANK" : "KASA");

  CopyField(t->countryCode, r.countryCode);
  CopyText(t->countryShown, t->countryCode[0] ? t->countryCode : "PL");
  FormatHostDate(t->issueDate, sizeof t->issueDate, &r.issueDate);
  CopyField(t->currency, r.currency);
  CopyField(t->receivedBy, r.receivedBy);
  CopyField(t->nip, r.contractorNip);
  CopyField(t->contractorCode, r.contractorCode);
}

// Type code and series of a document, and those of its advance-invoice form.
struct TypeCodes {
  const char* code;
  const char* series;
  const char* advanceCode;
  const char* advanceSeries;
};

// The texts that name the document's type; an advance invoice takes its own code, series and
// description, final or not.
void SetTypeTexts(DocumentArea& d, HeadTexts& t, std::uint16_t kindFlags, const TypeCodes& codes,
                  const char* description) {
  // The register name, document name and kind text are the same for every sales document. Only the
  // type code, series and description depend on the kind.
  CopyText(d.docRegisterName, "Sprzedaż VAT"_mz);
  CopyText(d.docName, "Faktura");
  CopyText(d.docKindText, "sprzedaży"_mz);
  // An advance invoice swaps FVS/sFVS for ZVS/sZVS, or FKS/sFKS for ZKS/sZKS for a correction. It
  // also replaces the description passed in.
  const bool advance = (kindFlags & kAdvanceInvoice) != 0;
  CopyText(d.docTypeCode, advance ? codes.advanceCode : codes.code);
  CopyText(d.docSeries, advance ? codes.advanceSeries : codes.series);
  // kindFlags 0x1000 gives "Faktura zaliczkowa końcowa", while 0x1200 gives "Faktura zaliczkowa".
  if (advance)
    std::snprintf(t.description, sizeof t.description, "Faktura zaliczkowa%s",
                  (kindFlags & kPartialAdvance) ? "" : " końcowa"_mz);
  else
    CopyText(t.description, description);
}

// What both writers take from their header record before the first host call that loads
// records (the positions walk, the contractor lookup of the decree).
struct DocumentFacts {
  std::int32_t documentId;
  std::int32_t contractorId;
  std::uint16_t calcFlags;
  std::uint16_t kindFlags;
  std::uint32_t stateFlags;
  // Amounts in ten-thousandths. The heads divide gross by 10000, while WriteDekret receives gross
  // and vat as they were read.
  double gross;
  double vat;
  std::int32_t procMarks;
  std::int32_t gtuMask;
};

template <class Record>
DocumentFacts ReadFacts(const Record& r) {
  // The brace list fills DocumentFacts in declaration order, so a field added to the struct must
  // go into this list at the same place.
  return DocumentFacts{r.documentId.get(), r.contractorId.get(), r.calcFlags.get(),
                       r.kindFlags.get(),  r.stateFlags.get(),   r.grossAmount.get(),
                       r.vatAmount.get(),  r.procMarks.get(),    r.gtuMask.get()};
}

// The end of a Dokument block, the same for invoices and corrections: the positions, the
// JPK_V7 line with the FK trailer (jpkType, and the corrected document for a correction), the
// decree, the register and settlement blocks dated by the sale date, and the closing brace.
void WriteDokumentTail(CZantoriaKHTowary& x, HostFile* file, const DocumentFacts& f, int jpkType,
                       const char* correctedNumber, const HostDate* correctedDate,
                       const HostDate& saleDate, const VatSummary* summary) {
  // The positions come first inside the block; the trailer, decree, register and settlement follow
  // in this fixed order. The closing brace is written last.
  x.WritePositions(file, f.documentId, f.calcFlags, 0);
  x.WriteJpkTrailer(file, f.stateFlags, f.procMarks, f.kindFlags, jpkType, correctedNumber,
                    correctedDate, f.gross);
  x.WriteDekret(file, f.documentId, f.contractorId, f.calcFlags, f.vat, f.gross);
  x.WriteRejestr(file, summary, &saleDate, f.gtuMask);
  x.WriteRozliczenie(file, &saleDate, f.gross);
  HostFilePrintf(file, "}\n");
}

// Register code i of the options (at most 20 characters) into the document's register.
void CopyRegister(char* out, const char (&rejestr)[21]) {
  // out is emptied first, so the result is a terminated text of at most 20 characters, taken from
  // a 21-byte register name.
  out[0] = 0;
  HostStrCopyN(out, rejestr, 20);
}

}  // namespace

void CZantoriaKHTowary::WriteInvoiceDokument(const TsprRecord* record, HostFile* file, int position,
                                             const VatSummary* summary) {
  DocumentArea& d = documentArea;
  // The whole per-document area is cleared, so no text left from the previous document can leak
  // into this one.
  std::memset(&d, 0, sizeof d);
  const TsprRecord& r = *record;
  const DocumentFacts f = ReadFacts(r);
  // Copied out of the record because later host calls may load other records into the same buffer.
  const HostDate saleDate = r.saleDate;

  HeadTexts t;
  PrepareHead(r, &t);
  CopyRegister(d.docRegister, optionsBlock.rejestr[position == kPositionExport ? 1 : 0]);
  SetTypeTexts(d, t, f.kindFlags, {"FVS", "sFVS", "ZVS", "sZVS"},
               "Faktura sprzedaży towaru/usługi"_mz);
  // Applied after SetTypeTexts, so PAR/sPAR win even for an advance invoice from the receipts
  // table.
  if (position == kPositionReceipts) {
    CopyText(d.docTypeCode, "PAR");
    CopyText(d.docSeries, "sPAR");
  }
  CopyText(d.docContractorCode, t.contractorCode);
  d.docContractorId = f.contractorId;
  FormatHostDate(d.docPositionDate, sizeof d.docPositionDate, &saleDate);
  CopyField(d.docNumber, r.number);
  FormatHostDate(t.saleDate, sizeof t.saleDate, &saleDate);
  // The currency rate is derived from the stored rate by przel_wal and written to kurs, the
  // Rozrachunek's kurs and kursDoch.
  const double rate = przel_wal(r.rate.get());
  // A stored 1234500 becomes 123.45 for both dozaplaty and wdozaplaty.
  const double toPay = r.toPay.get() / 10000.0;
  const int mpp = (f.stateFlags & kSplitPayment) ? 1 : 0;
  const AddressParts& a = t.address;

  // od_brutto is 1 when calcFlags bit 0 is clear. The Rozrachunek amounts are the gross value, and
  // kod is "<register>/<number>". The contractor's name and address are written twice, once for kh
  // and once for od.
  HostFilePrintf(file, kInvoiceHead, (f.stateFlags & kCancelled) ? 1 : 0, d.docKindText,
                 (f.calcFlags & 1) ? 0 : 1, toPay, toPay, f.gross / 10000.0, f.gross / 10000.0,
                 t.currency, rate, d.docContractorCode, t.contractorCode, d.docRegister,
                 d.docNumber, t.issueDate, t.saleDate, d.docName, d.docContractorId,
                 d.docContractorCode, t.contractorName, a.street, a.house, a.flat, a.city,
                 a.postalCode, t.nip, d.docContractorId, d.docContractorCode, t.contractorName,
                 a.street, a.house, a.flat, a.city, a.postalCode, r.paid.get() / 10000.0,
                 t.receivedBy, d.docTypeCode, t.currency, rate, d.docRegister, d.docRegisterName,
                 t.countryShown, t.countryCode, d.docSeries, t.paymentRegister, t.payment, rate,
                 mpp, mpp, d.docNumber, t.description);

  // For an invoice the JPK_V7 type is the kind's position itself, and no corrected document is
  // passed.
  WriteDokumentTail(*this, file, f, position, nullptr, nullptr, saleDate, summary);
}

void CZantoriaKHTowary::WriteCorrectionDokument(const TsprKorRecord* record, HostFile* file,
                                                int position, const VatSummary* summary) {
  DocumentArea& d = documentArea;
  std::memset(&d, 0, sizeof d);
  const TsprKorRecord& r = *record;
  const DocumentFacts f = ReadFacts(r);
  // A correction without its own sale date is dated by its issue date.
  const HostDate saleDate = r.saleDate.empty() ? r.issueDate : r.saleDate;
  // Copied, like the sale date, before any host call can load other records into the buffer.
  const HostDate correctedDate = r.correctedDate;
  char correctedNumber[kTextSize];
  CopyField(correctedNumber, r.correctedNumber);
  char correctionText[kTextSize];
  CopyField(correctionText, r.correctionText);

  HeadTexts t;
  PrepareHead(r, &t);
  // Export corrections (position 1) take register name 3; all other correction kinds take register
  // name 2.
  CopyRegister(d.docRegister, optionsBlock.rejestr[position == kCorrectionPositionExport ? 3 : 2]);
  SetTypeTexts(d, t, f.kindFlags, {"FKS", "sFKS", "ZKS", "sZKS"},
               "Korekta sprzedaży towaru/usługi"_mz);
  CopyText(d.docContractorCode, t.contractorCode);
  d.docContractorId = f.contractorId;
  // The position date of a correction is its issue date, where an invoice uses its sale date.
  FormatHostDate(d.docPositionDate, sizeof d.docPositionDate, &r.issueDate);
  CopyField(d.docNumber, r.number);
  FormatHostDate(t.saleDate, sizeof t.saleDate, &saleDate);
  const double rate = przel_wal(r.rate.get());
  const int mpp = (f.stateFlags & kSplitPayment) ? 1 : 0;
  // The JPK_V7 line knows corrections by types of their own: 809 is 2, 1838 is 5, 103 is 0.
  const int jpkType = position == 1 ? 2 : position == 2 ? 5 : 0;
  const AddressParts& a = t.address;

  // A correction writes 0 for dozaplaty, wdozaplaty and wplaty, and the gross value for the
  // Rozrachunek amounts. The receivedBy text moves down to odebrane, after the payment fields.
  HostFilePrintf(file, kCorrectionHead, (f.stateFlags & kCancelled) ? 1 : 0, d.docKindText,
                 (f.calcFlags & 1) ? 0 : 1, 0.0, 0.0, f.gross / 10000.0, f.gross / 10000.0,
                 t.currency, rate, d.docContractorCode, t.contractorCode, d.docRegister,
                 d.docNumber, t.issueDate, t.saleDate, d.docName, correctionText, d.docContractorId,
                 d.docContractorCode, t.contractorName, a.street, a.house, a.flat, a.city,
                 a.postalCode, t.nip, d.docContractorId, d.docContractorCode, t.contractorName,
                 a.street, a.house, a.flat, a.city, a.postalCode, t.countryShown, t.countryCode,
                 0.0, d.docTypeCode, d.docSeries, t.paymentRegister, t.payment, t.receivedBy,
                 d.docRegister, d.docRegisterName, t.currency, rate, rate, mpp, mpp, d.docNumber,
                 t.description);

  // The corrected document's number and date are passed so that the JPK_V7 trailer can name the
  // document being corrected.
  WriteDokumentTail(*this, file, f, jpkType, correctedNumber, &correctedDate, saleDate, summary);
}

}  // namespace plugin
