// The KSeF import's mapping: an FA(3) invoice (as the reader took it out, ksef_model.h) into
// the host's records, and the one transaction per file that stores it.
//
// Two stages. The Preparer works on the document alone: kinds and flags, dates, amounts (refused
// when they carry more decimals than the host keeps), the VAT summary from P_13_x/P_14_x, and
// the rows reconciled with that summary so that the export's decree balances. Saver then runs
// inside the transaction: the seller against the firm, duplicates, VAT codes from the
// database's rate table, the contractor, goods and payment form found again or created.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "core/calendar.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "store/ksef.h"
#include "store/ksef_xml.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

using ksef::Field;
using ksef::Problem;

constexpr std::int64_t kGrosz = kMoneyScale / 100;         // 0.01 in stored units
constexpr std::int64_t kMaxMoney = std::int64_t{1} << 53;  // exact in the record's double
constexpr std::uint16_t kAdvance = 0x1000;                 // kindFlags: advance invoice
constexpr std::uint16_t kPartialAdvance = 0x0200;          // kindFlags: not the final one
constexpr std::uint16_t kForReceipts = 0x0400;             // kindFlags: issued for receipts
constexpr std::uint32_t kSplitPayment = 0x0100;            // stateFlags

// --- Numbers --------------------------------------------------------------------------------

enum class NumberError { kNone, kSyntax, kPrecision, kRange };

// A decimal text as an integer of 10^-scale units. Digits past `scale` must be zeros: the host
// keeps no more, and an amount is never rounded on its way in.
NumberError ParseExact(std::string_view text, int scale, std::int64_t limit, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  int digits = 0;
  auto add = [&](int d) {
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
    return true;
  };
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (!add(text[i++] - '0')) return NumberError::kRange;
    ++digits;
  }
  int fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      int d = text[i++] - '0';
      if (fraction < scale) {
        if (!add(d)) return NumberError::kRange;
      } else if (d != 0) {
        return NumberError::kPrecision;
      }
      ++fraction;
      ++digits;
    }
  }
  if (i != text.size() || digits == 0) return NumberError::kSyntax;
  for (int k = std::min(fraction, scale); k < scale; ++k)
    if (!add(0)) return NumberError::kRange;
  out = negative ? -value : value;
  return NumberError::kNone;
}

// a × b / c rounded half away from zero (c != 0), in 64 bits on every platform: a = q·c + r
// with q and r of a's sign, so a·b/c = q·b + r·b/c. A result beyond 64 bits (amounts far past
// what the database takes) saturates instead of overflowing.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c < 0) {
    a = -a;
    c = -c;
  }
  std::int64_t q = a / c, r = a % c;
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(q, b, &whole)) return (q < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  std::int64_t part = r * b;  // |r| < c, and c and b are small factors
  std::int64_t pq = part / c, pr = part % c;
  if (2 * (pr < 0 ? -pr : pr) >= c) pq += part < 0 ? -1 : 1;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(whole, pq, &sum)) return whole < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

// Rounded to whole grosze, half away from zero.
std::int64_t ToGrosz(std::int64_t units) { return MulDivRound(units, 1, kGrosz) * kGrosz; }

// Stored units as "1234.56" (or more decimals when the value has them), for messages.
std::string Amount(std::int64_t units) {
  std::string sign = units < 0 ? "-" : "";
  std::uint64_t m =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char text[48];
  std::uint64_t whole = m / static_cast<std::uint64_t>(kMoneyScale);
  std::uint64_t frac = m % static_cast<std::uint64_t>(kMoneyScale);
  if (frac % 100 == 0) {
    std::snprintf(text, sizeof text, "%s%llu.%02llu", sign.c_str(),
                  static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(frac / 100));
  } else {
    std::snprintf(text, sizeof text, "%s%llu.%04llu", sign.c_str(),
                  static_cast<unsigned long long>(whole), static_cast<unsigned long long>(frac));
  }
  return text;
}

// "YYYY-MM-DD" (valid: the schema checked it) as the host keeps it, "YYYYMMDD".
std::string HostDateOf(const std::string& iso) {
  if (iso.size() != 10) return {};
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

// Day number of an ISO date ("YYYY-MM-DD"), through the host's calendar.
std::optional<std::int64_t> DayOf(const std::string& iso) {
  calendar::Date date;
  if (iso.size() != 10 || !calendar::ParseStored(HostDateOf(iso), &date)) return std::nullopt;
  return calendar::DaysFromCivil(date);
}

// --- The rate groups of the VAT summary -------------------------------------------------------

// One sum of the invoice's summary and what the host makes of it.
struct GroupDef {
  const char* net;      // P_13_x
  const char* vat;      // P_14_x, or null: no tax in this group
  const char* label;    // for messages
  int percent;          // the rate when the rows do not name it; -1: no percentage
  int specialCode;      // the host's own code (5 exempt, 8 reverse charge, 9 not taxable), or 0
  bool exportSale;      // intra-community supply or export: the host's export kinds
  const char* refusal;  // non-null: the host's register cannot take this group
};

constexpr GroupDef kGroups[] = {
    {"P_13_1", "P_14_1", "stawka podstawowa", 23, 0, false, nullptr},
    {"P_13_2", "P_14_2", "stawka obniżona pierwsza", 8, 0, false, nullptr},
    {"P_13_3", "P_14_3", "stawka obniżona druga", 5, 0, false, nullptr},
    {"P_13_4", "P_14_4", "ryczałt dla taksówek", 4, 0, false, nullptr},
    {"P_13_5", "P_14_5", "procedura szczególna OSS", -1, 0, false,
     "sprzedaż w procedurze szczególnej OSS (P_13_5) ma podatek innego państwa UE, którego "
     "rejestr VAT bazy nie przyjmuje; zaksięguj ją ręcznie"},
    {"P_13_6_1", nullptr, "0% (0 KR)", 0, 0, false, nullptr},
    {"P_13_6_2", nullptr, "0% wewnątrzwspólnotowa dostawa (0 WDT)", 0, 0, true, nullptr},
    {"P_13_6_3", nullptr, "0% eksport (0 EX)", 0, 0, true, nullptr},
    {"P_13_7", nullptr, "zwolnione (zw)", -1, 5, false, nullptr},
    {"P_13_8", nullptr, "niepodlegające (np I)", -1, 9, false, nullptr},
    {"P_13_9", nullptr, "niepodlegające (np II)", -1, 9, false, nullptr},
    {"P_13_10", nullptr, "odwrotne obciążenie (oo)", -1, 8, false, nullptr},
    {"P_13_11", nullptr, "procedura marży", -1, 0, false,
     "faktura w procedurze marży (P_13_11): podatek liczy się od marży, której faktura nie "
     "podaje, więc rejestr VAT bazy nie może jej przyjąć; zaksięguj ją ręcznie"},
};
constexpr int kGroupCount = static_cast<int>(std::size(kGroups));
constexpr int kGroupOss = 4;
constexpr int kGroupMargin = 12;

// P_12 → group and percent.
struct RateName {
  const char* text;
  int group;
  int percent;
};
constexpr RateName kRates[] = {
    {"23", 0, 23}, {"22", 0, 22},   {"8", 1, 8},       {"7", 1, 7},     {"5", 2, 5},
    {"4", 3, 4},   {"3", 3, 3},     {"0 KR", 5, 0},    {"0 WDT", 6, 0}, {"0 EX", 7, 0},
    {"zw", 8, -1}, {"np I", 9, -1}, {"np II", 10, -1}, {"oo", 11, -1},
};

// --- The prepared document --------------------------------------------------------------------

struct Position {
  int line = 0;  // the row's line; 0 for a row made from the summary
  std::string name, code, unit, classification;
  std::int64_t quantity = 1000;
  std::int64_t netPrice = 0, grossPrice = 0;
  bool netPriceGiven = false, grossPriceGiven = false;
  std::int64_t net = 0, vat = 0;
  int group = -1;
  int rowKind = 1;  // corrections: 1 position row, 2 goods row
};

struct Sum {
  int group = 0;
  int percent = -1;
  std::int64_t net = 0, vat = 0;
  int line = 0;
};

struct Prepared {
  bool correction = false;
  int kind = kKindInvoiceDomestic;
  std::string kindName;  // RodzajFaktury
  std::uint16_t kindFlags = 0;
  std::uint32_t stateFlags = 0;
  std::int64_t procMarks = 0;
  std::int64_t gtuMask = 0;
  std::uint16_t calcFlags = 1;
  std::string number, issueIso, issueDate, saleDate, correctedNumber, correctedDate, reason;
  std::string currency;
  std::int64_t rate = 0;
  std::int64_t gross = 0, vatTotal = 0, paid = 0, toPay = 0;
  std::vector<Sum> sums;
  std::vector<Position> positions;
  std::array<int, kGroupCount> groupPercent{};  // the rate of each group
  // The buyer as the invoice names it.
  std::string buyerName, buyerAddress, buyerNip, buyerCountry, buyerEmail;
  std::string buyerKey;      // tax number without blanks and dashes, upper case; "" for none
  bool buyerPolish = false;  // the key is a Polish NIP
  // Payment.
  std::string paymentText;  // the payment form's text (UTF-8)
  int paymentDays = 0;
  std::string ksefNumber;
  std::vector<std::string> notes;
};

class Failure {
 public:
  bool Fail(int line, std::string element, std::string reason) {
    if (!failed_) problem_ = Problem{line, std::move(element), std::move(reason)};
    failed_ = true;
    return false;
  }
  bool Fail(const Field& f, std::string reason) {
    return Fail(f.line, f.element, std::move(reason));
  }
  bool failed() const { return failed_; }
  const Problem& problem() const { return problem_; }

 private:
  bool failed_ = false;
  Problem problem_;
};

// The text of a field as a record field of `def` holds it: refused when the code page cannot
// hold a character or the text is longer than the field.
bool TextFor(Failure& f, const Field& field, const std::string& text, const RecordDef& def,
             std::string_view name, std::string& out) {
  int index = FieldIndex(def, name);
  std::size_t width = index >= 0 ? def.fields[static_cast<std::size_t>(index)].width : 0;
  // The store's rule for every import: Mazovia and the export file's Windows-1250 (a box
  // drawing character would stop the export later), no control character, and the field.
  std::string why = CheckStoredText(text, width);
  if (!why.empty()) return f.Fail(field, "tekst \"" + text + "\": " + why);
  out = text;
  return true;
}

bool TextFor(Failure& f, const Field& field, const RecordDef& def, std::string_view name,
             std::string& out) {
  return TextFor(f, field, field.text, def, name, out);
}

// An amount of a field in stored units (ten-thousandths); 0 when the element is absent.
bool MoneyOf(Failure& f, const Field& field, std::int64_t& out, int scale = 4) {
  out = 0;
  if (!field.present()) return true;
  std::int64_t v = 0;
  switch (ParseExact(field.text, scale, kMaxMoney, v)) {
    case NumberError::kNone:
      break;
    case NumberError::kPrecision:
      return f.Fail(field, "kwota " + field.text +
                               " ma więcej miejsc po przecinku, niż baza "
                               "przechowuje (" +
                               std::to_string(scale) + ")");
    case NumberError::kRange:
      return f.Fail(field, "kwota " + field.text + " przekracza zakres bazy");
    case NumberError::kSyntax:
      return f.Fail(field, "\"" + field.text + "\" nie jest liczbą");
  }
  for (int k = scale; k < 4; ++k) v *= 10;
  out = v;
  return true;
}

bool QuantityOf(Failure& f, const Field& field, std::int64_t& out) {
  std::int64_t v = 0;
  switch (ParseExact(field.text, 3, INT32_MAX, v)) {
    case NumberError::kNone:
      out = v;
      return true;
    case NumberError::kPrecision:
      return f.Fail(field, "ilość " + field.text +
                               " ma więcej miejsc po przecinku, niż baza "
                               "przechowuje (3)");
    case NumberError::kRange:
      return f.Fail(field, "ilość " + field.text + " przekracza zakres bazy");
    case NumberError::kSyntax:
      break;
  }
  return f.Fail(field, "\"" + field.text + "\" nie jest liczbą");
}

bool RateOf(Failure& f, const Field& field, std::int64_t& out) {
  std::int64_t v = 0;
  switch (ParseExact(field.text, 4, kMaxMoney, v)) {
    case NumberError::kNone:
      out = v;
      return true;
    case NumberError::kPrecision:
      return f.Fail(field, "kurs waluty " + field.text +
                               " ma więcej miejsc po przecinku, niż "
                               "baza przechowuje (4)");
    default:
      return f.Fail(field, "kurs waluty " + field.text + " poza zakresem bazy");
  }
}

// Upper case, without blanks and dashes: tax numbers compare in this form.
std::string TaxKey(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// A Polish NIP in key form: the key without a leading "PL".
std::string PolishNip(std::string_view text) {
  std::string key = TaxKey(text);
  if (key.rfind("PL", 0) == 0) key.erase(0, 2);
  return key;
}

std::string JoinAddress(const ksef::Party& p) {
  std::string a = p.address1.text;
  if (p.address2.present() && !p.address2.text.empty())
    a += (a.empty() ? "" : ", ") + p.address2.text;
  return a;
}

const char* KindWord(const Prepared& d) { return d.correction ? "korektę" : "fakturę"; }

// The name of a row made from the summary, when the invoice gives no valued rows.
std::string SummaryRowName(const std::string& kind) {
  if (kind == "ZAL") return "Zaliczka";
  if (kind == "KOR_ZAL") return "Korekta zaliczki";
  if (kind == "ROZ" || kind == "KOR_ROZ") return "Rozliczenie zaliczek";
  if (kind == "KOR") return "Korekta wartości";
  return "Sprzedaż";
}

// --- Stage 1: the document alone ------------------------------------------------------------

class Preparer {
 public:
  Preparer(const ksef::Invoice& in, Prepared& out) : in_(in), d_(out) {}
  bool Run();
  const Problem& problem() const { return f_.problem(); }

 private:
  bool Kind();
  bool Buyer();
  bool Dates();
  bool Sums();
  bool Rows();
  bool Reconcile();
  bool Money();
  bool Payment();
  bool Currency();

  const ksef::Invoice& in_;
  Prepared& d_;
  Failure f_;
  // The rows that carry no amount (the valued ones become positions).
  std::vector<const ksef::Row*> plainRows_;
  int groupPercent_[kGroupCount];
  bool grossBased_[kGroupCount] = {};
};

bool Preparer::Run() {
  for (int& p : groupPercent_) p = -2;  // not named by a row yet
  return Kind() && Currency() && Buyer() && Dates() && Sums() && Rows() && Reconcile() && Money() &&
         Payment();
}

bool Preparer::Kind() {
  const std::string& kind = in_.kind.text;
  d_.kindName = kind;
  d_.correction = kind == "KOR" || kind == "KOR_ZAL" || kind == "KOR_ROZ";
  if (kind == "ZAL" || kind == "KOR_ZAL") d_.kindFlags = kAdvance | kPartialAdvance;
  if (kind == "ROZ" || kind == "KOR_ROZ") d_.kindFlags = kAdvance;
  if (in_.forReceipts.text == "1") d_.kindFlags |= kForReceipts;
  if (in_.splitPayment.text == "1") d_.stateFlags |= kSplitPayment;
  if (in_.related.text == "1") d_.procMarks |= 1 << 2;     // TP
  if (in_.triangular.text == "1") d_.procMarks |= 1 << 4;  // TT_D
  if (in_.margin.text == "1") return f_.Fail(in_.margin, kGroups[kGroupMargin].refusal);
  const RecordDef& def = d_.correction ? kCorrectionDef : kInvoiceDef;
  if (!TextFor(f_, in_.number, def, "number", d_.number)) return false;
  if (d_.correction) {
    if (in_.corrected.empty()) return f_.Fail(in_.kind, "korekta bez danych faktury korygowanej");
    const ksef::Corrected& c = in_.corrected.front();
    if (!TextFor(f_, c.number, def, "correctedNumber", d_.correctedNumber)) return false;
    d_.correctedDate = HostDateOf(c.date.text);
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
    d_.rate = kMoneyScale;
    return true;
  }
  // One rate per document: the advance invoice's own, or the one every row gives.
  const Field* given = in_.advanceRate.present() ? &in_.advanceRate : nullptr;
  std::int64_t rate = 0;
  if (given && !RateOf(f_, *given, rate)) return false;
  for (const ksef::Row& r : in_.rows) {
    if (!r.exchangeRate.present()) continue;
    std::int64_t v = 0;
    if (!RateOf(f_, r.exchangeRate, v)) return false;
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
  d_.rate = rate;
  if (!given)
    d_.notes.push_back("faktura w walucie " + d_.currency +
                       " nie podaje kursu; kurs w bazie pozostał pusty (eksport przyjmie 1)");
  return true;
}

bool Preparer::Buyer() {
  const ksef::Party& b = in_.buyer;
  const RecordDef& def = d_.correction ? kCorrectionDef : kInvoiceDef;
  const Field* idField = nullptr;
  std::string id;
  std::string country;
  if (b.nip.present()) {
    idField = &b.nip;
    id = b.nip.text;
    d_.buyerKey = PolishNip(id);
    d_.buyerPolish = true;
  } else if (b.euCode.present()) {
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
  if (country == "PL") country.clear();
  if (idField && !TextFor(f_, *idField, id, def, "contractorNip", d_.buyerNip)) return false;
  if (!TextFor(f_, b.country.present() ? b.country : (idField ? *idField : b.name), country, def,
               "countryCode", d_.buyerCountry))
    return false;
  if (b.name.present() && !TextFor(f_, b.name, def, "contractorName", d_.buyerName)) return false;
  if (b.address1.present() &&
      !TextFor(f_, b.address1, JoinAddress(b), def, "contractorAddress", d_.buyerAddress))
    return false;
  if (b.email.present() && !TextFor(f_, b.email, kContractorDef, "email", d_.buyerEmail))
    return false;
  return true;
}

bool Preparer::Dates() {
  d_.issueIso = in_.issueDate.text;
  d_.issueDate = HostDateOf(in_.issueDate.text);
  std::string sale;
  if (in_.saleDate.present()) {
    sale = in_.saleDate.text;
  } else if (in_.periodTo.present()) {
    sale = in_.periodTo.text;
  } else {
    // Rows may carry their own dates of delivery; the host keeps one per document.
    std::set<std::string> dates;
    for (const ksef::Row& r : in_.rows)
      if (r.saleDate.present()) dates.insert(r.saleDate.text);
    if (!dates.empty()) {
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
    auto vat = kGroups[g].vat ? in_.sums.find(kGroups[g].vat) : in_.sums.end();
    if (net == in_.sums.end() && vat == in_.sums.end()) continue;
    const Field& where = net != in_.sums.end() ? net->second : vat->second;
    if (kGroups[g].refusal) return f_.Fail(where, kGroups[g].refusal);
    Sum s;
    s.group = g;
    s.line = where.line;
    if (net != in_.sums.end() && !MoneyOf(f_, net->second, s.net)) return false;
    if (vat != in_.sums.end() && !MoneyOf(f_, vat->second, s.vat)) return false;
    d_.sums.push_back(s);
  }
  return true;
}

bool Preparer::Rows() {
  const RecordDef& pos = d_.correction ? kCorrectionPositionDef : kInvoicePositionDef;
  bool anyNet = false, anyGross = false;
  for (const ksef::Row& r : in_.rows) {
    if (r.ossRate.present()) return f_.Fail(r.ossRate, kGroups[kGroupOss].refusal);
    if (r.before.text == "1" && !d_.correction)
      return f_.Fail(r.before,
                     "znacznik stanu przed korektą (StanPrzed) w fakturze, która nie "
                     "jest korektą");
    // Markings count for the document whether or not the row has an amount.
    if (r.gtu.present()) {
      int n = std::atoi(r.gtu.text.c_str() + (r.gtu.text.size() > 4 ? 4 : 0));
      if (n >= 1 && n <= 32) d_.gtuMask |= std::int64_t{1} << (n - 1);
    }
    if (r.procedure.present()) {
      int bit = -1;
      for (int b = 0; b < 14 && bit < 0; ++b)
        if (ProcedureMarkName(b) == r.procedure.text) bit = b;
      if (bit < 0)
        return f_.Fail(r.procedure,
                       "oznaczenie procedury " + r.procedure.text + " nie ma odpowiednika w bazie");
      d_.procMarks |= std::int64_t{1} << bit;
    }
    int group = -1, percent = -1;
    if (r.rate.present()) {
      for (const RateName& n : kRates)
        if (r.rate.text == n.text) {
          group = n.group;
          percent = n.percent;
        }
      if (group < 0) return f_.Fail(r.rate, "nieznana stawka VAT \"" + r.rate.text + "\"");
      if (groupPercent_[group] != -2 && groupPercent_[group] != percent)
        return f_.Fail(r.rate, "stawki " + std::to_string(groupPercent_[group]) + "% i " +
                                   r.rate.text + "% w jednej sumie " + kGroups[group].net +
                                   "; baza nie może ich rozdzielić");
      groupPercent_[group] = percent;
    }
    bool valued = r.net.present() || r.gross.present();
    if (!valued) {
      plainRows_.push_back(&r);
      continue;
    }
    Position p;
    p.line = r.line;
    if (!TextFor(f_, r.name, pos, "name", p.name)) return false;
    if (r.index.present() && !TextFor(f_, r.index, pos, "code", p.code)) return false;
    if (r.unit.present() && !TextFor(f_, r.unit, pos, "unit", p.unit)) return false;
    const Field& cls = r.pkwiu.present() ? r.pkwiu : r.cn.present() ? r.cn : r.pkob;
    if (cls.present() && !TextFor(f_, cls, pos, "classification", p.classification)) return false;
    if (r.quantity.present() && !QuantityOf(f_, r.quantity, p.quantity)) return false;
    if (r.netPrice.present()) {
      if (!MoneyOf(f_, r.netPrice, p.netPrice)) return false;
      p.netPriceGiven = true;
    }
    if (r.grossPrice.present()) {
      if (!MoneyOf(f_, r.grossPrice, p.grossPrice)) return false;
      p.grossPriceGiven = true;
    }
    if (group < 0) {
      // A row without a rate takes the document's only one.
      if (d_.sums.size() != 1)
        return f_.Fail(r.line, "FaWiersz",
                       "wiersz z wartością, ale bez stawki VAT (P_12), a "
                       "faktura ma więcej niż jedną stawkę");
      group = d_.sums.front().group;
    }
    p.group = group;
    int pct = percent >= 0 ? percent
                           : (groupPercent_[group] >= 0 ? groupPercent_[group]
                                                        : std::max(kGroups[group].percent, 0));
    std::int64_t given = 0;
    if (r.vat.present() && !MoneyOf(f_, r.vat, given)) return false;
    if (r.net.present()) {
      anyNet = true;
      if (!MoneyOf(f_, r.net, p.net)) return false;
      if (r.vat.present()) {
        p.vat = given;
      } else if (r.gross.present()) {
        std::int64_t g = 0;
        if (!MoneyOf(f_, r.gross, g)) return false;
        p.vat = g - p.net;
      } else {
        p.vat = ToGrosz(MulDivRound(p.net, pct, 100));
      }
    } else {
      anyGross = true;
      grossBased_[group] = true;
      std::int64_t g = 0;
      if (!MoneyOf(f_, r.gross, g)) return false;
      p.vat = r.vat.present() ? given : ToGrosz(MulDivRound(g, pct, 100 + pct));
      p.net = g - p.vat;
    }
    if (p.quantity == 0 && p.net != 0 && !d_.correction)
      return f_.Fail(r.quantity, "ilość 0 przy wartości " + Amount(p.net) +
                                     "; baza pomija wiersze faktury bez ilości");
    // Unit prices: the one given, the other through the rate; else from the value.
    auto perUnit = [&](std::int64_t value) {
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
  }
  // Net prices decide the calculation basis unless every valued row is given gross.
  d_.calcFlags = anyGross && !anyNet ? 0 : 1;
  for (int g = 0; g < kGroupCount; ++g) {
    if (groupPercent_[g] == -2) groupPercent_[g] = kGroups[g].percent;
    d_.groupPercent[static_cast<std::size_t>(g)] = groupPercent_[g];
  }
  for (Sum& s : d_.sums) s.percent = groupPercent_[s.group];
  return true;
}

// Makes the rows add up to the invoice's own sums, so that the export's decree (from the rows)
// and its register (from the stored summary) carry the same amounts.
bool Preparer::Reconcile() {
  bool settlement = d_.kindName == "ROZ" || d_.kindName == "KOR_ROZ";
  if (d_.positions.empty()) {
    if (d_.sums.empty()) {
      std::int64_t total = 0;
      if (!MoneyOf(f_, in_.total, total)) return false;
      if (total == 0) return true;  // nothing to register: a correction of data only
      // A simplified invoice may give the gross amount and the rate alone.
      int group = -1;
      for (const ksef::Row* r : plainRows_) {
        if (!r->rate.present()) continue;
        int g = -1;
        for (const RateName& n : kRates)
          if (r->rate.text == n.text) g = n.group;
        if (group >= 0 && g != group) group = -3;
        if (group != -3) group = g;
      }
      if (d_.kindName != "UPR" || group < 0)
        return f_.Fail(in_.total, "faktura podaje kwotę należności " + Amount(total) +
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
      d_.notes.push_back("faktura uproszczona bez sum według stawek: netto " + Amount(s.net) +
                         " i VAT " + Amount(s.vat) + " wyliczono z kwoty należności");
    }
    // No valued rows: one row per rate from the summary; a single descriptive row lends its
    // name, unit and quantity.
    const ksef::Row* only =
        plainRows_.size() == 1 && d_.sums.size() == 1 ? plainRows_.front() : nullptr;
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
        if (only->quantity.present() && !QuantityOf(f_, only->quantity, p.quantity)) return false;
        if (p.quantity == 0) p.quantity = kQuantityScale;
      }
      int pct = std::max(s.percent, 0);
      p.netPrice = MulDivRound(p.net, kQuantityScale, p.quantity);
      p.grossPrice = MulDivRound(p.netPrice, 100 + pct, 100);
      d_.positions.push_back(p);
    }
    return true;
  }
  // Valued rows: per group, their sums against the invoice's.
  for (int g = 0; g < kGroupCount; ++g) {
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
    if (!rows && !sum) continue;
    std::int64_t net = sum ? sum->net : 0, vat = sum ? sum->vat : 0;
    if (rowsNet == net && rowsVat == vat) continue;
    if (settlement) {
      // A settlement invoice lists the whole order; the advances already invoiced come off.
      Position p;
      p.group = g;
      p.name = "Rozliczenie zaliczek";
      p.net = net - rowsNet;
      p.vat = vat - rowsVat;
      p.netPrice = p.net;
      p.grossPrice = p.net + p.vat;
      d_.positions.push_back(p);
      continue;
    }
    std::string groupName = std::string(kGroups[g].net) + " (" + kGroups[g].label + ")";
    if (!sum)
      return f_.Fail(largest->line, "FaWiersz",
                     "wiersze ze stawką " + std::string(kGroups[g].label) + " mają wartość netto " +
                         Amount(rowsNet) + ", a faktura nie podaje sumy " + kGroups[g].net);
    if (!rows)
      return f_.Fail(sum->line, kGroups[g].net,
                     "suma " + groupName + " wynosi " + Amount(net) +
                         ", a żaden wiersz faktury nie ma tej stawki");
    // Rows given gross: the gross must agree; the tax of the rows is only derived.
    std::int64_t mismatch = grossBased_[g] ? (rowsNet + rowsVat) - (net + vat) : rowsNet - net;
    if (mismatch != 0)
      return f_.Fail(sum->line, kGroups[g].net,
                     "wiersze ze stawką " + std::string(kGroups[g].label) + " dają " +
                         (grossBased_[g] ? "brutto " + Amount(rowsNet + rowsVat) + ", a suma "
                                         : "netto " + Amount(rowsNet) + ", a suma ") +
                         groupName +
                         (grossBased_[g] ? " z podatkiem wynosi " + Amount(net + vat)
                                         : " wynosi " + Amount(net)));
    // The tax of the rows is computed per row; the invoice's own total per rate wins, the
    // rounding goes to the largest row.
    std::int64_t diff = vat - rowsVat;
    if (std::llabs(diff) > kGrosz * rows)
      return f_.Fail(sum->line, kGroups[g].vat ? kGroups[g].vat : kGroups[g].net,
                     "podatek " + Amount(vat) + " nie odpowiada stawce wierszy (z wierszy " +
                         Amount(rowsVat) + ")");
    largest->vat += diff;
    if (grossBased_[g]) largest->net -= diff;
  }
  return true;
}

bool Preparer::Money() {
  if (!MoneyOf(f_, in_.total, d_.gross)) return false;
  std::int64_t net = 0;
  d_.vatTotal = 0;
  for (const Sum& s : d_.sums) {
    net += s.net;
    d_.vatTotal += s.vat;
  }
  std::int64_t diff = d_.gross - (net + d_.vatTotal);
  if (diff != 0) {
    // Gross computed per row may differ by grosze from net and tax computed per rate. The
    // register keeps the rates' sums, the settlement the amount due; the rows take up the
    // difference so that the decree balances.
    Position* largest = nullptr;
    for (Position& p : d_.positions)
      if (p.rowKind == 1 && (!largest || std::llabs(p.net) > std::llabs(largest->net)))
        largest = &p;
    std::int64_t allowed =
        kGrosz * std::max<std::int64_t>(1, static_cast<std::int64_t>(d_.positions.size()));
    if (!largest || std::llabs(diff) > allowed)
      return f_.Fail(in_.total, "kwota należności P_15 = " + Amount(d_.gross) +
                                    " nie zgadza się z sumą wartości netto i podatku według "
                                    "stawek (" +
                                    Amount(net + d_.vatTotal) + ")");
    largest->net += diff;
    d_.notes.push_back("różnica zaokrągleń " + Amount(diff) +
                       " między P_15 a sumą według stawek "
                       "dopisana do wartości netto wiersza \"" +
                       largest->name + "\"");
  }
  // What is still to be paid.
  const ksef::Payment& pay = in_.payment;
  if (pay.paid.text == "1") {
    d_.paid = d_.gross;
  } else if (pay.partial.present()) {
    for (const Field& a : pay.partialAmounts) {
      std::int64_t v = 0;
      if (!MoneyOf(f_, a, v)) return false;
      d_.paid += v;
    }
  }
  std::int64_t due = d_.gross;
  if (in_.toPay.present() && !MoneyOf(f_, in_.toPay, due)) return false;
  if (in_.toRefund.present()) {
    if (!MoneyOf(f_, in_.toRefund, due)) return false;
    due = -due;
  }
  d_.toPay = due - d_.paid;
  return true;
}

bool Preparer::Payment() {
  static constexpr const char* kForms[] = {
      "", "gotówka", "karta", "bon", "czek", "kredyt kupiecki", "przelew", "płatność mobilna"};
  const ksef::Payment& pay = in_.payment;
  if (pay.form.present()) {
    int code = std::atoi(pay.form.text.c_str());
    d_.paymentText = code >= 1 && code <= 7 ? kForms[code] : "przelew";
  } else if (pay.otherText.present()) {
    // A form of the database's own list: a text of at most 255 characters.
    std::string why = CheckStoredText(pay.otherText.text, 255);
    if (!why.empty()) return f_.Fail(pay.otherText, "tekst \"" + pay.otherText.text + "\": " + why);
    d_.paymentText = pay.otherText.text;
  } else {
    // No form named: a transfer, the usual way between businesses.
    d_.paymentText = "przelew";
  }
  int days = 0;
  if (!pay.dueDates.empty()) {
    std::string first = pay.dueDates.front().text;
    for (const Field& f : pay.dueDates) first = std::min(first, f.text);
    auto due = DayOf(first), issued = DayOf(d_.issueIso);
    if (due && issued) days = static_cast<int>(*due - *issued);
  } else if (pay.termCount.present()) {
    std::string unit = pay.termUnit.text;
    if (unit == "Dzień" || unit == "dzień" || unit == "Dni" || unit == "dni" || unit == "Dzien" ||
        unit == "dzien")
      days = std::atoi(pay.termCount.text.c_str());
  }
  d_.paymentDays = std::clamp(days, 0, 32767);
  return true;
}

// The KSeF number as KSeF writes it.
bool IsKsefNumber(const std::string& text) {
  static const std::regex pattern(
      "([1-9]((\\d[1-9])|([1-9]\\d))\\d{7}|M\\d{9}|[A-Z]{3}\\d{7})-"
      "(20[2-9][0-9]|2[1-9][0-9]{2}|[3-9][0-9]{3})(0[1-9]|1[0-2])(0[1-9]|[1-2][0-9]|3[0-1])-"
      "([0-9A-F]{6})-?([0-9A-F]{6})-([0-9A-F]{2})");
  return text.size() <= kKsefNumberWidth && std::regex_match(text, pattern);
}

// --- Stage 2: in the transaction --------------------------------------------------------------

// Runs a statement to its first row; the row stays readable until the statement goes.
struct Query {
  PooledStatement stmt;
  int rc = SQLITE_ERROR;
  Query(Store::Impl& impl, const std::string& sql, std::string* error)
      : stmt(impl.Statement(sql, error)) {}
  bool Bind(int i, const std::string& text) {
    return stmt && sqlite3_bind_text(stmt.get(), i, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool Bind(int i, std::int64_t n) {
    return stmt && sqlite3_bind_int64(stmt.get(), i, n) == SQLITE_OK;
  }
  bool Step() {
    rc = stmt ? sqlite3_step(stmt.get()) : SQLITE_ERROR;
    return rc == SQLITE_ROW;
  }
  bool ok() const { return rc == SQLITE_ROW || rc == SQLITE_DONE; }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt.get(), col); }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt.get(), col);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

// What the transaction ends in.
enum class Stored { kNew, kAlready, kRefused };

// Stores one prepared invoice in one transaction, in this order: the seller against the firm
// (or the firm adopted), a duplicate, the VAT codes, the contractor, goods, the payment form,
// then the document with its rows and summary. Any refusal rolls everything back.
class Saver {
 public:
  Saver(Store::Impl& impl, const KsefOptions& options, const ksef::Invoice& in, Prepared& d)
      : impl_(impl), options_(options), in_(in), d_(d), w_(impl, Writer::Mode::kAppend) {}

  Stored Run();
  const Problem& problem() const { return f_.problem(); }
  const std::string& message() const { return message_; }

 private:
  bool Firm();
  bool AdoptFirm(Query& firm);
  bool Duplicate();
  bool Codes();
  bool Contractor();
  bool Goods();
  bool PaymentForm();
  bool Document();

  bool DbFail(const std::string& why) {
    return f_.Fail(
        0, "", "błąd bazy danych: " + (why.empty() ? std::string(sqlite3_errmsg(impl_.db)) : why));
  }
  // Passes on a refusal of the texts' checks.
  bool Refused(const Failure& f, const std::string& prefix = "") {
    return f_.Fail(f.problem().line, f.problem().element, prefix + f.problem().reason);
  }

  Store::Impl& impl_;
  const KsefOptions& options_;
  const ksef::Invoice& in_;
  Prepared& d_;
  Writer w_;
  Failure f_;
  std::string error_;
  std::string message_;
  bool already_ = false;
  std::map<int, int> codes_;                        // rate group → the host's VAT code
  std::vector<std::array<std::int64_t, 4>> slots_;  // code, net, VAT, gross
  std::int64_t contractorId_ = 0;
  std::string contractorCode_;
  bool newContractor_ = false;
  std::int64_t paymentForm_ = 0;
};

Stored Saver::Run() {
  if (!w_.ok()) {
    DbFail(w_.error());
    return Stored::kRefused;
  }
  if (!Firm() || !Duplicate()) return already_ ? Stored::kAlready : Stored::kRefused;
  if (!Codes() || !Contractor() || !Goods() || !PaymentForm() || !Document())
    return Stored::kRefused;
  if (!w_.Commit(&error_)) {
    DbFail(error_);
    return Stored::kRefused;
  }
  return Stored::kNew;
}

// The seller must be the firm of this database.
bool Saver::Firm() {
  Query firm(impl_, "SELECT " + Store::Impl::Columns(kFirmDef, "") + " FROM firm WHERE row = 1",
             &error_);
  if (!firm.Step()) return DbFail(error_);
  std::string firmNip = firm.Text(FieldIndex(kFirmDef, "nip"));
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
  const ksef::Party& s = in_.seller;
  Failure f;
  RowBuilder row(kFirmDef);
  for (std::size_t i = 0; i < kFirmDef.fields.size(); ++i)
    row.Text(kFirmDef.fields[i].name, firm.Text(static_cast<int>(i)));
  // "ul. Kwiatowa 1 m. 2" and "00-001 Warszawa": street, house, flat, postal code, city.
  std::string street = s.address1.text, house, flat, postal, city = s.address2.text;
  static const std::regex flatMark("^(.*\\S)\\s+(?:m\\.|lok\\.|lokal)\\s*(\\S+)$");
  static const std::regex houseFlat("^(.*\\S)\\s+(\\d[^\\s/]*)(?:/(\\S+))?$");
  static const std::regex postalCity("^(\\d{2}-\\d{3})\\s+(.+)$");
  std::smatch m;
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
    if (!TextFor(f, *p.where, p.value, kFirmDef, p.field, text))
      return Refused(f, "dane sprzedawcy nie mieszczą się w danych firmy: ");
    row.Text(p.field, text);
  }
  if (s.email.present()) {
    if (!TextFor(f, s.email, kFirmDef, "email", text)) return Refused(f);
    row.Text("email", text);
  }
  w_.Firm(row.row());
  d_.notes.push_back("dane sprzedawcy (NIP " + s.nip.text + ") przyjęto jako dane firmy");
  return true;
}

// The same invoice again changes nothing; another one under its number is refused.
bool Saver::Duplicate() {
  const std::string table = d_.correction ? "correction" : "invoice";
  const std::string what = d_.correction ? "korekta" : "faktura";
  if (!d_.ksefNumber.empty()) {
    Query q(impl_, "SELECT \"documentId\", \"number\" FROM " + table + " WHERE \"ksefNumber\" = ?1",
            &error_);
    q.Bind(1, d_.ksefNumber);
    if (q.Step()) {
      message_ = what + " o numerze KSeF " + d_.ksefNumber + " (" + q.Text(1) + ", dokument " +
                 std::to_string(q.Int(0)) + ") już zaimportowana, nic nie zmieniono";
      already_ = true;
      return false;
    }
    if (!q.ok()) return DbFail(error_);
  }
  Query q(impl_,
          "SELECT \"documentId\", \"issueDate\", \"grossAmount\", \"ksefNumber\" FROM " + table +
              " WHERE \"number\" = ?1",
          &error_);
  q.Bind(1, d_.number);
  if (!q.Step()) return q.ok() || DbFail(error_);
  std::string date = q.Text(1);
  std::string ksef = q.Text(3);
  bool same = date == d_.issueDate && q.Int(2) == d_.gross &&
              (ksef.empty() || d_.ksefNumber.empty() || ksef == d_.ksefNumber);
  if (!same) {
    std::string iso = date.size() == 8
                          ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2)
                          : date;
    return f_.Fail(in_.number, "w bazie jest już inny dokument o numerze " + d_.number +
                                   " (z dnia " + iso + ", brutto " + Amount(q.Int(2)) +
                                   "); numer faktury sprzedaży musi być jednoznaczny");
  }
  message_ = what + " " + d_.number + " (dokument " + std::to_string(q.Int(0)) +
             ") już zaimportowana, nic nie zmieniono";
  already_ = true;
  return false;
}

// VAT codes from the database's rate table; the summary per code (the three 0 % sums share one).
bool Saver::Codes() {
  if (!impl_.LoadRates()) return DbFail("");
  auto codeOf = [&](int group, int percent) {
    if (kGroups[group].specialCode) return kGroups[group].specialCode;
    int code = 0;
    for (const auto& [c, pct] : impl_.rates)
      if (c != 0 && c != 5 && c != 8 && c != 9 && pct && *pct == percent * kMoneyScale &&
          (code == 0 || c < code))
        code = c;
    return code;
  };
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
  bool exportSale = false;
  for (const Sum& s : d_.sums) exportSale = exportSale || kGroups[s.group].exportSale;
  for (const Position& p : d_.positions) exportSale = exportSale || kGroups[p.group].exportSale;
  d_.kind = d_.correction ? (exportSale ? kKindCorrectionExport : kKindCorrectionDomestic)
                          : (exportSale ? kKindInvoiceExport : kKindInvoiceDomestic);
  return true;
}

// The buyer: found again by tax number, or by name and address without one; else added.
bool Saver::Contractor() {
  if (d_.buyerKey.empty() && d_.buyerName.empty() && d_.buyerAddress.empty()) return true;
  // The stored tax number in key form (SQLite's UPPER changes ASCII only, as TaxKey does).
  const std::string key = "REPLACE(REPLACE(UPPER(\"nip\"), '-', ''), ' ', '')";
  std::string where = d_.buyerKey.empty() ? key + " = '' AND \"name\" = ?2 AND \"address\" = ?3"
                      : d_.buyerPolish    ? key + " IN (?1, 'PL' || ?1)"
                                          : key + " = ?1";
  Query q(impl_, "SELECT \"id\", \"code\" FROM contractor WHERE " + where + " ORDER BY row LIMIT 1",
          &error_);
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
  if (!q.ok()) return DbFail(error_);
  Query next(impl_, "SELECT COALESCE(MAX(\"id\"), 0) + 1 FROM contractor WHERE \"id\" > 0",
             &error_);
  if (!next.Step()) return DbFail(error_);
  contractorId_ = next.Int(0);
  if (contractorId_ > INT32_MAX) return f_.Fail(0, "", "brak wolnego numeru kontrahenta");
  // A code of its own: "K" and the id, or the next number no contractor has as its code.
  for (std::int64_t n = contractorId_; contractorCode_.empty(); ++n) {
    char code[24];
    std::snprintf(code, sizeof code, "K%06lld", static_cast<long long>(n));
    Query taken(impl_, "SELECT 1 FROM contractor WHERE \"code\" = ?1", &error_);
    taken.Bind(1, std::string(code));
    if (!taken.Step()) {
      if (!taken.ok()) return DbFail(error_);
      contractorCode_ = code;
    }
  }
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
  w_.Contractor(c.row());
  newContractor_ = true;
  return true;
}

// Each row name that the goods catalogue can hold is found again or added.
bool Saver::Goods() {
  std::int64_t nextKey = 0;
  std::set<std::string> seen;
  for (const Position& p : d_.positions) {
    if (p.name.empty() || !seen.insert(p.name).second) continue;
    std::string mazovia;
    // The goods chooser takes 40 characters of a name.
    if (!Utf8ToMazovia(p.name, mazovia) || mazovia.size() > 40) continue;
    Query q(impl_, "SELECT 1 FROM goods WHERE \"name\" = ?1", &error_);
    q.Bind(1, p.name);
    if (q.Step()) continue;
    if (!q.ok()) return DbFail(error_);
    if (nextKey == 0) {
      Query k(impl_, "SELECT COALESCE(MAX(\"key\"), 0) + 1 FROM goods", &error_);
      if (!k.Step()) return DbFail(error_);
      nextKey = std::max<std::int64_t>(k.Int(0), 1);
    }
    if (nextKey > INT16_MAX) {
      d_.notes.push_back("katalog towarów pełny: \"" + p.name + "\" nie został do niego dodany");
      continue;
    }
    RowBuilder g(kGoodsDef);
    g.Set("key", nextKey++).Text("name", p.name).Set("attr", 1);
    w_.Goods(g.row());
  }
  return true;
}

// The payment form by its text, added when the database has none of that name.
bool Saver::PaymentForm() {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string wanted = lower(d_.paymentText);
  Query q(impl_, "SELECT code, text FROM payment_form ORDER BY code", &error_);
  std::int64_t maxCode = -1;
  while (q.Step()) {
    maxCode = std::max(maxCode, q.Int(0));
    std::string text = lower(q.Text(1));
    if (text == wanted || (wanted == "kredyt kupiecki" && text == "kredyt")) {
      paymentForm_ = q.Int(0);
      return true;
    }
  }
  if (!q.ok()) return DbFail(error_);
  if (maxCode + 1 > INT16_MAX) return f_.Fail(0, "", "brak wolnego kodu formy płatności");
  paymentForm_ = maxCode + 1;
  w_.PaymentForm(static_cast<int>(paymentForm_), d_.paymentText);
  return true;
}

// The document, its rows and its summary.
bool Saver::Document() {
  const std::string table = d_.correction ? "correction" : "invoice";
  Query q(impl_, "SELECT COALESCE(MAX(\"documentId\"), 0) + 1 FROM " + table, &error_);
  if (!q.Step()) return DbFail(error_);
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
  std::int64_t row = w_.Document(d_.correction, doc.row(), true);
  const RecordDef& posDef = d_.correction ? kCorrectionPositionDef : kInvoicePositionDef;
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
    w_.Position(d_.correction, row, seq++, r.row());
  };
  for (const Position& p : d_.positions) position(p, 1);
  if (d_.correction) {
    // The goods of the correction as they are after it, for the export's goods blocks.
    std::set<std::string> named;
    for (auto it = d_.positions.rbegin(); it != d_.positions.rend(); ++it) {
      if (!named.insert(it->name).second) continue;
      Position g = *it;
      g.quantity = std::llabs(g.quantity);
      g.net = std::llabs(g.net);
      g.vat = std::llabs(g.vat);
      position(g, 2);
    }
  }
  for (std::size_t k = 0; k < slots_.size(); ++k)
    w_.SummarySlot(d_.correction, row, static_cast<int>(k), static_cast<int>(slots_[k][0]),
                   slots_[k][1], slots_[k][2], slots_[k][3]);
  message_ = std::string("zaimportowano ") + KindWord(d_) + " " + d_.number + " (" + d_.kindName +
             ", rodzaj " + std::to_string(d_.kind) + ", dokument " + std::to_string(documentId) +
             ", wierszy: " + std::to_string(d_.positions.size()) + ", brutto " + Amount(d_.gross) +
             " " + d_.currency + ")";
  if (contractorId_)
    message_ += ", kontrahent " + contractorCode_ + (newContractor_ ? " (nowy)" : "");
  if (!d_.ksefNumber.empty()) message_ += ", numer KSeF " + d_.ksefNumber;
  return true;
}

}  // namespace

struct KsefImporter::Impl {
  Store& store;
  KsefOptions options;
  ksef::Reader reader;
  bool ready = false;

  Impl(Store& s, KsefOptions o) : store(s), options(std::move(o)) {}
};

KsefImporter::KsefImporter(Store& store, KsefOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

KsefImporter::~KsefImporter() = default;

bool KsefImporter::Ready(std::string* error) {
  if (!impl_->ready) impl_->ready = impl_->reader.LoadSchema(impl_->options.schemaDir, error);
  return impl_->ready;
}

KsefFileResult KsefImporter::ImportFile(const std::string& path) {
  KsefFileResult result;
  result.path = path;
  auto refuse = [&](const Problem& p) {
    result.outcome = KsefOutcome::kRefused;
    result.message.clear();
    if (p.line > 0) result.message += "wiersz " + std::to_string(p.line) + ", ";
    if (!p.element.empty()) result.message += "element " + p.element + ": ";
    result.message += p.reason;
    return result;
  };
  if (!impl_->ready) return refuse({0, "", "schemat FA(3) nie został wczytany"});
  ksef::Invoice in;
  Problem problem;
  if (!impl_->reader.Read(path, in, problem)) return refuse(problem);
  Prepared d;
  Preparer preparer(in, d);
  if (!preparer.Run()) return refuse(preparer.problem());
  // The KSeF number: given for this file, or the file's name when KSeF gave it that.
  std::string stem = platform::PathUtf8(platform::Utf8Path(path).stem());
  if (!impl_->options.ksefNumber.empty()) {
    if (!IsKsefNumber(impl_->options.ksefNumber))
      return refuse({0, "", "\"" + impl_->options.ksefNumber + "\" nie jest numerem KSeF"});
    d.ksefNumber = impl_->options.ksefNumber;
  } else if (IsKsefNumber(stem)) {
    d.ksefNumber = stem;
  }
  Saver saver(impl_->store.impl(), impl_->options, in, d);
  switch (saver.Run()) {
    case Stored::kRefused:
      return refuse(saver.problem());
    case Stored::kAlready:
      result.outcome = KsefOutcome::kAlreadyImported;
      result.message = saver.message();
      return result;
    case Stored::kNew:
      break;
  }
  result.outcome = KsefOutcome::kImported;
  result.message = saver.message();
  result.notes = std::move(d.notes);
  return result;
}

std::vector<std::string> ListKsefFiles(const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path fsPath = platform::Utf8Path(path);
    if (fs::is_directory(fsPath, ec)) {
      std::vector<std::string> found;
      for (auto it = fs::recursive_directory_iterator(fsPath, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        std::string ext = platform::PathUtf8(it->path().extension());
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".xml" && it->is_regular_file(e))
          found.push_back(platform::GenericPathUtf8(it->path()));
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::exists(fsPath, ec)) {
      files.push_back(path);
    } else if (missing) {
      missing->push_back(path);
    }
  }
  return files;
}

}  // namespace host::store
