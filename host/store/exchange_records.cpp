// The records of a host-data exchange document (JSON): every value checked against its field
// (type, range, text rules, dates), the record named with its array, index and id when it is
// refused; then the whole database replaced in one transaction.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core/calendar.h"
#include "store/decimal.h"
#include "store/exchange.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

using Json = nlohmann::json;

// The limit handed to ParseDecimal for every money field and every summary amount, in scaled
// units. It is the same bound that RangeOf in fields.cpp gives kMoney fields, so a value taken
// here also passes CheckRecordNumber.
constexpr std::int64_t kMaxMoneyUnits = std::int64_t{1} << 53;  // exact in a double

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Gives the Polish name of a JSON type, used only in refusal messages. Signed and unsigned
// integers both fall to the default "liczba"; only floats get a name of their own.
const char* TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "obiekt";
    case Json::value_t::array:
      return "lista";
    case Json::value_t::string:
      return "tekst";
    case Json::value_t::boolean:
      return "wartość logiczna";
    case Json::value_t::number_float:
      return "liczba ułamkowa";
    default:
      return "liczba";
  }
}

// `expected` is a phrase that reads after "oczekiwano". For example, WrongType("listy", 5) gives
// "zły typ: oczekiwano listy, jest liczba".
Status WrongType(const char* expected, const Json& v) {
  return Status::Invalid(std::string("zły typ: oczekiwano ") + expected + ", jest " + TypeName(v));
}

// Works in two phases. Read fills the members below from the JSON and stops at the first refusal,
// which can leave them half filled. Write then turns them into Writer calls. ImportDocument calls
// Write only after Read succeeds, and that order must stay.
class Importer {
 public:
  // Reads and checks the whole document; nothing is written.
  Status Read(const Json& doc);
  // Replaces the database's contents with what Read took.
  Status Write(Store::Impl& impl) const;

 private:
  // One invoice or correction. `row` holds its own fields and `positions` holds one row per
  // element of "positions". `hasSummary` becomes true whenever a "vatSummary" key was given, even
  // an empty list. `summary` keeps the slots in the order of that list.
  struct Document {
    Row row;
    std::vector<Row> positions;
    bool hasSummary = false;
    std::vector<std::array<std::int64_t, 4>> summary;  // code, net, vat, gross
  };

  // Puts the location before a reason. For example, where "invoices[2] (documentId 17)" and field
  // "net" give the prefix "invoices[2] (documentId 17), pole "net": ". An empty field leaves out
  // the field part.
  static Status Fail(const std::string& where, std::string_view field, const Status& why) {
    std::string at = where;
    if (!field.empty()) at += ", pole \"" + std::string(field) + "\"";
    return why.Prefixed(at + ": ");
  }
  static Status Fail(const std::string& where, std::string_view field, std::string reason) {
    return Fail(where, field, Status::Invalid(std::move(reason)));
  }
  static Status ReadValue(const Json& v, const FieldDef& f, Value& out);
  static Status ReadInt(const Json& v, std::int64_t lo, std::int64_t hi, std::int64_t& out);
  static Status ReadScaled(const Json& v, int digits, std::int64_t limit, std::int64_t& out);
  static Status ReadNames(const Json& v, bool gtu, std::int64_t& out);
  static Status ReadDate(const Json& v, Value& out);
  static Status ReadRecord(const Json& obj, const RecordDef& def, const std::string& where,
                           Row& row, std::initializer_list<std::string_view> nested);
  static std::string Where(std::string_view array, std::size_t index, const Json& obj,
                           std::string_view idField);
  Status ReadDocuments(const Json& list, bool correction);
  Status ReadDocument(const Json& obj, const std::string& where, bool correction,
                      Document& doc) const;
  Status ReadSummary(const Json& list, const std::string& where, Document& doc) const;
  Status ReadCodes(const std::string& key, const Json& list);
  Status ReadKeyed(const std::string& key, const Json& list);

  bool haveFirm_ = false;
  Row firm_;
  std::vector<std::pair<int, std::optional<std::int64_t>>> rates_;
  bool haveRates_ = false;
  std::vector<std::pair<int, std::string>> forms_;
  bool haveForms_ = false;
  std::vector<Row> contractors_;
  std::vector<Row> goods_;
  std::vector<Document> documents_[2];
};

// Every caller passes lo ≤ 0, so an unsigned JSON number needs only the upper check. The unsigned
// case is tested first because is_number_integer is also true for unsigned values, and reading one
// above INT64_MAX as int64 would wrap. A float such as 3.0 is refused as the wrong type.
Status Importer::ReadInt(const Json& v, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  auto outside = [&](const std::string& n) {
    return Status::Invalid("wartość " + n + " poza zakresem " + std::to_string(lo) + ".." +
                           std::to_string(hi));
  };
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return outside(std::to_string(u));
    out = static_cast<std::int64_t>(u);
    return Status();
  }
  if (!v.is_number_integer()) return WrongType("liczby całkowitej", v);
  std::int64_t n = v.get<std::int64_t>();
  if (n < lo || n > hi) return outside(std::to_string(n));
  out = n;
  return Status();
}

// A number may come as a string, an integer or a float. Each is first turned into decimal text, so
// "12.5" and 12.5 reach ParseDecimal as the same text, with `digits` fraction places and `limit`
// in scaled units.
Status Importer::ReadScaled(const Json& v, int digits, std::int64_t limit, std::int64_t& out) {
  std::string text;
  if (v.is_string()) {
    text = v.get<std::string>();
  } else if (v.is_number_integer() || v.is_number_unsigned()) {
    text = v.dump();
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound of 1e15 refuses infinities, NaN and huge floats before formatting. It also keeps
    // the fixed form short.
    if (!std::isfinite(d) || std::fabs(d) >= 1e15) return Status::Invalid("wartość poza zakresem");
    // The shortest decimal that gives this double back: the number as it was written.
    char buffer[1100];  // room for the longest fixed form of a double
    // std::to_chars with a format but no precision writes the shortest text that reads back as the
    // same double. So 0.1 becomes "0.1", not its long binary expansion.
    auto res = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (res.ec != std::errc()) return Status::Invalid("wartość poza zakresem");
    text.assign(buffer, res.ptr);
  } else {
    return WrongType("liczby lub tekstu z liczbą", v);
  }
  Result<std::int64_t> parsed = ParseDecimal(text, digits, limit, Excess::kRound);
  if (!parsed.ok()) {
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return Status::Invalid("\"" + text + "\" nie jest liczbą dziesiętną w zakresie");
  }
  out = *parsed;
  return Status();
}

// Turns a list of names into a bit mask, where the bit is the name's index. GTU names come from
// GtuName over 32 bits, and procedure marks come from the 14-entry table. An empty list gives 0,
// and a name given twice sets the same bit again. For example, ["GTU_01","GTU_03"] gives bits 0
// and 2, which is mask 5.
Status Importer::ReadNames(const Json& v, bool gtu, std::int64_t& out) {
  std::int64_t mask = 0;
  for (const Json& item : v) {
    if (!item.is_string())
      return Status::Invalid(std::string("zły typ elementu listy: ") + TypeName(item));
    std::string name = item.get<std::string>();
    int bits = gtu ? 32 : 14;
    int found = -1;
    for (int b = 0; b < bits && found < 0; ++b)
      if ((gtu ? GtuName(b) : std::string(ProcedureMarkName(b))) == name) found = b;
    if (found < 0) return Status::Invalid("nieznane oznaczenie " + Quote(name.substr(0, 40)));
    mask |= std::int64_t{1} << found;
  }
  // Kept as the record holds it: a signed field of 16 or 32 bits.
  out = gtu ? static_cast<std::int32_t>(static_cast<std::uint32_t>(mask))
            : static_cast<std::int16_t>(static_cast<std::uint16_t>(mask));
  return Status();
}

// An empty string means no date and stores an empty text. Otherwise the shape is checked digit by
// digit before std::stoi, so stoi never sees a non-digit. The stored form is the eight digits
// RRRRMMDD, the form CheckRecordDate in fields.cpp accepts.
Status Importer::ReadDate(const Json& v, Value& out) {
  if (!v.is_string()) return WrongType("daty \"RRRR-MM-DD\"", v);
  std::string s = v.get<std::string>();
  if (s.empty()) {
    out.s.clear();
    return Status();
  }
  int y = 0, m = 0, d = 0;
  bool shape = s.size() == 10 && s[4] == '-' && s[7] == '-';
  for (std::size_t i = 0; shape && i < s.size(); ++i)
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) shape = false;
  if (shape) {
    y = std::stoi(s.substr(0, 4));
    m = std::stoi(s.substr(5, 2));
    d = std::stoi(s.substr(8, 2));
  }
  if (!shape || !calendar::IsRealDate({y, m, d})) {
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return Status::Invalid("data " + Quote(s) + " nie jest prawdziwą datą w postaci RRRR-MM-DD");
  }
  out.s = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
  return Status();
}

// Chooses the parser by the field's kind. The kMoney check uses RangeOf, whose low is 0 only for
// fields marked nonNegative, such as the exchange rates. For other money fields the low is -2^53,
// so only a rate is refused for being negative here.
Status Importer::ReadValue(const Json& v, const FieldDef& f, Value& out) {
  switch (f.kind) {
    case FieldKind::kText:
      if (!v.is_string()) return WrongType("tekstu", v);
      out.s = v.get<std::string>();
      return CheckStoredText(out.s, f.width);
    case FieldKind::kDate:
      return ReadDate(v, out);
    case FieldKind::kMoney: {
      if (Status why = ReadScaled(v, 4, kMaxMoneyUnits, out.n); !why.ok()) return why;
      if (out.n < RangeOf(f).low) return Status::Invalid("wartość ujemna");  // an exchange rate
      return Status();
    }
    case FieldKind::kQuantity:
      return ReadScaled(v, 3, INT32_MAX, out.n);
    case FieldKind::kMarks:
      if (v.is_array()) return ReadNames(v, false, out.n);
      return ReadInt(v, INT16_MIN, INT16_MAX, out.n);
    // A GTU number may be given as signed or unsigned 32 bits. After reading, it is folded to
    // int32, so 4294967295 is stored as -1, which has the same bits.
    case FieldKind::kGtu: {
      if (v.is_array()) return ReadNames(v, true, out.n);
      Status why = ReadInt(v, INT32_MIN, UINT32_MAX, out.n);
      out.n = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.n));
      return why;
    }
    // The range comes from the field's byte width. For example, a signed width of 2 gives
    // -32768..32767, and an unsigned width of 1 gives 0..255.
    case FieldKind::kInt: {
      std::int64_t lo = 0, hi = 0;
      int bits = 8 * f.width;
      if (f.isSigned) {
        lo = -(std::int64_t{1} << (bits - 1));
        hi = (std::int64_t{1} << (bits - 1)) - 1;
      } else {
        hi = (std::int64_t{1} << bits) - 1;
      }
      return ReadInt(v, lo, hi, out.n);
    }
  }
  return Status::Invalid("nieznany rodzaj pola");
}

// For example, ("invoices", 2, {"documentId": 17}, "documentId") gives "invoices[2] (documentId
// 17)". The id is added only when it is an integer, so a string id is left out of the location.
std::string Importer::Where(std::string_view array, std::size_t index, const Json& obj,
                            std::string_view idField) {
  std::string where = std::string(array) + "[" + std::to_string(index) + "]";
  if (!idField.empty() && obj.is_object()) {
    auto it = obj.find(std::string(idField));
    if (it != obj.end() && it->is_number_integer())
      where += " (" + std::string(idField) + " " + it->dump() + ")";
  }
  return where;
}

// The row is first sized to every field of `def` with a default Value, so a field missing from the
// JSON keeps that default. A key outside `def` is allowed only if it is listed in `nested`, which
// the caller reads itself. nlohmann::json keeps object keys sorted, so the first refusal reported
// belongs to the alphabetically first bad key.
Status Importer::ReadRecord(const Json& obj, const RecordDef& def, const std::string& where,
                            Row& row, std::initializer_list<std::string_view> nested) {
  if (!obj.is_object()) return Fail(where, "", WrongType("obiektu", obj));
  row.assign(def.fields.size(), Value{});
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    int index = FieldIndex(def, key);
    if (index < 0) {
      bool isNested = false;
      for (std::string_view n : nested) isNested = isNested || n == key;
      if (!isNested) return Fail(where, key, "nieznane pole");
      continue;
    }
    if (Status why = ReadValue(it.value(), def.fields[index], row[index]); !why.ok())
      return Fail(where, key, why);
  }
  return Status();
}

// The list may hold at most kVatSummarySlots slots. In each slot, vatCode is read as int16 and
// net, vat and gross as money. A key left out stays 0 because `values` starts zeroed, and an
// unknown key is refused.
Status Importer::ReadSummary(const Json& list, const std::string& where, Document& doc) const {
  if (!list.is_array()) return Fail(where, "vatSummary", WrongType("listy", list));
  if (list.size() > static_cast<std::size_t>(kVatSummarySlots))
    return Fail(where, "vatSummary",
                "więcej niż dziesięć stawek VAT (" + std::to_string(list.size()) + ")");
  doc.hasSummary = true;
  for (std::size_t k = 0; k < list.size(); ++k) {
    std::string slotWhere = where + ", vatSummary[" + std::to_string(k) + "]";
    const Json& slot = list[k];
    if (!slot.is_object()) return Fail(slotWhere, "", WrongType("obiektu", slot));
    std::array<std::int64_t, 4> values{};
    for (auto it = slot.begin(); it != slot.end(); ++it) {
      static constexpr std::string_view kNames[] = {"vatCode", "net", "vat", "gross"};
      int which = -1;
      for (int n = 0; n < 4; ++n)
        if (kNames[n] == it.key()) which = n;
      if (which < 0) return Fail(slotWhere, it.key(), "nieznane pole");
      Status why = which == 0 ? ReadInt(it.value(), INT16_MIN, INT16_MAX, values[0])
                              : ReadScaled(it.value(), 4, kMaxMoneyUnits, values[which]);
      if (!why.ok()) return Fail(slotWhere, it.key(), why);
    }
    doc.summary.push_back(values);
  }
  return Status();
}

// What a document holds besides its own fields (read already): its kind, rows and summary.
Status Importer::ReadDocument(const Json& obj, const std::string& where, bool correction,
                              Document& doc) const {
  const RecordDef& def = correction ? kCorrectionDef : kInvoiceDef;
  const RecordDef& posDef = correction ? kCorrectionPositionDef : kInvoicePositionDef;
  // A missing "kind" reads as 0. The document is refused when the kind's table is not this array's
  // own, which covers an unknown kind and also an invoice kind placed under "corrections".
  int kind = static_cast<int>(doc.row[FieldIndex(def, "kind")].n);
  if (DocumentTableOfKind(kind) != (correction ? kTableTsprKor : kTableTspr))
    return Fail(where, "kind",
                "nieznany rodzaj dokumentu " + std::to_string(kind) +
                    (correction ? " (znane: 103, 809, 1838)" : " (znane: 811, 24, 807, 1836)"));
  if (auto p = obj.find("positions"); p != obj.end()) {
    if (!p->is_array()) return Fail(where, "positions", WrongType("listy", *p));
    doc.positions.resize(p->size());
    for (std::size_t k = 0; k < p->size(); ++k) {
      std::string posWhere = where + ", positions[" + std::to_string(k) + "]";
      if (Status s = ReadRecord((*p)[k], posDef, posWhere, doc.positions[k], {}); !s.ok()) return s;
    }
  }
  // When a summary is given, it is taken as it stands, and the codes of the positions are not
  // counted.
  if (auto s = obj.find("vatSummary"); s != obj.end()) return ReadSummary(*s, where, doc);
  // The summary is computed from the positions then, one slot per VAT code: it must fit.
  const int vatCodeIndex = FieldIndex(posDef, "vatCode");
  const int rowKindIndex = FieldIndex(posDef, "rowKind");
  std::set<std::int64_t> codes;
  // Correction rows count only when rowKind is 1. Invoice positions have no rowKind (index -1), so
  // every row counts. Code 0 is skipped. For example, codes 5, 7, 5, 0 give the set {5, 7}, which
  // is 2 slots.
  for (const Row& r : doc.positions) {
    if (rowKindIndex >= 0 && r[rowKindIndex].n != 1) continue;
    if (r[vatCodeIndex].n != 0) codes.insert(r[vatCodeIndex].n);
  }
  if (codes.size() > static_cast<std::size_t>(kVatSummarySlots))
    return Fail(where, "positions",
                "więcej niż dziesięć stawek VAT (" + std::to_string(codes.size()) + ")");
  return Status();
}

// Each array is held in documents_[correction], where false is 0 and true is 1. An id of 0 may
// repeat, while any other id must be unique within its own array. Invoices and corrections are
// checked apart, so the same id may appear in both.
Status Importer::ReadDocuments(const Json& list, bool correction) {
  const char* array = correction ? "corrections" : "invoices";
  if (!list.is_array()) return Fail("dokument", array, WrongType("listy", list));
  const int idIndex = FieldIndex(correction ? kCorrectionDef : kInvoiceDef, "documentId");
  std::set<std::int64_t> ids;
  auto& docs = documents_[correction];
  docs.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& obj = list[i];
    std::string where = Where(array, i, obj, "documentId");
    Document doc;
    if (Status s = ReadRecord(obj, correction ? kCorrectionDef : kInvoiceDef, where, doc.row,
                              {"positions", "vatSummary"});
        !s.ok())
      return s;
    std::int64_t id = doc.row[idIndex].n;
    if (id != 0 && !ids.insert(id).second)
      return Fail(where, "documentId", "powtórzony identyfikator " + std::to_string(id));
    if (Status s = ReadDocument(obj, where, correction, doc); !s.ok()) return s;
    docs.push_back(std::move(doc));
  }
  return Status();
}

// vatRates or paymentForms: code and percent, or code and text.
Status Importer::ReadCodes(const std::string& key, const Json& v) {
  // The have flag is set even for an empty list, so Write then writes no rates or forms at all
  // instead of the defaults.
  const bool rates = key == "vatRates";
  if (!v.is_array()) return Fail("dokument", key, WrongType("listy", v));
  (rates ? haveRates_ : haveForms_) = true;
  std::set<std::int64_t> codes;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string where = Where(key, i, v[i], "code");
    if (!v[i].is_object()) return Fail(where, "", WrongType("obiektu", v[i]));
    std::int64_t code = 0;
    // A missing or null "percent" leaves it empty, which means a rate with no percent. A missing
    // "code" reads as 0, and a second code 0 is refused as a repeat like any other.
    std::optional<std::int64_t> percent;
    std::string text;
    for (auto f = v[i].begin(); f != v[i].end(); ++f) {
      Status why;
      if (f.key() == "code") {
        why = ReadInt(f.value(), INT16_MIN, INT16_MAX, code);
      } else if (rates && f.key() == "percent") {
        std::int64_t p = 0;
        if (!f.value().is_null()) {
          why = ReadScaled(f.value(), 4, 1000 * kMoneyScale, p);
          percent = p;
        }
      } else if (!rates && f.key() == "text") {
        if (!f.value().is_string()) {
          why = WrongType("tekstu", f.value());
        } else {
          text = f.value().get<std::string>();
          why = CheckStoredText(text, 255);
        }
      } else {
        why = Status::Invalid("nieznane pole");
      }
      if (!why.ok()) return Fail(where, f.key(), why);
    }
    if (!codes.insert(code).second)
      return Fail(where, "code", "powtórzony kod " + std::to_string(code));
    if (rates) {
      rates_.emplace_back(static_cast<int>(code), percent);
    } else {
      forms_.emplace_back(static_cast<int>(code), text);
    }
  }
  return Status();
}

// contractors or goods: records with a key of their own.
Status Importer::ReadKeyed(const std::string& key, const Json& v) {
  const bool contractors = key == "contractors";
  const RecordDef& def = contractors ? kContractorDef : kGoodsDef;
  const char* idName = contractors ? "id" : "key";
  if (!v.is_array()) return Fail("dokument", key, WrongType("listy", v));
  auto& rows = contractors ? contractors_ : goods_;
  std::set<std::int64_t> ids;
  int idIndex = FieldIndex(def, idName);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string where = Where(key, i, v[i], idName);
    Row row;
    if (Status s = ReadRecord(v[i], def, where, row, {}); !s.ok()) return s;
    std::int64_t id = row[idIndex].n;
    if (id == 0) return Fail(where, idName, "brak identyfikatora (0 oznacza brak rekordu)");
    if (!ids.insert(id).second)
      return Fail(where, idName, "powtórzony identyfikator " + std::to_string(id));
    rows.push_back(std::move(row));
  }
  return Status();
}

// Top-level keys may come in any order, and each is read once, because ImportText refuses a name
// given twice. "format" is optional, but when it is present it must match kFormatName. A missing
// "firm" leaves firm_ empty.
Status Importer::Read(const Json& doc) {
  if (!doc.is_object()) return Fail("dokument", "", WrongType("obiektu", doc));
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    Status read;
    if (key == "format") {
      if (!v.is_string() || v.get<std::string>() != kFormatName)
        read = Fail("dokument", key,
                    "nieznany format (oczekiwano \"" + std::string(kFormatName) + "\")");
    } else if (key == "firm") {
      haveFirm_ = true;
      read = ReadRecord(v, kFirmDef, "firm", firm_, {});
    } else if (key == "vatRates" || key == "paymentForms") {
      read = ReadCodes(key, v);
    } else if (key == "contractors" || key == "goods") {
      read = ReadKeyed(key, v);
    } else if (key == "invoices" || key == "corrections") {
      read = ReadDocuments(v, key == "corrections");
    } else {
      read = Fail("dokument", key, "nieznane pole");
    }
    if (!read.ok()) return read;
  }
  return Status();
}

// Resizing the firm row gives a document without "firm" a full row of defaults. A default rate
// with a negative percent means no percent. Otherwise the whole percent is multiplied by
// kMoneyScale. Each document's positions and summary slots are written after it, using the row
// number returned by Document. All invoices come before all corrections, and Commit comes last.
Status Importer::Write(Store::Impl& impl) const {
  Writer w(impl);
  Row firm = firm_;
  firm.resize(kFirmDef.fields.size());
  w.Firm(firm);
  if (haveRates_) {
    for (auto& [code, pct] : rates_) w.VatRate(code, pct);
  } else {
    for (const DefaultRate& r : kDefaultRates)
      w.VatRate(r.code, r.percent < 0 ? std::nullopt
                                      : std::optional<std::int64_t>(r.percent * kMoneyScale));
  }
  if (haveForms_) {
    for (auto& [code, text] : forms_) w.PaymentForm(code, text);
  } else {
    for (const DefaultForm& f : kDefaultForms) w.PaymentForm(f.code, f.text);
  }
  for (const Row& r : contractors_) w.Contractor(r);
  for (const Row& r : goods_) w.Goods(r);
  for (int c = 0; c < 2; ++c) {
    for (const Document& d : documents_[c]) {
      std::int64_t row = w.Document(c == 1, d.row, d.hasSummary);
      for (std::size_t k = 0; k < d.positions.size(); ++k)
        w.Position(c == 1, row, static_cast<int>(k), d.positions[k]);
      for (std::size_t k = 0; k < d.summary.size(); ++k) {
        const auto& s = d.summary[k];
        w.SummarySlot(c == 1, row, static_cast<int>(k), static_cast<int>(s[0]), s[1], s[2], s[3]);
      }
    }
  }
  return w.Commit();
}

}  // namespace

// If Read refuses, Write is never called, so nothing reaches the database.
Status ImportDocument(const nlohmann::json& doc, Store::Impl& impl) {
  Importer importer;
  if (Status s = importer.Read(doc); !s.ok()) return s;
  return importer.Write(impl);
}

}  // namespace host::store
