// The KSeF import's sum checks: the rows are made to add up to the invoice's own sums, so that
// the export's decree (made from the rows) balances against its register and settlement (made
// from the summary and P_15). A difference of grosze from rounding per row is taken up by the
// largest row, with a notice; anything more is refused.
#include <algorithm>
#include <cstdlib>

#include "store/decimal.h"
#include "store/ksef_prepared.h"

namespace host::store::ksef {

namespace {

// The name of a row made from the summary, when the invoice gives no valued rows.
std::string SummaryRowName(const std::string& kind) {
  if (kind == "ZAL") return "Zaliczka";
  if (kind == "KOR_ZAL") return "Korekta zaliczki";
  if (kind == "ROZ" || kind == "KOR_ROZ") return "Rozliczenie zaliczek";
  if (kind == "KOR") return "Korekta wartości";
  return "Sprzedaż";
}

}  // namespace

bool Preparer::Reconcile() {
  if (d_.positions.empty()) {
    if (d_.sums.empty()) {
      std::int64_t total = 0;
      if (!ValueOf(f_, in_.total, Unit::kMoney, total)) return false;
      if (total == 0) return true;  // nothing to register: a correction of data only
      if (!SimplifiedSum()) return false;
    }
    return RowsFromSums();
  }
  // Valued rows: per group, their sums against the invoice's.
  for (int g = 0; g < kGroupCount; ++g)
    if (!ReconcileGroup(g)) return false;
  return true;
}

// A simplified invoice may give the gross amount and the rate alone: its sum is computed.
bool Preparer::SimplifiedSum() {
  std::int64_t total = 0;
  if (!ValueOf(f_, in_.total, Unit::kMoney, total)) return false;
  int group = -1;
  for (const Row* r : plainRows_) {
    if (!r->rate.present()) continue;
    const RateName* n = RateNamed(r->rate.text);
    int g = n ? n->group : -1;
    if (group >= 0 && g != group) group = -3;
    if (group != -3) group = g;
  }
  if (d_.kindName != "UPR" || group < 0)
    return f_.Fail(in_.total, "faktura podaje kwotę należności " + AmountText(total) +
                                  " bez sum wartości według stawek (P_13_x), a nie da się "
                                  "ich wyliczyć");
  Sum s;
  s.group = group;
  s.percent = groupPercent_[group];
  s.line = in_.total.line;
  int pct = std::max(s.percent, 0);
  s.vat = kGroups[group].vat ? ToGrosz(MulDivRound(total, pct, 100 + pct)) : 0;
  s.net = total - s.vat;
  d_.sums.push_back(s);
  d_.notes.push_back("faktura uproszczona bez sum według stawek: netto " + AmountText(s.net) +
                     " i VAT " + AmountText(s.vat) + " wyliczono z kwoty należności");
  return true;
}

// No valued rows: one row per rate from the summary; a single descriptive row lends its name,
// unit and quantity.
bool Preparer::RowsFromSums() {
  const Row* only = plainRows_.size() == 1 && d_.sums.size() == 1 ? plainRows_.front() : nullptr;
  const RecordDef& pos = d_.correction ? kCorrectionPositionDef : kInvoicePositionDef;
  for (const Sum& s : d_.sums) {
    Position p;
    p.group = s.group;
    p.net = s.net;
    p.vat = s.vat;
    p.name = SummaryRowName(d_.kindName);
    if (only) {
      p.line = only->line;
      if (only->name.present() && !TextFor(f_, only->name, pos, "name", p.name)) return false;
      if (only->unit.present() && !TextFor(f_, only->unit, pos, "unit", p.unit)) return false;
      if (only->index.present() && !TextFor(f_, only->index, pos, "code", p.code)) return false;
      if (only->quantity.present() && !ValueOf(f_, only->quantity, Unit::kQuantity, p.quantity))
        return false;
      if (p.quantity == 0) p.quantity = kQuantityScale;
    }
    int pct = std::max(s.percent, 0);
    p.netPrice = MulDivRound(p.net, kQuantityScale, p.quantity);
    p.grossPrice = MulDivRound(p.netPrice, 100 + pct, 100);
    d_.positions.push_back(p);
  }
  return true;
}

// The rows of one rate group against the invoice's sum of that group.
bool Preparer::ReconcileGroup(int g) {
  std::int64_t rowsNet = 0, rowsVat = 0;
  int rows = 0;
  Position* largest = nullptr;
  for (Position& p : d_.positions) {
    if (p.group != g) continue;
    rowsNet += p.net;
    rowsVat += p.vat;
    ++rows;
    if (!largest || std::llabs(p.net + p.vat) > std::llabs(largest->net + largest->vat))
      largest = &p;
  }
  const Sum* sum = nullptr;
  for (const Sum& s : d_.sums)
    if (s.group == g) sum = &s;
  if (!rows && !sum) return true;
  const std::int64_t net = sum ? sum->net : 0, vat = sum ? sum->vat : 0;
  if (rowsNet == net && rowsVat == vat) return true;
  if (d_.kindName == "ROZ" || d_.kindName == "KOR_ROZ") {
    // A settlement invoice lists the whole order; the advances already invoiced come off.
    Position p;
    p.group = g;
    p.name = "Rozliczenie zaliczek";
    p.net = net - rowsNet;
    p.vat = vat - rowsVat;
    p.netPrice = p.net;
    p.grossPrice = p.net + p.vat;
    d_.positions.push_back(p);
    return true;
  }
  const GroupDef& def = kGroups[g];
  std::string groupName = std::string(def.net) + " (" + def.label + ")";
  if (!sum)
    return f_.Fail(largest->line, "FaWiersz",
                   "wiersze ze stawką " + std::string(def.label) + " mają wartość netto " +
                       AmountText(rowsNet) + ", a faktura nie podaje sumy " + def.net);
  if (!rows)
    return f_.Fail(sum->line, def.net,
                   "suma " + groupName + " wynosi " + AmountText(net) +
                       ", a żaden wiersz faktury nie ma tej stawki");
  // Rows given gross: the gross must agree; the tax of the rows is only derived.
  const bool gross = grossBased_[g];
  std::int64_t mismatch = gross ? (rowsNet + rowsVat) - (net + vat) : rowsNet - net;
  if (mismatch != 0)
    return f_.Fail(sum->line, def.net,
                   "wiersze ze stawką " + std::string(def.label) + " dają " +
                       (gross ? "brutto " + AmountText(rowsNet + rowsVat) + ", a suma "
                              : "netto " + AmountText(rowsNet) + ", a suma ") +
                       groupName +
                       (gross ? " z podatkiem wynosi " + AmountText(net + vat)
                              : " wynosi " + AmountText(net)));
  // The tax of the rows is computed per row; the invoice's own total per rate wins, the
  // rounding goes to the largest row.
  std::int64_t diff = vat - rowsVat;
  if (std::llabs(diff) > kGrosz * rows)
    return f_.Fail(sum->line, def.vat ? def.vat : def.net,
                   "podatek " + AmountText(vat) + " nie odpowiada stawce wierszy (z wierszy " +
                       AmountText(rowsVat) + ")");
  largest->vat += diff;
  if (gross) largest->net -= diff;
  return true;
}

// P_15 against the sums: gross computed per row may differ by grosze from net and tax computed
// per rate. The register keeps the rates' sums, the settlement the amount due; the rows take up
// the difference so that the decree balances.
bool Preparer::Money() {
  if (!ValueOf(f_, in_.total, Unit::kMoney, d_.gross)) return false;
  std::int64_t net = 0;
  d_.vatTotal = 0;
  for (const Sum& s : d_.sums) {
    net += s.net;
    d_.vatTotal += s.vat;
  }
  std::int64_t diff = d_.gross - (net + d_.vatTotal);
  if (diff != 0) {
    Position* largest = nullptr;
    for (Position& p : d_.positions)
      if (p.rowKind == 1 && (!largest || std::llabs(p.net) > std::llabs(largest->net)))
        largest = &p;
    std::int64_t allowed =
        kGrosz * std::max<std::int64_t>(1, static_cast<std::int64_t>(d_.positions.size()));
    if (!largest || std::llabs(diff) > allowed)
      return f_.Fail(in_.total, "kwota należności P_15 = " + AmountText(d_.gross) +
                                    " nie zgadza się z sumą wartości netto i podatku według "
                                    "stawek (" +
                                    AmountText(net + d_.vatTotal) + ")");
    largest->net += diff;
    d_.notes.push_back("różnica zaokrągleń " + AmountText(diff) +
                       " między P_15 a sumą według stawek "
                       "dopisana do wartości netto wiersza \"" +
                       largest->name + "\"");
  }
  return PaidAndDue();
}

// What was paid and what is still to be paid.
bool Preparer::PaidAndDue() {
  const ksef::Payment& pay = in_.payment;
  if (pay.paid.text == "1") {
    d_.paid = d_.gross;
  } else if (pay.partial.present()) {
    for (const Field& a : pay.partialAmounts) {
      std::int64_t v = 0;
      if (!ValueOf(f_, a, Unit::kMoney, v)) return false;
      d_.paid += v;
    }
  }
  std::int64_t due = d_.gross;
  if (in_.toPay.present() && !ValueOf(f_, in_.toPay, Unit::kMoney, due)) return false;
  if (in_.toRefund.present()) {
    if (!ValueOf(f_, in_.toRefund, Unit::kMoney, due)) return false;
    due = -due;
  }
  d_.toPay = due - d_.paid;
  return true;
}

}  // namespace host::store::ksef
