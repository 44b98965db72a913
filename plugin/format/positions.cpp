// The positions walk: one goods block (mode 1) or one position block (mode 0) per row of a
// document, straight from the host's record buffer.
#include "exporter.h"
#include "format/fields.h"

namespace plugin {
namespace {

// The mode argument of WritePositions: 0 writes a "Pozycja dokumentu" block per row through
// WritePozycja, and 1 writes a goods block through WriteTowar.
constexpr int kModePositions = 0;
constexpr int kModeGoods = 1;

// The price fills cenabaza, cenabazapl and cena, the quantity fills ilosc and iloscdorozl, and the
// position date fills data and datarej; every other field is fixed text.
constexpr const char* kPozycjaTemplate =
    "\t\tPozycja dokumentu{\n"
    "\t\t\t\tkodTW =%s\n"
    "\t\t\t\tkodKH =%s\n"
    "\t\t\t\tkodMag =%d\n"
    "\t\t\t\tid =%d\n"
    "\t\t\t\tflag =\n"
    "\t\t\t\tsubtypi =0\n"
    "\t\t\t\ttypi =10\n"
    "\t\t\t\tsuper =\n"
    "\t\t\t\tlp =1\n"
    "\t\t\t\tidkh =%ld\n"
    "\t\t\t\tidtw =%ld\n"
    "\t\t\t\tkod =%s\n"
    "\t\t\t\tdata =%s\n"
    "\t\t\t\topis =%s\n"
    "\t\t\t\topisdod =\n"
    "\t\t\t\tilosc =%0.3f\n"
    "\t\t\t\tjm =%s\n"
    "\t\t\t\tcenabaza =%0.4f\n"
    "\t\t\t\twaluta =\n"
    "\t\t\t\tcenabazapl =%0.4f\n"
    "\t\t\t\tcena =%0.4f\n"
    "\t\t\t\twartnetto =%0.4f\n"
    "\t\t\t\twartvat =%0.4f\n"
    "\t\t\t\twarttowaru =0.000000000000\n"
    "\t\t\t\tidpozkoryg =0\n"
    "\t\t\t\twalcenybaz =\n"
    "\t\t\t\trejestrvati =1\n"
    "\t\t\t\tidlongname =0\n"
    "\t\t\t\tiloscjedn =0.000000000000\n"
    "\t\t\t\tiloscwp =1.000000000000\n"
    "\t\t\t\tidhandl =0\n"
    "\t\t\t\tiloscdorozl =%0.3f\n"
    "\t\t\t\trozlhandl =0.000000000000\n"
    "\t\t\t\tcenawal =0.000000000000\n"
    "\t\t\t\tschemat =\n"
    "\t\t\t\tdatarej =%s\n"
    "\t\t\t\tjmwp =%s\n"
    "\t\t\t\tkosztmarzy =0.000000000000\n"
    "\t\t\t\tzapas =\n"
    "\t\t\t\tsubtyp =0\n"
    "\t\t\t\tgrupacen =\n"
    "\t\t\t\trejestr_vat =%s\n"
    "\t\t\t\tnazwa_rejestru_vat =%s\n"
    "\t\t\t\ttyp_rejestru_vat =1\n"
    "\t\t\t\tSWW/KWiU =%s\n"
    "\t\t\t\ttyp_pozycji =0\n"
    "\t\t}\n";

// The texts of a row, copied out of the record before anything else is called.
struct RowTexts {
  // CopyField fills each buffer with at most 255 characters and a terminator.
  char name[kTextSize];
  char code[kTextSize];
  char unit[kTextSize];
  char classification[kTextSize];
};

// A template so that the same copy serves invoice and correction rows, whose records both carry
// these four text fields.
template <class Row>
void CopyRowTexts(const Row& row, RowTexts* texts) {
  CopyField(texts->name, row.name);
  CopyField(texts->code, row.code);
  CopyField(texts->unit, row.unit);
  CopyField(texts->classification, row.classification);
}

}  // namespace

void CZantoriaKHTowary::WritePositions(HostFile* file, std::int32_t documentId,
                                       std::uint16_t calcFlags, int mode) {
  // A zero document id returns before any query is prepared, so nothing is written.
  if (documentId == 0) return;
  if (mode != kModePositions && mode != kModeGoods) return;
  const bool invoice = IsInvoicePositionsKind(kindHandle);
  // The positions kind decides the record layout: invoice kinds are read as TsprDokRecord and
  // correction kinds as TsprKorDokRecord. Any other kind writes nothing.
  if (!invoice && !IsCorrectionPositionsKind(kindHandle)) return;
  // Bit 0 of calcFlags switches invoice rows to priceAlt and valueAlt, and correction rows to a
  // converted price and valueAlt.
  const bool netBased = (calcFlags & 1) != 0;

  // Only invoice rows advance this counter, so the first invoice row gets 1; correction rows
  // always pass 0.
  int rowNumber = 0;
  CursorGuard guard;
  // Only rows the host's query test accepts are visited. The result is ignored, so a refused query
  // simply writes nothing.
  guard.ForEachPosition(kindHandle, documentId, [&](const HostTable& table) {
    RowTexts texts;
    if (invoice) {
      const auto& row = *static_cast<const TsprDokRecord*>(table.record);
      CopyRowTexts(row, &texts);
      const double price = netBased ? row.priceAlt.get() : row.price.get();
      const double value = netBased ? row.valueAlt.get() : row.value.get();
      ++rowNumber;
      if (mode == kModePositions)
        WritePozycja(file, texts.name, texts.code, row.quantity.get(), price, value,
                     row.vatValue.get(), texts.unit, texts.classification, rowNumber,
                     row.warehouse.get());
      else
        WriteTowar(file, texts.name, texts.code, row.vatCode.get(), price, texts.unit,
                   texts.classification, rowNumber);
    } else {
      const auto& row = *static_cast<const TsprKorDokRecord*>(table.record);
      CopyRowTexts(row, &texts);
      // Mode 0 writes only rows of kind 1 and mode 1 only rows of kind 2; rows of other kinds are
      // skipped.
      const int rowKind = row.rowKind.get();
      if (mode == kModePositions && rowKind == 1) {
        // The net-based price comes from row.price, passed through HostVatConvert under the row's
        // VAT code and then through HostRound.
        const double price =
            netBased ? HostRound(HostVatConvert(2, row.vatCode.get(), row.price.get()), 100)
                     : row.price.get();
        const double value = netBased ? row.valueAlt.get() : row.value.get();
        WritePozycja(file, texts.name, texts.code, row.quantity.get(), price, value,
                     row.vatValue.get(), texts.unit, texts.classification, 0, row.warehouse.get());
      } else if (mode == kModeGoods && rowKind == 2) {
        WriteTowar(file, texts.name, texts.code, row.vatCode.get(), row.price.get(), texts.unit,
                   texts.classification, 0);
      }
    }
  });
}

void CZantoriaKHTowary::WritePozycja(HostFile* file, const char* name, const char* code,
                                     std::int32_t quantity, double price, double value,
                                     double vatValue, const char* unit, const char* classification,
                                     int row, int warehouse) {
  const DocumentArea& d = documentArea;
  // Correction rows pass row 0, so each of their blocks carries kRowIdBase itself as id and idtw.
  const int id = row + kRowIdBase;
  // The quantity is stored in thousandths and the amounts in ten-thousandths: a quantity of 2500
  // prints as 2.500, and a price of 123450 as 12.3450.
  const double shownQuantity = quantity / 1000.0;
  const double shownPrice = price / 10000.0;
  // An empty unit becomes "szt" in both jm and jmwp.
  const char* shownUnit = unit[0] ? unit : "szt";
  // kodTW falls back to the name when the code is empty, while kod always gets the code as it is,
  // even when empty.
  HostFilePrintf(file, kPozycjaTemplate, code[0] ? code : name, d.docContractorCode, warehouse, id,
                 static_cast<long>(d.docContractorId), static_cast<long>(id), code,
                 d.docPositionDate, name, shownQuantity, shownUnit, shownPrice, shownPrice,
                 shownPrice, value / 10000.0, vatValue / 10000.0, shownQuantity, d.docPositionDate,
                 shownUnit, d.docRegister, d.docRegisterName, classification);
}

}  // namespace plugin
