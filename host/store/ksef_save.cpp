// The KSeF import's saving: one prepared invoice into the database in one savepoint (the
// Saver of ksef_prepared.h). What the database already holds decides the rest: the firm the
// seller must be, a duplicate, the VAT codes of the rate table, the contractor, goods and
// payment form found again or added.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "core/encoding.h"
#include "store/decimal.h"
#include "store/ksef_prepared.h"
#include "store/store_impl.h"

namespace host::store::ksef {

namespace {

// The accusative word that Document's message puts after "zaimportowano": "korektę" for a
// correction, "fakturę" otherwise.
const char* KindWord(const Prepared& d) { return d.correction ? "korektę" : "fakturę"; }

}  // namespace

// A statement run to its first row; the row stays readable until the query goes.
class Saver::Query {
 public:
  // A failed prepare is kept in stmt_, not thrown. Bind then does nothing, Step returns false and
  // status() reports the failure, so callers check once, after Step.
  Query(Store::Impl& impl, const std::string& sql) : stmt_(impl.Prepare(sql)) {}
  void Bind(int i, const std::string& text) {
    if (stmt_.ok()) stmt_->Bind(i, text);
  }
  void Bind(int i, std::int64_t n) {
    if (stmt_.ok()) stmt_->Bind(i, n);
  }
  // False both at the end of the rows and on an error; callers tell the two apart with ok() or
  // status().
  bool Step() { return stmt_.ok() && stmt_->Step(); }
  // Fine after a row or the end; otherwise why the statement failed.
  Status status() const {
    // A failed prepare is reported with the prefix "Błąd bazy: ". A prepared statement reports its
    // own status.
    return stmt_.ok() ? stmt_->status() : stmt_.failure().Prefixed("Błąd bazy: ");
  }
  bool ok() const { return status().ok(); }
  // Int and Text read stmt_ without checking it, so they may be called only after Step returned
  // true.
  std::int64_t Int(int col) const { return stmt_->Int(col); }
  std::string Text(int col) const { return stmt_->Text(col); }

 private:
  Result<Statement> stmt_;
};

// The Writer is opened here, but whether it opened is checked only at the start of Run.
Saver::Saver(Store::Impl& impl, const KsefOptions& options, const Invoice& in, Prepared& d)
    : impl_(impl),
      options_(options),
      in_(in),
      d_(d),
      w_(std::make_unique<Writer>(impl, Writer::Mode::kAppend)) {}

Saver::~Saver() = default;

bool Saver::DbFail(const Status& why) {
  if (databaseFailure_.ok()) databaseFailure_ = why;
  return f_.Fail(0, "", "błąd bazy danych: " + why.message());
}

// Passes on a refusal of the texts' checks.
bool Saver::Refused(const Failure& f, const std::string& prefix) {
  // Copies the local Failure's problem into f_, with prefix put before the reason. Since f_ keeps
  // only its first refusal, an earlier one wins.
  return f_.Fail(f.problem().line, f.problem().element, prefix + f.problem().reason);
}

// The order matters. Firm may adopt the seller, and then Duplicate may stop the run; neither
// commits. Codes sets codes_, slots_ and d_.kind; Contractor and PaymentForm set what Document
// writes. Only after all of them succeed does Commit run.
Result<Stored> Saver::Run() {
  if (!w_->ok()) {
    DbFail(w_->status());
    return Refusal(f_.problem());
  }
  if (!Firm() || !Duplicate()) {
    // Duplicate returns false with already_ set when the same invoice is already stored. That ends
    // the run without a refusal, and message_ says what was found.
    if (already_) return Stored::kAlready;
    return Refusal(f_.problem());
  }
  if (!Codes() || !Contractor() || !Goods() || !PaymentForm() || !Document())
    return Refusal(f_.problem());
  // A failed commit is a database failure, so the importer can tell it from a refused invoice.
  if (Status committed = w_->Commit(); !committed.ok()) {
    DbFail(committed);
    return Refusal(f_.problem());
  }
  return Stored::kNew;
}

// The seller must be the firm of this database.
bool Saver::Firm() {
  // Reads firm row 1 with every kFirmDef column in field order; AdoptFirm relies on column i being
  // field i. When there is no row, the run fails with NotFound as a database failure.
  Query firm(impl_, "SELECT " + Store::Impl::Columns(kFirmDef, "") + " FROM firm WHERE row = 1");
  if (!firm.Step())
    return DbFail(firm.status().ok() ? Status::NotFound("brak danych firmy") : firm.status());
  std::string firmNip = firm.Text(FieldIndex(kFirmDef, "nip"));
  // Both NIPs are compared in PolishNip form, so "PL 123-456-78-90" and "1234567890" are the same
  // firm. A firm without a NIP is refused unless adoptFirm is set.
  if (PolishNip(firmNip).empty()) {
    if (!options_.adoptFirm)
      return f_.Fail(in_.seller.nip,
                     "firma w bazie nie ma NIP, więc nie wiadomo, czy to nasza faktura sprzedaży; "
                     "opcja --adopt-firm przyjmie dane sprzedawcy (NIP " +
                         in_.seller.nip.text + ") jako dane firmy");
    return AdoptFirm(firm);
  }
  if (PolishNip(firmNip) != PolishNip(in_.seller.nip.text))
    return f_.Fail(in_.seller.nip, "to nie jest nasza faktura sprzedaży: sprzedawca ma NIP " +
                                       in_.seller.nip.text + ", a firma w bazie " + firmNip);
  return true;
}

// Takes the seller's data into the firm record, keeping what the record has besides.
bool Saver::AdoptFirm(Query& firm) {
  const Party& s = in_.seller;
  Failure f;
  // The row starts as a copy of every field of the current firm record, so the fields the seller
  // part does not set keep their values.
  RowBuilder row(kFirmDef);
  for (std::size_t i = 0; i < kFirmDef.fields.size(); ++i)
    row.Text(kFirmDef.fields[i].name, firm.Text(static_cast<int>(i)));
  // "ul. Kwiatowa 1 m. 2" and "00-001 Warszawa": street, house, flat, postal code, city.
  std::string street = s.address1.text, house, flat, postal, city = s.address2.text;
  // Worked through for "ul. Kwiatowa 1 m. 2": flatMark gives "ul. Kwiatowa 1" and flat "2", then
  // houseFlat gives street "ul. Kwiatowa" and house "1". "ul. Kwiatowa 1/2" gives the flat after
  // the slash. When a line does not match, it stays whole in street or city and the other parts
  // stay empty.
  static const std::regex flatMark("^(.*\\S)\\s+(?:m\\.|lok\\.|lokal)\\s*(\\S+)$");
  static const std::regex houseFlat("^(.*\\S)\\s+(\\d[^\\s/]*)(?:/(\\S+))?$");
  static const std::regex postalCity("^(\\d{2}-\\d{3})\\s+(.+)$");
  std::smatch m;
  // Each regex is matched against a copy, because std::smatch refers into the string it matched
  // while street and city are being reassigned from it.
  std::string line1 = street;
  if (std::regex_match(line1, m, flatMark)) {
    street = m[1];
    flat = m[2];
  }
  std::string rest = street;
  if (std::regex_match(rest, m, houseFlat)) {
    street = m[1];
    house = m[2];
    if (m[3].matched) flat = m[3];
  }
  std::string line2 = city;
  if (std::regex_match(line2, m, postalCity)) {
    postal = m[1];
    city = m[2];
  }
  // Used only as the line and element of a refusal: the second address line when the invoice has
  // one, else the first.
  const Field& a2 = s.address2.present() ? s.address2 : s.address1;
  struct Part {
    const Field* where;
    std::string value;
    const char* field;
  };
  const Part parts[] = {{&s.nip, s.nip.text, "nip"},
                        {&s.name, s.name.text, "name"},
                        {&s.address1, street, "street"},
                        {&s.address1, house, "house"},
                        {&s.address1, flat, "flat"},
                        {&a2, postal, "postalCode"},
                        {&a2, city, "city"}};
  std::string text;
  for (const Part& p : parts) {
    // TextFor converts each part into the firm record's code page and width. The first part that
    // does not fit refuses the adoption before w_->Firm is called.
    if (!TextFor(f, *p.where, p.value, kFirmDef, p.field, text))
      return Refused(f, "dane sprzedawcy nie mieszczą się w danych firmy: ");
    row.Text(p.field, text);
  }
  if (s.email.present()) {
    if (!TextFor(f, s.email, kFirmDef, "email", text)) return Refused(f);
    row.Text("email", text);
  }
  w_->Firm(row.row());
  d_.notes.push_back("dane sprzedawcy (NIP " + s.nip.text + ") przyjęto jako dane firmy");
  return true;
}

// The same invoice again changes nothing; another one under its number is refused.
bool Saver::Duplicate() {
  // A duplicate is looked for first by KSeF number, then by invoice number, and only in the table
  // of this document's kind.
  const std::string table = d_.correction ? "correction" : "invoice";
  const std::string what = d_.correction ? "korekta" : "faktura";
  if (!d_.ksefNumber.empty()) {
    Query q(impl_,
            "SELECT \"documentId\", \"number\" FROM " + table + " WHERE \"ksefNumber\" = ?1");
    q.Bind(1, d_.ksefNumber);
    // The same KSeF number means this very document was already imported.
    if (q.Step()) {
      message_ = what + " o numerze KSeF " + d_.ksefNumber + " (" + q.Text(1) + ", dokument " +
                 std::to_string(q.Int(0)) + ") już zaimportowana, nic nie zmieniono";
      already_ = true;
      return false;
    }
    if (!q.ok()) return DbFail(q.status());
  }
  Query q(impl_, "SELECT \"documentId\", \"issueDate\", \"grossAmount\", \"ksefNumber\" FROM " +
                     table + " WHERE \"number\" = ?1");
  q.Bind(1, d_.number);
  // When no row has this number, an end without error means no duplicate (true); otherwise the
  // database failure is recorded.
  if (!q.Step()) return q.ok() || DbFail(q.status());
  std::string date = q.Text(1);
  std::string ksef = q.Text(3);
  // The stored document counts as this one when the issue date and gross match and the KSeF
  // numbers match or either is missing. So a document stored earlier without a KSeF number is
  // recognised again.
  bool same = date == d_.issueDate && q.Int(2) == d_.gross &&
              (ksef.empty() || d_.ksefNumber.empty() || ksef == d_.ksefNumber);
  if (!same) {
    // A stored "20250131" is shown as "2025-01-31"; a date of any other length is shown as it is.
    std::string iso = date.size() == 8
                          ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2)
                          : date;
    return f_.Fail(in_.number, "w bazie jest już inny dokument o numerze " + d_.number +
                                   " (z dnia " + iso + ", brutto " + AmountText(q.Int(2)) +
                                   "); numer faktury sprzedaży musi być jednoznaczny");
  }
  message_ = what + " " + d_.number + " (dokument " + std::to_string(q.Int(0)) +
             ") już zaimportowana, nic nie zmieniono";
  already_ = true;
  return false;
}

// VAT codes from the database's rate table; the summary per code (the three 0 % sums share one).
bool Saver::Codes() {
  Result<const Store::Impl::RateMap*> rates = impl_.Rates();
  if (!rates.ok()) return DbFail(rates.failure());
  // A group's special code (5, 8 or 9) is used as it is. Otherwise the lowest code, other than 0,
  // 5, 8 and 9, whose percent equals percent × kMoneyScale is chosen; 23 % looks for 23 ×
  // kMoneyScale. Codes without a percent are skipped, and 0 means none was found.
  auto codeOf = [&](int group, int percent) {
    if (kGroups[group].specialCode) return kGroups[group].specialCode;
    int code = 0;
    for (const auto& [c, pct] : **rates)
      if (c != 0 && c != 5 && c != 8 && c != 9 && pct && *pct == percent * kMoneyScale &&
          (code == 0 || c < code))
        code = c;
    return code;
  };
  // Summary slots are kept per code, not per group. The three 0 % groups find the same lowest 0 %
  // code, so for example 0 KR net 100 and 0 EX net 50 become one slot with net 150, VAT 0 and
  // gross 150.
  for (const Sum& s : d_.sums) {
    int code = codeOf(s.group, s.percent);
    if (!code)
      return f_.Fail(s.line, kGroups[s.group].net,
                     "stawka " + std::to_string(s.percent) + "% (" + kGroups[s.group].label +
                         ") nie ma kodu VAT w tabeli stawek bazy");
    codes_[s.group] = code;
    auto it =
        std::find_if(slots_.begin(), slots_.end(), [&](const auto& x) { return x[0] == code; });
    if (it == slots_.end()) it = slots_.insert(slots_.end(), {code, 0, 0, 0});
    (*it)[1] += s.net;
    (*it)[2] += s.vat;
    (*it)[3] += s.net + s.vat;
  }
  // A settlement invoice may list rows of a rate whose advances left no sum.
  for (const Position& p : d_.positions) {
    // A row whose group has no sum takes the group's percent from Prepared. It gets a code, so
    // DocumentRows can use codes_[p.group], but it adds no slot.
    if (codes_.count(p.group)) continue;
    int code = codeOf(p.group, d_.groupPercent[static_cast<std::size_t>(p.group)]);
    if (!code)
      return f_.Fail(p.line, "FaWiersz",
                     "stawka " + std::string(kGroups[p.group].label) +
                         " nie ma kodu VAT w tabeli stawek bazy");
    codes_[p.group] = code;
  }
  if (slots_.size() > static_cast<std::size_t>(kVatSummarySlots))
    return f_.Fail(in_.faLine, "Fa", "więcej niż dziesięć stawek VAT");
  // Any sum or row of an export group makes the whole document an export kind. This overwrites the
  // kind that mapping set.
  bool exportSale = false;
  for (const Sum& s : d_.sums) exportSale = exportSale || kGroups[s.group].exportSale;
  for (const Position& p : d_.positions) exportSale = exportSale || kGroups[p.group].exportSale;
  d_.kind = d_.correction ? (exportSale ? kKindCorrectionExport : kKindCorrectionDomestic)
                          : (exportSale ? kKindInvoiceExport : kKindInvoiceDomestic);
  return true;
}

// The buyer: found again by tax number, or by name and address without one; else added.
bool Saver::Contractor() {
  // An invoice with no buyer data gets no contractor: contractorId_ stays 0 and contractorCode_
  // stays empty.
  if (d_.buyerKey.empty() && d_.buyerName.empty() && d_.buyerAddress.empty()) return true;
  // The stored tax number in key form (SQLite's UPPER changes ASCII only, as TaxKey does).
  const std::string key = "REPLACE(REPLACE(UPPER(\"nip\"), '-', ''), ' ', '')";
  // Without a tax number, a contractor is found by an empty stored key together with the same name
  // and address. A Polish key also matches a stored "PL" form, and a foreign key must match
  // exactly. When several records match, the earliest row wins.
  std::string where = d_.buyerKey.empty() ? key + " = '' AND \"name\" = ?2 AND \"address\" = ?3"
                      : d_.buyerPolish    ? key + " IN (?1, 'PL' || ?1)"
                                          : key + " = ?1";
  Query q(impl_,
          "SELECT \"id\", \"code\" FROM contractor WHERE " + where + " ORDER BY row LIMIT 1");
  if (d_.buyerKey.empty()) {
    q.Bind(2, d_.buyerName);
    q.Bind(3, d_.buyerAddress);
  } else {
    q.Bind(1, d_.buyerKey);
  }
  if (q.Step()) {
    contractorId_ = q.Int(0);
    contractorCode_ = q.Text(1);
    return true;
  }
  if (!q.ok()) return DbFail(q.status());
  // NewContractorCode sets both contractorId_ and contractorCode_ for the record added below.
  if (!NewContractorCode()) return false;
  // The contractor record's fields are at least as wide as the document's copies checked.
  static_assert(sizeof(K4Record::nip) >= sizeof(TsprRecord::contractorNip) &&
                sizeof(K4Record::name) >= sizeof(TsprKorRecord::contractorName) &&
                sizeof(K4Record::address) >= sizeof(TsprKorRecord::contractorAddress));
  RowBuilder c(kContractorDef);
  c.Set("id", contractorId_)
      .Text("code", contractorCode_)
      .Text("name", d_.buyerName)
      .Text("address", d_.buyerAddress)
      .Set("kind", 1)
      .Text("nip", d_.buyerNip)
      .Text("email", d_.buyerEmail);
  w_->Contractor(c.row());
  newContractor_ = true;
  return true;
}

// Each row name that the goods catalogue can hold is found again or added.
bool Saver::Goods() {
  // nextKey is read from the table once, for the first name to add, and then counted up here for
  // each further name.
  std::int64_t nextKey = 0;
  std::set<std::string> seen;
  for (const Position& p : d_.positions) {
    // Empty names and names already handled in this invoice are skipped.
    if (p.name.empty() || !seen.insert(p.name).second) continue;
    std::string mazovia;
    // The goods chooser takes 40 characters of a name.
    if (!Utf8ToMazovia(p.name, mazovia) || mazovia.size() > 40) continue;
    Query q(impl_, "SELECT 1 FROM goods WHERE \"name\" = ?1");
    q.Bind(1, p.name);
    if (q.Step()) continue;
    if (!q.ok()) return DbFail(q.status());
    if (nextKey == 0) {
      Query k(impl_, "SELECT COALESCE(MAX(\"key\"), 0) + 1 FROM goods");
      if (!k.Step()) return DbFail(k.status());
      // The max with 1 keeps the key positive: an empty table gives 1, and a largest key of −5
      // would give −4, which becomes 1.
      nextKey = std::max<std::int64_t>(k.Int(0), 1);
    }
    // A key past INT16_MAX only adds a note; the invoice is still stored.
    if (nextKey > INT16_MAX) {
      d_.notes.push_back("katalog towarów pełny: \"" + p.name + "\" nie został do niego dodany");
      continue;
    }
    RowBuilder g(kGoodsDef);
    g.Set("key", nextKey++).Text("name", p.name).Set("attr", 1);
    w_->Goods(g.row());
  }
  return true;
}

// The payment form by its text, added when the database has none of that name.
bool Saver::PaymentForm() {
  // Only ASCII letters are lowered, so "Przelew" matches "przelew" but a Polish capital does not
  // match its small letter.
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string wanted = lower(d_.paymentText);
  Query q(impl_, "SELECT code, text FROM payment_form ORDER BY code");
  std::int64_t maxCode = -1;
  // The first form in code order whose text matches wins, and a stored "kredyt" also matches
  // "kredyt kupiecki". maxCode tracks the highest code seen, so an empty table gives the new form
  // code 0.
  while (q.Step()) {
    maxCode = std::max(maxCode, q.Int(0));
    std::string text = lower(q.Text(1));
    if (text == wanted || (wanted == "kredyt kupiecki" && text == "kredyt")) {
      paymentForm_ = q.Int(0);
      return true;
    }
  }
  if (!q.ok()) return DbFail(q.status());
  if (maxCode + 1 > INT16_MAX) return f_.Fail(0, "", "brak wolnego kodu formy płatności");
  paymentForm_ = maxCode + 1;
  w_->PaymentForm(static_cast<int>(paymentForm_), d_.paymentText);
  return true;
}

// The document, its rows and its summary.
bool Saver::Document() {
  const std::string table = d_.correction ? "correction" : "invoice";
  Query q(impl_, "SELECT COALESCE(MAX(\"documentId\"), 0) + 1 FROM " + table);
  if (!q.Step()) return DbFail(q.status());
  // The max with 1 covers an empty table and non-positive ids. An id past INT32_MAX is refused.
  std::int64_t documentId = std::max<std::int64_t>(q.Int(0), 1);
  if (documentId > INT32_MAX) return f_.Fail(0, "", "brak wolnego numeru dokumentu");
  RowBuilder doc(d_.correction ? kCorrectionDef : kInvoiceDef);
  doc.Set("documentId", documentId)
      .Set("kind", d_.kind)
      .Text("number", d_.number)
      .Text("contractorCode", contractorCode_)
      .Text("contractorName", d_.buyerName)
      .Text("contractorAddress", d_.buyerAddress)
      .Text("contractorNip", d_.buyerNip)
      .Set("calcFlags", d_.calcFlags)
      .Text("issueDate", d_.issueDate)
      .Text("saleDate", d_.saleDate)
      .Set("paymentForm", paymentForm_)
      .Set("paymentDays", d_.paymentDays)
      .Set("grossAmount", d_.gross)
      .Set("vatAmount", d_.vatTotal)
      .Set("kindFlags", d_.kindFlags)
      .Set("stateFlags", d_.stateFlags)
      .Text("countryCode", d_.buyerCountry)
      .Text("currency", d_.currency)
      .Set("rate", d_.rate)
      .Set("procMarks", static_cast<std::int16_t>(static_cast<std::uint16_t>(d_.procMarks)))
      .Set("gtuMask", static_cast<std::int32_t>(static_cast<std::uint32_t>(d_.gtuMask)))
      .Set("contractorId", contractorId_)
      .Text("ksefNumber", d_.ksefNumber);
  if (d_.correction) {
    doc.Text("correctedNumber", d_.correctedNumber)
        .Text("correctedDate", d_.correctedDate)
        .Text("correctionText", d_.reason);
  } else {
    doc.Set("paid", d_.paid).Set("toPay", d_.toPay);
  }
  // Document returns the row to which DocumentRows attaches the positions and the summary.
  DocumentRows(w_->Document(d_.correction, doc.row(), true));
  message_ = std::string("zaimportowano ") + KindWord(d_) + " " + d_.number + " (" + d_.kindName +
             ", rodzaj " + std::to_string(d_.kind) + ", dokument " + std::to_string(documentId) +
             ", wierszy: " + std::to_string(d_.positions.size()) + ", brutto " +
             AmountText(d_.gross) + " " + d_.currency + ")";
  // The contractor is named only when one was found or added, that is when the id is nonzero.
  if (contractorId_)
    message_ += ", kontrahent " + contractorCode_ + (newContractor_ ? " (nowy)" : "");
  if (!d_.ksefNumber.empty()) message_ += ", numer KSeF " + d_.ksefNumber;
  return true;
}

// The document's rows (a correction's also as goods rows) and its VAT summary.
void Saver::DocumentRows(std::int64_t row) {
  const RecordDef& posDef = d_.correction ? kCorrectionPositionDef : kInvoicePositionDef;
  // seq runs on through both passes, so the goods rows of a correction follow its position rows.
  int seq = 0;
  auto position = [&](const Position& p, int rowKind) {
    RowBuilder r(posDef);
    r.Text("name", p.name)
        .Text("code", p.code)
        .Set("quantity", p.quantity)
        .Text("unit", p.unit)
        .Set("price", p.grossPrice)
        .Set("valueAlt", p.net)
        .Set("vatCode", codes_[p.group])
        .Set("vatValue", p.vat)
        .Set("value", p.net)
        .Text("classification", p.classification);
    if (d_.correction) {
      r.Set("rowKind", rowKind);
    } else {
      r.Set("priceAlt", p.netPrice);
    }
    w_->Position(d_.correction, row, seq++, r.row());
  };
  for (const Position& p : d_.positions) position(p, 1);
  if (d_.correction) {
    // The goods of the correction as they are after it, for the export's goods blocks.
    std::set<std::string> named;
    // The rows are walked from the end, so the last row of each name stands for the goods after
    // the correction. Its values are made positive: a quantity of −2000 (−2 in thousandths)
    // becomes 2000.
    for (auto it = d_.positions.rbegin(); it != d_.positions.rend(); ++it) {
      if (!named.insert(it->name).second) continue;
      Position g = *it;
      g.quantity = std::llabs(g.quantity);
      g.net = std::llabs(g.net);
      g.vat = std::llabs(g.vat);
      position(g, 2);
    }
  }
  // One slot per distinct VAT code, in the order in which the sums first met each code.
  for (std::size_t k = 0; k < slots_.size(); ++k)
    w_->SummarySlot(d_.correction, row, static_cast<int>(k), static_cast<int>(slots_[k][0]),
                    slots_[k][1], slots_[k][2], slots_[k][3]);
}

// A code of its own for a new contractor: "K" and the id, or the next number no contractor has
// as its code.
bool Saver::NewContractorCode() {
  // The new id is one past the largest positive id. The code tries "K" with that id in six digits
  // (id 42 gives "K000042"), then 43, 44 and so on until no contractor has the code.
  Query next(impl_, "SELECT COALESCE(MAX(\"id\"), 0) + 1 FROM contractor WHERE \"id\" > 0");
  if (!next.Step()) return DbFail(next.status());
  contractorId_ = next.Int(0);
  if (contractorId_ > INT32_MAX) return f_.Fail(0, "", "brak wolnego numeru kontrahenta");
  for (std::int64_t n = contractorId_; contractorCode_.empty(); ++n) {
    char code[24];
    std::snprintf(code, sizeof code, "K%06lld", static_cast<long long>(n));
    Query taken(impl_, "SELECT 1 FROM contractor WHERE \"code\" = ?1");
    taken.Bind(1, std::string(code));
    // No row means the code is free, unless the query failed.
    if (!taken.Step()) {
      if (!taken.ok()) return DbFail(taken.status());
      contractorCode_ = code;
    }
  }
  return true;
}

}  // namespace host::store::ksef
