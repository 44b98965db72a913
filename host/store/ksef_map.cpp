// The KSeF import's mapping: an FA(3) invoice (as the reader took it out, ksef_model.h) into the
// host's document, on the document alone: kinds and flags, the buyer, dates, the VAT summary
// from P_13_x/P_14_x, the rows, the payment. Amounts carrying more decimals than the host keeps
// are refused, never rounded. The rows are then made to add up to the sums (ksef_check.cpp).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "core/calendar.h"
#include "store/decimal.h"
#include "store/ksef_prepared.h"
#include "store/text_rules.h"

namespace host::store::ksef {

namespace {

// Day number of an ISO date ("YYYY-MM-DD"), through the host's calendar.
std::optional<std::int64_t> DayOf(const std::string& iso) {
  // Both checks must pass: the text must be exactly ten characters, and HostDateOf's YYYYMMDD form
  // must parse in the host's stored format. Anything else gives nullopt, and Payment then leaves
  // the term at zero days.
  calendar::Date date;
  if (iso.size() != 10 || !calendar::ParseStored(HostDateOf(iso), &date)) return std::nullopt;
  return calendar::DaysFromCivil(date);
}

// The second line is appended only when present and non-empty, and the comma only when the first
// line has text. So a lone second line is stored with no leading comma.
std::string JoinAddress(const Party& p) {
  std::string a = p.address1.text;
  if (p.address2.present() && !p.address2.text.empty())
    a += (a.empty() ? "" : ", ") + p.address2.text;
  return a;
}

// How each kind of number is kept: its scale in digits, its limit and its name in messages.
struct UnitRule {
  int scale;
  std::int64_t limit;
  const char* what;
};
constexpr UnitRule RuleOf(Unit unit) {
  switch (unit) {
    case Unit::kMoney:
      return {4, kMaxMoney, "kwota"};
    case Unit::kQuantity:
      return {3, INT32_MAX, "ilość"};
    case Unit::kRate:
      return {4, kMaxMoney, "kurs waluty"};
  }
  // Reached only by a Unit value outside the three cases; it falls back to the money rule.
  return {4, kMaxMoney, "kwota"};
}

}  // namespace

// --- Conversions ------------------------------------------------------------------------------

const RateName* RateNamed(const std::string& text) {
  // Linear search of kRates by exact text. It returns a pointer into that table, or nullptr when
  // the text is not listed.
  for (const RateName& n : kRates)
    if (text == n.text) return &n;
  return nullptr;
}

bool TextFor(Failure& f, const Field& field, const std::string& text, const RecordDef& def,
             std::string_view name, std::string& out) {
  int index = FieldIndex(def, name);
  // A name that the record definition lacks gives width 0, which is passed to CheckStoredText as
  // it stands.
  std::size_t width = index >= 0 ? def.fields[static_cast<std::size_t>(index)].width : 0;
  // The store's rule for every import: Mazovia and the export file's Windows-1250 (a box
  // drawing character would stop the export later), no control character, and the field.
  if (Status why = CheckStoredText(text, width); !why.ok())
    return f.Fail(field, why.Prefixed("tekst \"" + text + "\": "));
  // out is written only after the check passes, so a refused text leaves the target as it was.
  out = text;
  return true;
}

bool TextFor(Failure& f, const Field& field, const RecordDef& def, std::string_view name,
             std::string& out) {
  // Overload for the common case, where the stored text is the field's own text. Buyer uses the
  // other overload for joined or composed texts.
  return TextFor(f, field, field.text, def, name, out);
}

bool ValueOf(Failure& f, const Field& field, Unit unit, std::int64_t& out) {
  // Zeroed first: an absent field is not an error and reads as 0, so callers can treat optional
  // amounts uniformly.
  out = 0;
  if (!field.present()) return true;
  const UnitRule rule = RuleOf(unit);
  Result<std::int64_t> value =
      ParseDecimal(field.text, rule.scale, rule.limit, Excess::kRefuse, rule.what);
  if (!value.ok()) return f.Fail(field, value.failure());
  out = *value;
  return true;
}

// Rounds to a whole multiple of kGrosz: MulDivRound divides by kGrosz with its rounding, and the
// product restores the scale.
std::int64_t ToGrosz(std::int64_t units) { return MulDivRound(units, 1, kGrosz) * kGrosz; }

std::string HostDateOf(const std::string& iso) {
  // Only the length is checked. Characters 4 and 7 are dropped whatever they are, so YYYY-MM-DD
  // becomes YYYYMMDD.
  if (iso.size() != 10) return {};
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

std::string TaxKey(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-') continue;
    // Only ASCII letters are upper-cased, and spaces and hyphens are dropped, so "de 123-45"
    // becomes "DE12345".
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

std::string PolishNip(std::string_view text) {
  std::string key = TaxKey(text);
  // The prefix test strips one leading PL after normalising, so "pl 123-456" gives "123456".
  if (key.rfind("PL", 0) == 0) key.erase(0, 2);
  return key;
}

// --- The document alone -----------------------------------------------------------------------

Status Preparer::Run() {
  // Minus two marks a group that no row has named yet. Minus one is the "no rate" value a row
  // passes in, so the two must stay distinct.
  for (int& p : groupPercent_) p = -2;  // not named by a row yet
  // The steps short-circuit at the first refusal, and their order matters. Kind sets
  // d_.correction, which the later steps read. Sums must fill d_.sums before Rows, because rows
  // without a rate look at them. Payment reads d_.issueIso, which Dates sets.
  if (Kind() && Currency() && Buyer() && Dates() && Sums() && Rows() && Reconcile() && Money() &&
      Payment())
    return Status();
  // The Problem recorded by the step that failed becomes the Status.
  return Refusal(f_.problem());
}

bool Preparer::Kind() {
  const std::string& kind = in_.kind.text;
  d_.kindName = kind;
  d_.correction = kind == "KOR" || kind == "KOR_ZAL" || kind == "KOR_ROZ";
  // These two assignments replace kindFlags rather than adding to it, so the FP flag below must be
  // OR-ed in after them.
  if (kind == "ZAL" || kind == "KOR_ZAL") d_.kindFlags = kAdvance | kPartialAdvance;
  if (kind == "ROZ" || kind == "KOR_ROZ") d_.kindFlags = kAdvance;
  if (in_.forReceipts.text == "1") d_.kindFlags |= kForReceipts;
  if (in_.splitPayment.text == "1") d_.stateFlags |= kSplitPayment;
  if (in_.related.text == "1") d_.procMarks |= 1 << 2;     // TP
  if (in_.triangular.text == "1") d_.procMarks |= 1 << 4;  // TT_D
  if (in_.margin.text == "1") return f_.Fail(in_.margin, kGroups[kGroupMargin].refusal);
  // Corrections and invoices are stored in different records, so the field widths checked by
  // TextFor depend on the kind.
  const RecordDef& def = d_.correction ? kCorrectionDef : kInvoiceDef;
  if (!TextFor(f_, in_.number, def, "number", d_.number)) return false;
  if (d_.correction) {
    if (in_.corrected.empty()) return f_.Fail(in_.kind, "korekta bez danych faktury korygowanej");
    const Corrected& c = in_.corrected.front();
    if (!TextFor(f_, c.number, def, "correctedNumber", d_.correctedNumber)) return false;
    // Not validated: a date that is not ten characters is stored empty.
    d_.correctedDate = HostDateOf(c.date.text);
    // Only the first corrected invoice is kept. With more than one, a note records the count and
    // which number was stored.
    if (in_.corrected.size() > 1)
      d_.notes.push_back("korekta zbiorcza " + std::to_string(in_.corrected.size()) +
                         " faktur; baza przechowuje jedną fakturę korygowaną, zapisano pierwszą (" +
                         c.number.text + ")");
    if (in_.reason.present() && !TextFor(f_, in_.reason, def, "correctionText", d_.reason))
      return false;
  }
  return true;
}

bool Preparer::Currency() {
  const RecordDef& def = d_.correction ? kCorrectionDef : kInvoiceDef;
  if (!TextFor(f_, in_.currency, def, "currency", d_.currency)) return false;
  if (d_.currency == "PLN") {
    // PLN needs no rate: kMoneyScale is one at money scale.
    d_.rate = kMoneyScale;
    return true;
  }
  // One rate per document: the advance invoice's own, or the one every row gives.
  const Field* given = in_.advanceRate.present() ? &in_.advanceRate : nullptr;
  std::int64_t rate = 0;
  if (given && !ValueOf(f_, *given, Unit::kRate, rate)) return false;
  for (const Row& r : in_.rows) {
    if (!r.exchangeRate.present()) continue;
    std::int64_t v = 0;
    if (!ValueOf(f_, r.exchangeRate, Unit::kRate, v)) return false;
    if (!given) {
      given = &r.exchangeRate;
      rate = v;
    } else if (v != rate) {
      return f_.Fail(r.exchangeRate,
                     "wiersze faktury mają różne kursy waluty (" + given->text + " i " +
                         r.exchangeRate.text +
                         "); baza przechowuje jeden kurs na dokument, więc tę fakturę trzeba "
                         "zaksięgować ręcznie");
    }
  }
  // With no rate anywhere, the rate stays 0 and only a note is added.
  d_.rate = rate;
  if (!given)
    d_.notes.push_back("faktura w walucie " + d_.currency +
                       " nie podaje kursu; kurs w bazie pozostał pusty (eksport przyjmie 1)");
  return true;
}

bool Preparer::Buyer() {
  const Party& b = in_.buyer;
  const RecordDef& def = d_.correction ? kCorrectionDef : kInvoiceDef;
  const Field* idField = nullptr;
  std::string id;
  std::string country;
  // Identifier precedence: NIP first, then the EU code with its VAT number, then another
  // identifier. buyerKey is the normalised form of the chosen one.
  if (b.nip.present()) {
    idField = &b.nip;
    id = b.nip.text;
    d_.buyerKey = PolishNip(id);
    d_.buyerPolish = true;
  } else if (b.euCode.present()) {
    // Refusals point at NrVatUE, although the stored text is the code followed by the number.
    idField = &b.euVat;
    id = b.euCode.text + b.euVat.text;
    d_.buyerKey = TaxKey(id);
    country = b.euCode.text;
  } else if (b.otherId.present()) {
    idField = &b.otherId;
    id = b.otherId.text;
    d_.buyerKey = TaxKey((b.idCountry.present() ? b.idCountry.text : std::string()) + id);
    country = b.idCountry.text;
  }
  if (country.empty() && b.country.present()) country = b.country.text;
  // A Polish country code is stored as empty. An identifier's own country outranks the address
  // country.
  if (country == "PL") country.clear();
  if (idField && !TextFor(f_, *idField, id, def, "contractorNip", d_.buyerNip)) return false;
  // The element named in a refusal for the country: the address country if present, else the
  // identifier, else the name.
  if (!TextFor(f_, b.country.present() ? b.country : (idField ? *idField : b.name), country, def,
               "countryCode", d_.buyerCountry))
    return false;
  if (b.name.present() && !TextFor(f_, b.name, def, "contractorName", d_.buyerName)) return false;
  // Both address lines are joined and checked together against the one contractorAddress width.
  if (b.address1.present() &&
      !TextFor(f_, b.address1, JoinAddress(b), def, "contractorAddress", d_.buyerAddress))
    return false;
  // Checked against the contractor record whatever the document kind.
  if (b.email.present() && !TextFor(f_, b.email, kContractorDef, "email", d_.buyerEmail))
    return false;
  return true;
}

bool Preparer::Dates() {
  d_.issueIso = in_.issueDate.text;
  d_.issueDate = HostDateOf(in_.issueDate.text);
  std::string sale;
  // Sale date precedence: P_6, then the end of OkresFa, then the latest row delivery date.
  if (in_.saleDate.present()) {
    sale = in_.saleDate.text;
  } else if (in_.periodTo.present()) {
    sale = in_.periodTo.text;
  } else {
    // Rows may carry their own dates of delivery; the host keeps one per document.
    std::set<std::string> dates;
    for (const Row& r : in_.rows)
      if (r.saleDate.present()) dates.insert(r.saleDate.text);
    if (!dates.empty()) {
      // ISO texts sort chronologically, so the set's last element is the latest date.
      sale = *dates.rbegin();
      if (dates.size() > 1)
        d_.notes.push_back(
            "wiersze mają różne daty dostawy (P_6A); jako datę sprzedaży przyjęto "
            "najpóźniejszą, " +
            sale);
    }
  }
  // An invoice without a date of sale was issued on it; a correction keeps it only when given.
  if (sale.empty() && !d_.correction) sale = in_.issueDate.text;
  d_.saleDate = HostDateOf(sale);
  return true;
}

bool Preparer::Sums() {
  // First pass: every element name must belong to some group as its net or VAT name.
  for (const auto& [name, field] : in_.sums) {
    bool known = false;
    for (int g = 0; g < kGroupCount; ++g)
      if (name == kGroups[g].net || (kGroups[g].vat && name == kGroups[g].vat)) known = true;
    // P_14_xW: the tax in złoty of a foreign-currency invoice; the host keeps the currency's.
    if (!known && name.size() > 5 && name.back() == 'W') continue;
    if (!known) return f_.Fail(field, "nieznana suma " + name);
  }
  for (int g = 0; g < kGroupCount; ++g) {
    auto net = in_.sums.find(kGroups[g].net);
    // A group whose VAT name is null has only a net sum.
    auto vat = kGroups[g].vat ? in_.sums.find(kGroups[g].vat) : in_.sums.end();
    if (net == in_.sums.end() && vat == in_.sums.end()) continue;
    // The refusal line prefers the net element when both are present.
    const Field& where = net != in_.sums.end() ? net->second : vat->second;
    if (kGroups[g].refusal) return f_.Fail(where, kGroups[g].refusal);
    Sum s;
    s.group = g;
    s.line = where.line;
    // A missing half of the pair stays 0 through ValueOf.
    if (net != in_.sums.end() && !ValueOf(f_, net->second, Unit::kMoney, s.net)) return false;
    if (vat != in_.sums.end() && !ValueOf(f_, vat->second, Unit::kMoney, s.vat)) return false;
    d_.sums.push_back(s);
  }
  return true;
}

// --- Rows -------------------------------------------------------------------------------------

bool Preparer::Rows() {
  bool anyNet = false, anyGross = false;
  for (const Row& r : in_.rows) {
    // An OSS rate on any row refuses the whole document.
    if (r.ossRate.present()) return f_.Fail(r.ossRate, kGroups[kGroupOss].refusal);
    if (r.before.text == "1" && !d_.correction)
      return f_.Fail(r.before,
                     "znacznik stanu przed korektą (StanPrzed) w fakturze, która nie "
                     "jest korektą");
    if (!RowMarkings(r)) return false;
    int group = -1, percent = -1;
    if (!RowRate(r, &group, &percent)) return false;
    if (!r.net.present() && !r.gross.present()) {
      // A row with neither P_11 nor P_11A is kept in plainRows_ and becomes no position. Its
      // markings and rate still counted above.
      plainRows_.push_back(&r);
      continue;
    }
    bool gross = false;
    if (!ValuedRow(r, group, percent, &gross)) return false;
    (gross ? anyGross : anyNet) = true;
  }
  // Net prices decide the calculation basis unless every valued row is given gross.
  d_.calcFlags = anyGross && !anyNet ? 0 : 1;
  for (int g = 0; g < kGroupCount; ++g) {
    // A group no row named takes the table's default percent before being copied to the document
    // and its sums.
    if (groupPercent_[g] == -2) groupPercent_[g] = kGroups[g].percent;
    d_.groupPercent[static_cast<std::size_t>(g)] = groupPercent_[g];
  }
  for (Sum& s : d_.sums) s.percent = groupPercent_[s.group];
  return true;
}

// Markings count for the document whether or not the row has an amount.
bool Preparer::RowMarkings(const Row& r) {
  if (r.gtu.present()) {
    // The first four characters are skipped on longer texts, so "GTU_05" gives 5 and sets bit 4.
    // Numbers outside 1 to 32 set nothing, silently.
    int n = std::atoi(r.gtu.text.c_str() + (r.gtu.text.size() > 4 ? 4 : 0));
    if (n >= 1 && n <= 32) d_.gtuMask |= std::int64_t{1} << (n - 1);
  }
  if (r.procedure.present()) {
    int bit = -1;
    // The first of bits 0 to 13 whose name equals the text wins. A text that matches none is
    // refused.
    for (int b = 0; b < 14 && bit < 0; ++b)
      if (ProcedureMarkName(b) == r.procedure.text) bit = b;
    if (bit < 0)
      return f_.Fail(r.procedure,
                     "oznaczenie procedury " + r.procedure.text + " nie ma odpowiednika w bazie");
    d_.procMarks |= std::int64_t{1} << bit;
  }
  return true;
}

// The group and percent that the row's P_12 names; one percent per group.
bool Preparer::RowRate(const Row& r, int* group, int* percent) {
  // Without P_12, group and percent stay at the caller's minus one.
  if (!r.rate.present()) return true;
  const RateName* n = RateNamed(r.rate.text);
  if (!n) return f_.Fail(r.rate, "nieznana stawka VAT \"" + r.rate.text + "\"");
  *group = n->group;
  *percent = n->percent;
  // One percent per group: if a group already holds 8 and a row names 5 for it, the document is
  // refused.
  if (groupPercent_[*group] != -2 && groupPercent_[*group] != *percent)
    return f_.Fail(r.rate, "stawki " + std::to_string(groupPercent_[*group]) + "% i " +
                               r.rate.text + "% w jednej sumie " + kGroups[*group].net +
                               "; baza nie może ich rozdzielić");
  groupPercent_[*group] = *percent;
  return true;
}

// A row with an amount becomes a position; `gross` says it was given gross (P_11A alone).
bool Preparer::ValuedRow(const Row& r, int group, int percent, bool* gross) {
  const RecordDef& pos = d_.correction ? kCorrectionPositionDef : kInvoicePositionDef;
  Position p;
  p.line = r.line;
  if (!TextFor(f_, r.name, pos, "name", p.name)) return false;
  if (r.index.present() && !TextFor(f_, r.index, pos, "code", p.code)) return false;
  if (r.unit.present() && !TextFor(f_, r.unit, pos, "unit", p.unit)) return false;
  // Classification precedence: PKWiU, then CN, then PKOB.
  const Field& cls = r.pkwiu.present() ? r.pkwiu : r.cn.present() ? r.cn : r.pkob;
  if (cls.present() && !TextFor(f_, cls, pos, "classification", p.classification)) return false;
  if (r.quantity.present() && !ValueOf(f_, r.quantity, Unit::kQuantity, p.quantity)) return false;
  p.netPriceGiven = r.netPrice.present();
  p.grossPriceGiven = r.grossPrice.present();
  if (!ValueOf(f_, r.netPrice, Unit::kMoney, p.netPrice) ||
      !ValueOf(f_, r.grossPrice, Unit::kMoney, p.grossPrice))
    return false;
  if (group < 0) {
    // A row without a rate takes the document's only one.
    if (d_.sums.size() != 1)
      return f_.Fail(r.line, "FaWiersz",
                     "wiersz z wartością, ale bez stawki VAT (P_12), a "
                     "faktura ma więcej niż jedną stawkę");
    group = d_.sums.front().group;
  }
  p.group = group;
  // Percent: the row's own, else the one recorded for the group (the minus-two sentinel fails the
  // test), else the table default with negatives raised to 0.
  const int pct = percent >= 0 ? percent
                               : (groupPercent_[group] >= 0 ? groupPercent_[group]
                                                            : std::max(kGroups[group].percent, 0));
  std::int64_t given = 0;
  if (!ValueOf(f_, r.vat, Unit::kMoney, given)) return false;
  *gross = !r.net.present();
  if (!*gross) {
    if (!ValueOf(f_, r.net, Unit::kMoney, p.net)) return false;
    if (r.vat.present()) {
      p.vat = given;
    } else if (r.gross.present()) {
      std::int64_t g = 0;
      if (!ValueOf(f_, r.gross, Unit::kMoney, g)) return false;
      p.vat = g - p.net;
    } else {
      // Net-based VAT: P_11Vat first, else gross minus net, else net times percent. For example,
      // 100.00 at 23 gives 23.00 before rounding to grosz.
      p.vat = ToGrosz(MulDivRound(p.net, pct, 100));
    }
  } else {
    grossBased_[group] = true;
    std::int64_t g = 0;
    if (!ValueOf(f_, r.gross, Unit::kMoney, g)) return false;
    // The tax is taken out of the gross: 123.00 at 23 gives 23.00 VAT and 100.00 net.
    p.vat = r.vat.present() ? given : ToGrosz(MulDivRound(g, pct, 100 + pct));
    p.net = g - p.vat;
  }
  // An absent quantity reads as 0, so a valued row without P_8B fails here unless the document is
  // a correction.
  if (p.quantity == 0 && p.net != 0 && !d_.correction)
    return f_.Fail(r.quantity, "ilość 0 przy wartości " + AmountText(p.net) +
                                   "; baza pomija wiersze faktury bez ilości");
  // Unit prices: the one given, the other through the rate; else from the value.
  auto perUnit = [&](std::int64_t value) {
    // Quantity is held at kQuantityScale, so multiplying by the scale first gives the price of one
    // unit. A zero quantity leaves the value as the price.
    return p.quantity != 0 ? MulDivRound(value, kQuantityScale, p.quantity) : value;
  };
  if (!p.netPriceGiven)
    p.netPrice = p.grossPriceGiven ? MulDivRound(p.grossPrice, 100, 100 + pct) : perUnit(p.net);
  if (!p.grossPriceGiven)
    p.grossPrice =
        p.netPriceGiven ? MulDivRound(p.netPrice, 100 + pct, 100) : perUnit(p.net + p.vat);
  if (d_.correction && r.before.text == "1") {
    // The state before the correction is taken back: the rows add up to the change.
    p.quantity = -p.quantity;
    p.net = -p.net;
    p.vat = -p.vat;
  }
  d_.positions.push_back(std::move(p));
  return true;
}

// --- Payment ----------------------------------------------------------------------------------

bool Preparer::Payment() {
  static constexpr const char* kForms[] = {
      "", "gotówka", "karta", "bon", "czek", "kredyt kupiecki", "przelew", "płatność mobilna"};
  const ksef::Payment& pay = in_.payment;
  if (pay.form.present()) {
    int code = std::atoi(pay.form.text.c_str());
    // Codes 1 to 7 index the list, and any other code is stored as a transfer.
    d_.paymentText = code >= 1 && code <= 7 ? kForms[code] : "przelew";
  } else if (pay.otherText.present()) {
    // A form of the database's own list: a text of at most 255 characters.
    if (Status why = CheckStoredText(pay.otherText.text, 255); !why.ok())
      return f_.Fail(pay.otherText, why.Prefixed("tekst \"" + pay.otherText.text + "\": "));
    d_.paymentText = pay.otherText.text;
  } else {
    // No form named: a transfer, the usual way between businesses.
    d_.paymentText = "przelew";
  }
  int days = 0;
  if (!pay.dueDates.empty()) {
    // ISO texts compare chronologically, so the minimum is the earliest due date.
    std::string first = pay.dueDates.front().text;
    for (const Field& f : pay.dueDates) first = std::min(first, f.text);
    auto due = DayOf(first), issued = DayOf(d_.issueIso);
    // If either date fails to parse, the term stays 0 days. An earlier due date gives a negative
    // count, which the clamp raises to 0.
    if (due && issued) days = static_cast<int>(*due - *issued);
  } else if (pay.termCount.present()) {
    std::string unit = pay.termUnit.text;
    // Only these spellings of days are counted; any other unit leaves the term at 0.
    if (unit == "Dzień" || unit == "dzień" || unit == "Dni" || unit == "dni" || unit == "Dzien" ||
        unit == "dzien")
      days = std::atoi(pay.termCount.text.c_str());
  }
  d_.paymentDays = std::clamp(days, 0, 32767);
  return true;
}

}  // namespace host::store::ksef
