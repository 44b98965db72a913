// The decree of a document: the Zapis lines for the gross amount, the net values grouped by
// account, and the VAT amount, with the contractor code where an account asks for it.
#include <cstring>

#include "exporter.h"
#include "format/fields.h"
#include "format/numbers.h"

namespace plugin {
namespace {

// Layout of one Zapis block. The side is "WN" or "MA", the amount has two decimals, and NumerDok
// joins the document's register and number with "/".
constexpr const char* kZapisTemplate =
    "\t\tZapis{\n"
    "\t\t\t\tstrona =%s\n"
    "\t\t\t\tkwota =%.2f\n"
    "\t\t\t\tkonto =%s\n"
    "\t\t\t\tIdDlaRozliczen =%d\n"
    "\t\t\t\topis =%s\n"
    "\t\t\t\tNumerDok =%s/%s\n"
    "\t\t\t\tPozycja =0\n"
    "\t\t\t\tZapisRownolegly =0\n"
    "\t\t}\n";

// Longest goods name compared against the Netto row descriptions; longer names are cut to this
// many characters before the comparison.
constexpr int kGoodsNameMax = 120;
// These keep RowCopy's buffers the same size as the DekretRow fields, so CopyRow's copy of
// kOpisChars and kKontoChars bytes plus a terminator fills each buffer exactly.
static_assert(sizeof(DekretRow::opis) == kOpisChars + 1);
static_assert(sizeof(DekretRow::konto) == kKontoChars + 1);

// A template row with its texts terminated, whatever the dialog left in the fields.
struct RowCopy {
  int strona;
  char opis[kOpisChars + 1];
  char konto[kKontoChars + 1];
};

// Copies exactly kOpisChars and kKontoChars bytes and then writes a zero in the last byte. A field
// with no terminator therefore still reads as a string of at most that many characters.
RowCopy CopyRow(const DekretRow& row) {
  RowCopy copy;
  copy.strona = row.strona.get();
  std::memcpy(copy.opis, row.opis, kOpisChars);
  copy.opis[kOpisChars] = 0;
  std::memcpy(copy.konto, row.konto, kKontoChars);
  copy.konto[kKontoChars] = 0;
  return copy;
}

// One account of the Netto lines while positions are summed. An empty konto marks a free slot, and
// slots are taken in the order in which their accounts first appear.
struct NettoSlot {
  std::int32_t strona;
  double sum;
  char opis[kOpisChars + 1];
  char konto[kKontoChars + 1];
};

// Contractor code modes 0 to 6; NrKontrZantoria treats any other mode as 0.
constexpr int kContractorCodeModes = 7;

}  // namespace

// One Zapis line; takes the next IdDlaRozliczen of the document.
static void WriteZapis(CZantoriaKHTowary& x, HostFile* file, int strona, double amount,
                       const char* konto, const char* opis) {
  // A strona of 0 writes "WN" and any other value writes "MA". Amounts are held in
  // ten-thousandths, so 1234500 prints as 123.45.
  HostFilePrintf(file, kZapisTemplate, strona == 0 ? "WN" : "MA", amount / 10000.0, konto,
                 static_cast<int>(x.nextZapisId), opis, x.documentArea.docRegister,
                 x.documentArea.docNumber);
  // Each line written for a document takes the next id, so ids run 1, 2, 3… in the order the lines
  // are written.
  ++x.nextZapisId;
}

void CZantoriaKHTowary::WriteDekret(HostFile* file, std::int32_t documentId,
                                    std::int32_t contractorId, std::uint16_t calcFlags,
                                    double vatAmount, double grossAmount) {
  // Ids restart for each document. The Brutto line, if written, gets 1, then the Netto lines, then
  // the Vat line.
  nextZapisId = 1;
  // Brutto and Vat: a K anywhere in the account asks for the contractor code at its end.
  auto writeHeadLine = [&](const DekretRow& templateRow, double amount) {
    const RowCopy row = CopyRow(templateRow);
    char account[kKontoChars + kTextSize] = {};
    char code[kTextSize] = {};
    // The code is looked up only when the account holds a 'K'; otherwise it stays empty and the
    // account is used as it is. For example, "201-K" with code "123" becomes "201-K123".
    if (std::strchr(row.konto, 'K') != nullptr)
      NrKontrZantoria(contractorId, optionsBlock.contractorCodeMode.get(), code);
    PiecedText(account, sizeof account).Add(row.konto).Add(code);
    // A row whose account and code are both empty writes no line and takes no id.
    if (account[0] != 0) WriteZapis(*this, file, row.strona, amount, account, row.opis);
  };
  writeHeadLine(dekrSchema.brutto, grossAmount);
  WriteNettoZapisy(file, documentId, calcFlags);
  writeHeadLine(dekrSchema.vat, vatAmount);
}

void CZantoriaKHTowary::WriteNettoZapisy(HostFile* file, std::int32_t documentId,
                                         std::uint16_t calcFlags) {
  if (documentId == 0) return;
  // The positions' record type depends on the document kind, and bit 0 of calcFlags selects
  // valueAlt instead of value as the amount.
  const bool invoice = IsInvoicePositionsKind(kindHandle);
  const bool correction = IsCorrectionPositionsKind(kindHandle);
  const bool netBased = (calcFlags & 1) != 0;

  RowCopy rows[kNettoRows];
  for (int i = 0; i < kNettoRows; ++i) rows[i] = CopyRow(dekrSchema.netto[i]);
  // Zero-initialised, so every slot starts free.
  NettoSlot slots[kNettoRows] = {};

  CursorGuard guard;
  guard.ForEachPosition(kindHandle, documentId, [&](const HostTable& table) {
    const PositionCommon* position = nullptr;
    if (invoice) {
      const auto* row = static_cast<const TsprDokRecord*>(table.record);
      if (row->quantity.get() == 0) return;
      // Both record types are read through PositionCommon for the name and the two values. Invoice
      // positions with a quantity of 0 are skipped.
      position = reinterpret_cast<const PositionCommon*>(row);
    } else if (correction) {
      const auto* row = static_cast<const TsprKorDokRecord*>(table.record);
      // Only correction rows of rowKind 1 count.
      if (row->rowKind.get() != 1) return;
      position = reinterpret_cast<const PositionCommon*>(row);
    } else {
      // Any other kind of document adds no Netto lines.
      return;
    }
    char goodsName[kGoodsNameMax + 1] = {};
    HostStrCopyN(goodsName, position->name.bytes, kGoodsNameMax);
    const double amount = netBased ? position->valueAlt.get() : position->value.get();

    // The first row whose description equals the goods name takes the position. With no match the
    // position falls to row 0, the first Netto row.
    int chosen = 0;
    for (int i = 0; i < kNettoRows; ++i) {
      if (HostStrCompareN(rows[i].opis, goodsName, 0x7FFFFFFF) == 0) {
        chosen = i;
        break;
      }
    }
    const RowCopy& row = rows[chosen];
    // A position whose chosen row has no account adds nothing.
    if (row.konto[0] == 0) return;
    // The first free slot takes a new account, and a slot already holding the same account adds
    // the amount. For example, rows 0 and 3 with account "730" share one slot described by the row
    // that reached it first. Distinct accounts come only from the kNettoRows rows, so the slots
    // are always enough.
    for (NettoSlot& slot : slots) {
      if (slot.konto[0] == 0) {
        slot.strona = row.strona;
        slot.sum = amount;
        std::memcpy(slot.opis, row.opis, sizeof slot.opis);
        std::memcpy(slot.konto, row.konto, sizeof slot.konto);
        break;
      }
      if (std::strcmp(slot.konto, row.konto) == 0) {
        slot.sum += amount;
        break;
      }
    }
  });

  for (const NettoSlot& slot : slots) {
    if (slot.konto[0] == 0) continue;
    // Sums that cancel out (for example +500 and −500) write no line; the band is far below one
    // stored unit.
    if (slot.sum > -0.00001 && slot.sum < 0.00001) continue;
    WriteZapis(*this, file, slot.strona, slot.sum, slot.konto, slot.opis);
  }
}

char* CZantoriaKHTowary::NrKontrZantoria(std::int32_t contractorId, int mode, char* out) {
  static constexpr const char* kName = "CZantoriaKHTowary::NrKontrZantoria";
  ScopeTraceGuard trace(kName, &contractorId);
  try {
    if (mode < 0 || mode >= kContractorCodeModes) mode = 0;
    // The modes that read the contractor's record need the record of this contractor: a
    // document without one, or one the host does not find, gets no code rather than the code
    // of whichever contractor was loaded before.
    bool found = false;
    // The contractor record is looked up only for modes that read it and only for a real
    // contractor. The key is set first because the lookup reads it.
    if (mode != 0 && contractorId != 0) {
      *HostContractorKey() = contractorId;
      found = HostFindContractor(-1) != 0;
    }
    // Negative ids are shifted above 1000000, for example −5 becomes 1000005. This decimal id is
    // the result for mode 0.
    const long id = contractorId < 0 ? 1000000L - contractorId : contractorId;
    PiecedText(out, kTextSize).AddDecimal(id);
    const K4Record* k = recK4;
    // Modes 1 to 5 need the found record; without it the result is empty.
    if (mode != 0 && mode != 6 && !found) {
      out[0] = 0;
      return out;
    }
    // 1: code; 2: NIP; 3: account number as a decimal; 4: info3; 5: NIP with its dashes removed;
    // 6: always empty.
    switch (mode) {
      case 1:
        CopyField(out, k->code);
        break;
      case 2:
        CopyField(out, k->nip);
        break;
      case 3:
        PiecedText(out, kTextSize).AddDecimal(static_cast<int>(k->accountNumber.get()));
        break;
      case 4:
        CopyField(out, k->info3);
        break;
      case 5:
        CopyField(out, k->nip);
        HostRemoveDashes(out);
        break;
      case 6:
        out[0] = 0;
        break;
      default:
        break;
    }
    return out;
  } catch (const platform::SE_Exception& exception) {
    ReportAndRaise(kName, exception, &contractorId);
  }
}

}  // namespace plugin
