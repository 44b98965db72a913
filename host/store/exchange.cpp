// Import and dump of the host-data exchange document (JSON). The only file that includes the
// JSON library: it is slow to compile.
//
// An import is checked as a whole before anything is written, then written in one transaction
// that replaces the database's contents. Every refusal names the record (array, index, id),
// the field and the reason.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "core/calendar.h"
#include "platform/files.h"
#include "store/store.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Limits of an exchange document.
constexpr std::size_t kMaxDocumentBytes = 256u << 20;
// Checked by DepthWithin on the raw text before the parser runs; a root object holding invoices
// with positions already reaches a depth of five.
constexpr int kMaxDepth = 8;
// In ten-thousandths this caps an amount just above 900719925474 whole units.
constexpr std::int64_t kMaxMoneyUnits = std::int64_t{1} << 53;  // exact in a double

// Nesting depth of a JSON text outside its strings, so that a hostile document cannot run
// the parser deep; the parser checks everything else.
bool DepthWithin(std::string_view text, int limit) {
  // A backslash inside a string skips the next character, so an escaped quote does not end the
  // string; brackets inside strings are never counted. "[[1]]" reaches a depth of 2.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Finds a name given twice in one object, where the parser would let the later value win
// without a word; keeps the path of where it stands ("invoices[2].positions[0]").
class DuplicateNames {
 public:
  // The parser calls this once per event; it always returns true, so no value is dropped and the
  // whole document is still built. Only the first duplicate is recorded in `found`.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        // The label is made before the push, so it names the new container within its parent:
        // "[3]" inside an array, ".positions" after a key.
        frames_.push_back({event == E::array_start, 0, Label(), {}});
        break;
      case E::key: {
        std::string name = parsed.is_string() ? parsed.get<std::string>() : std::string();
        // The path joins the labels of all open frames: root "", then "invoices", "[0]",
        // ".positions", "[0]", giving "invoices[0].positions[0]"; an empty path means the root
        // object.
        if (!frames_.empty() && !frames_.back().names.insert(name).second && found.empty()) {
          std::string path;
          for (const Frame& f : frames_) path += f.label;
          found = (path.empty() ? std::string("dokument") : path) + ", pole \"" +
                  name.substr(0, 40) + "\": pole podane dwa razy";
        }
        // The key is kept because the next object_start or array_start uses it for its label.
        lastKey_ = std::move(name);
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        // A container that ends is one value of its parent, so the parent array's index moves on
        // just as for a scalar.
        Advance();
        break;
      case E::value:
        Advance();
        break;
    }
    return true;
  }
  std::string found;

 private:
  // `names` is used only in object frames and `index` only in array frames.
  struct Frame {
    bool array;
    std::size_t index;
    std::string label;
    std::set<std::string> names;
  };
  std::string Label() const {
    if (frames_.empty()) return {};
    if (frames_.back().array) return "[" + std::to_string(frames_.back().index) + "]";
    return (frames_.size() > 1 ? "." : "") + lastKey_;
  }
  void Advance() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  std::vector<Frame> frames_;
  std::string lastKey_;
};

// A decimal text ("-12.345") scaled by 10^scaleDigits, rounded half away from zero.
bool ParseDecimal(std::string_view text, int scaleDigits, std::int64_t limit, std::int64_t& out) {
  // Digits beyond the scale are never refused; only the first of them rounds. Every refusal is
  // just false, and the caller writes the one message.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  int intDigits = 0;
  auto addDigit = [&](int d) {
    // Checks before it multiplies, so value·10 + d never passes `limit` and never overflows.
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
    return true;
  };
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (!addDigit(text[i++] - '0')) return false;
    ++intDigits;
  }
  int fracDigits = 0;
  bool roundUp = false;
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    fraction = true;
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      int d = text[i++] - '0';
      if (fracDigits < scaleDigits) {
        if (!addDigit(d)) return false;
      } else if (fracDigits == scaleDigits) {
        roundUp = d >= 5;
      }
      ++fracDigits;
    }
  }
  // Refuses text left after the number, a lone sign, and "5.", while ".25" passes.
  if (i != text.size() || (intDigits == 0 && fracDigits == 0) || (fraction && fracDigits == 0))
    return false;
  // Fills the missing places: "3" at scale 3 becomes 3000.
  for (int k = std::min(fracDigits, scaleDigits); k < scaleDigits; ++k)
    if (!addDigit(0)) return false;
  if (roundUp) {
    if (value >= limit) return false;
    ++value;
  }
  out = negative ? -value : value;
  return true;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Names the JSON type for refusal messages; signed and unsigned integers both fall under the
// default.
const char* TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "obiekt";
    case Json::value_t::array: return "lista";
    case Json::value_t::string: return "tekst";
    case Json::value_t::boolean: return "wartość logiczna";
    case Json::value_t::number_float: return "liczba ułamkowa";
    default: return "liczba";
  }
}

// Reads the whole document into its members, stopping at the first fault, and only after that
// creates a Writer; a refusal therefore returns before anything is written.
class Importer {
 public:
  bool Run(const Json& doc, Store::Impl& impl, std::string* error);

 private:
  struct Document {
    Row row;
    std::vector<Row> positions;
    bool hasSummary = false;
    std::vector<std::array<std::int64_t, 4>> summary;  // code, net, vat, gross
  };

  // Keeps the first message only, as "where, pole "field": reason", and always returns false, so
  // `return Fail(...)` ends the reading.
  bool Fail(const std::string& where, std::string_view field, const std::string& reason) {
    if (error_.empty()) {
      error_ = where;
      if (!field.empty()) error_ += ", pole \"" + std::string(field) + "\"";
      error_ += ": " + reason;
    }
    return false;
  }
  std::string ReadValue(const Json& v, const FieldDef& f, Value& out);
  std::string ReadInt(const Json& v, std::int64_t lo, std::int64_t hi, std::int64_t& out);
  std::string ReadScaled(const Json& v, int digits, std::int64_t limit, std::int64_t& out);
  std::string ReadNames(const Json& v, bool gtu, std::int64_t& out);
  bool ReadRecord(const Json& obj, const RecordDef& def, const std::string& where, Row& row,
                  std::initializer_list<std::string_view> nested);
  std::string Where(std::string_view array, std::size_t index, const Json& obj,
                    std::string_view idField);
  bool ReadDocuments(const Json& list, bool correction);

  std::string error_;
  bool haveFirm_ = false;
  Row firm_;
  // Each code with its percent in ten-thousandths, nullopt when the percent is null or absent.
  std::vector<std::pair<int, std::optional<std::int64_t>>> rates_;
  bool haveRates_ = false;
  std::vector<std::pair<int, std::string>> forms_;
  bool haveForms_ = false;
  std::vector<Row> contractors_;
  std::vector<Row> goods_;
  // Index 0 holds the invoices and 1 the corrections, picked by the bool `correction`.
  std::vector<Document> documents_[2];
};

// Unsigned JSON numbers are handled first because those above INT64_MAX do not fit
// get<std::int64_t>(). Only the upper bound is tested there, since every lo passed in this file is
// zero or negative.
std::string Importer::ReadInt(const Json& v, std::int64_t lo, std::int64_t hi,
                              std::int64_t& out) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi))
      return "wartość " + std::to_string(u) + " poza zakresem " + std::to_string(lo) + ".." +
             std::to_string(hi);
    out = static_cast<std::int64_t>(u);
    return {};
  }
  // Floats are refused here even when whole: 5.0 parses as number_float, not as an integer.
  if (!v.is_number_integer())
    return std::string("zły typ: oczekiwano liczby całkowitej, jest ") + TypeName(v);
  std::int64_t n = v.get<std::int64_t>();
  if (n < lo || n > hi)
    return "wartość " + std::to_string(n) + " poza zakresem " + std::to_string(lo) + ".." +
           std::to_string(hi);
  out = n;
  return {};
}

std::string Importer::ReadScaled(const Json& v, int digits, std::int64_t limit,
                                 std::int64_t& out) {
  std::string text;
  if (v.is_string()) {
    text = v.get<std::string>();
  } else if (v.is_number_integer() || v.is_number_unsigned()) {
    // An integer goes through its own dump text, so 42 becomes "42" and is read like a string.
    text = v.dump();
  } else if (v.is_number_float()) {
    // to_chars in fixed form without a precision writes the shortest text that reads back as the
    // same double, so 12.34 stays "12.34" rather than a long binary expansion. The 1e15 bound
    // keeps that text short.
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) >= 1e15) return "wartość poza zakresem";
    // The shortest decimal that gives this double back: the number as it was written.
    char buffer[1100];  // room for the longest fixed form of a double
    auto res = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (res.ec != std::errc()) return "wartość poza zakresem";
    text.assign(buffer, res.ptr);
  } else {
    return std::string("zły typ: oczekiwano liczby lub tekstu z liczbą, jest ") + TypeName(v);
  }
  if (!ParseDecimal(text, digits, limit, out)) {
    // Long texts are cut to 40 characters in the message.
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return "\"" + text + "\" nie jest liczbą dziesiętną w zakresie";
  }
  return {};
}

// Each name is looked up by index among the 32 GTU names or the 14 procedure-mark names, and the
// index is the bit: a name found at index 3 sets 8. A name given twice sets the same bit again.
std::string Importer::ReadNames(const Json& v, bool gtu, std::int64_t& out) {
  std::int64_t mask = 0;
  for (const Json& item : v) {
    if (!item.is_string()) return std::string("zły typ elementu listy: ") + TypeName(item);
    std::string name = item.get<std::string>();
    int bits = gtu ? 32 : 14;
    int found = -1;
    for (int b = 0; b < bits && found < 0; ++b)
      if ((gtu ? GtuName(b) : std::string(ProcedureMarkName(b))) == name) found = b;
    if (found < 0) return "nieznane oznaczenie " + Quote(name.substr(0, 40));
    mask |= std::int64_t{1} << found;
  }
  // Kept as the record holds it: a signed field of 16 or 32 bits.
  out = gtu ? static_cast<std::int32_t>(static_cast<std::uint32_t>(mask))
            : static_cast<std::int16_t>(static_cast<std::uint16_t>(mask));
  return {};
}

// Returns an empty string on success, or otherwise the reason that ReadRecord passes to Fail.
std::string Importer::ReadValue(const Json& v, const FieldDef& f, Value& out) {
  switch (f.kind) {
    case FieldKind::kText: {
      if (!v.is_string())
        return std::string("zły typ: oczekiwano tekstu, jest ") + TypeName(v);
      out.s = v.get<std::string>();
      return CheckStoredText(out.s, f.width);
    }
    case FieldKind::kDate: {
      if (!v.is_string())
        return std::string("zły typ: oczekiwano daty \"RRRR-MM-DD\", jest ") + TypeName(v);
      std::string s = v.get<std::string>();
      // An empty date is accepted and stored as an empty text.
      if (s.empty()) {
        out.s.clear();
        return {};
      }
      int y = 0, m = 0, d = 0;
      // Checks the RRRR-MM-DD shape before std::stoi runs, so stoi only ever sees digits;
      // calendar::IsRealDate then refuses days that do not exist.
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
        return "data " + Quote(s) + " nie jest prawdziwą datą w postaci RRRR-MM-DD";
      }
      // Stored as eight digits without dashes; RowJson adds the dashes back on a dump.
      out.s = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
      return {};
    }
    case FieldKind::kMoney:
      return ReadScaled(v, 4, kMaxMoneyUnits, out.n);
    case FieldKind::kQuantity:
      // Quantities are in thousandths, so the limit is 2147483.647 whole units.
      return ReadScaled(v, 3, INT32_MAX, out.n);
    case FieldKind::kMarks:
      if (v.is_array()) return ReadNames(v, false, out.n);
      // Marks come either as a list of names or as a plain number within 16 signed bits.
      return ReadInt(v, INT16_MIN, INT16_MAX, out.n);
    case FieldKind::kGtu: {
      if (v.is_array()) return ReadNames(v, true, out.n);
      // A number from INT32_MIN up to UINT32_MAX is folded to its 32-bit pattern, so 4294967295 is
      // kept as -1.
      std::string why = ReadInt(v, INT32_MIN, UINT32_MAX, out.n);
      out.n = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.n));
      return why;
    }
    case FieldKind::kInt: {
      std::int64_t lo = 0, hi = 0;
      // `width` is in bytes: width 2 signed gives -32768..32767, and width 1 unsigned gives
      // 0..255.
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
  return "nieznany rodzaj pola";
}

std::string Importer::Where(std::string_view array, std::size_t index, const Json& obj,
                            std::string_view idField) {
  // Gives, for example, "invoices[2] (documentId 17)"; the id is added only when the object holds
  // it as an integer.
  std::string where = std::string(array) + "[" + std::to_string(index) + "]";
  if (!idField.empty() && obj.is_object()) {
    auto it = obj.find(std::string(idField));
    if (it != obj.end() && it->is_number_integer())
      where += " (" + std::string(idField) + " " + it->dump() + ")";
  }
  return where;
}

bool Importer::ReadRecord(const Json& obj, const RecordDef& def, const std::string& where,
                          Row& row, std::initializer_list<std::string_view> nested) {
  if (!obj.is_object())
    return Fail(where, "", std::string("zły typ: oczekiwano obiektu, jest ") + TypeName(obj));
  // Fields the object leaves out keep a default Value. Keys listed in `nested` are skipped here
  // because the caller reads them itself; any other unknown key is refused.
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
    std::string why = ReadValue(it.value(), def.fields[index], row[index]);
    if (!why.empty()) return Fail(where, key, why);
  }
  return true;
}

bool Importer::ReadDocuments(const Json& list, bool correction) {
  const char* array = correction ? "corrections" : "invoices";
  if (!list.is_array())
    return Fail("dokument", array, std::string("zły typ: oczekiwano listy, jest ") + TypeName(list));
  const RecordDef& def = correction ? kCorrectionDef : kInvoiceDef;
  const RecordDef& posDef = correction ? kCorrectionPositionDef : kInvoicePositionDef;
  // The indices are looked up once for the whole list, not once per document.
  const int idIndex = FieldIndex(def, "documentId");
  const int kindIndex = FieldIndex(def, "kind");
  const int vatCodeIndex = FieldIndex(posDef, "vatCode");
  const int rowKindIndex = FieldIndex(posDef, "rowKind");
  std::set<std::int64_t> ids;
  auto& docs = documents_[correction];
  docs.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& obj = list[i];
    std::string where = Where(array, i, obj, "documentId");
    Document doc;
    if (!ReadRecord(obj, def, where, doc.row, {"positions", "vatSummary"})) return false;
    std::int64_t id = doc.row[idIndex].n;
    // Id 0 may repeat; every other id must be unique within this list.
    if (id != 0 && !ids.insert(id).second)
      return Fail(where, "documentId", "powtórzony identyfikator " + std::to_string(id));
    int kind = static_cast<int>(doc.row[kindIndex].n);
    // The kind must map to this list's table, so an invoice kind inside "corrections" is refused
    // as unknown.
    if (DocumentTableOfKind(kind) != (correction ? kTableTsprKor : kTableTspr))
      return Fail(where, "kind",
                  "nieznany rodzaj dokumentu " + std::to_string(kind) +
                      (correction ? " (znane: 103, 809, 1838)" : " (znane: 811, 24, 807, 1836)"));
    if (auto p = obj.find("positions"); p != obj.end()) {
      if (!p->is_array())
        return Fail(where, "positions",
                    std::string("zły typ: oczekiwano listy, jest ") + TypeName(*p));
      // Positions keep their order in the document, and their index k later becomes their sequence
      // number.
      doc.positions.resize(p->size());
      for (std::size_t k = 0; k < p->size(); ++k) {
        std::string posWhere = where + ", positions[" + std::to_string(k) + "]";
        if (!ReadRecord((*p)[k], posDef, posWhere, doc.positions[k], {})) return false;
      }
    }
    if (auto s = obj.find("vatSummary"); s != obj.end()) {
      if (!s->is_array())
        return Fail(where, "vatSummary",
                    std::string("zły typ: oczekiwano listy, jest ") + TypeName(*s));
      // At most kVatSummarySlots slots may be given, since each is stored as one slot.
      if (s->size() > static_cast<std::size_t>(kVatSummarySlots))
        return Fail(where, "vatSummary",
                    "więcej niż dziesięć stawek VAT (" + std::to_string(s->size()) + ")");
      doc.hasSummary = true;
      for (std::size_t k = 0; k < s->size(); ++k) {
        std::string slotWhere = where + ", vatSummary[" + std::to_string(k) + "]";
        const Json& slot = (*s)[k];
        if (!slot.is_object())
          return Fail(slotWhere, "", std::string("zły typ: oczekiwano obiektu, jest ") +
                                         TypeName(slot));
        // Fields a slot leaves out stay zero.
        std::array<std::int64_t, 4> values{};
        for (auto it = slot.begin(); it != slot.end(); ++it) {
          static constexpr std::string_view kNames[] = {"vatCode", "net", "vat", "gross"};
          int which = -1;
          for (int n = 0; n < 4; ++n)
            if (kNames[n] == it.key()) which = n;
          if (which < 0) return Fail(slotWhere, it.key(), "nieznane pole");
          // vatCode is read as a 16-bit signed integer and the three amounts as money in
          // ten-thousandths.
          std::string why = which == 0 ? ReadInt(it.value(), INT16_MIN, INT16_MAX, values[0])
                                       : ReadScaled(it.value(), 4, kMaxMoneyUnits, values[which]);
          if (!why.empty()) return Fail(slotWhere, it.key(), why);
        }
        doc.summary.push_back(values);
      }
    } else {
      // The summary is computed from the positions then, one slot per VAT code: it must fit.
      std::set<std::int64_t> codes;
      for (const Row& r : doc.positions) {
        // When positions have a rowKind, only rows of kind 1 count; code 0 never takes a slot.
        if (rowKindIndex >= 0 && r[rowKindIndex].n != 1) continue;
        if (r[vatCodeIndex].n != 0) codes.insert(r[vatCodeIndex].n);
      }
      if (codes.size() > static_cast<std::size_t>(kVatSummarySlots))
        return Fail(where, "positions",
                    "więcej niż dziesięć stawek VAT (" + std::to_string(codes.size()) + ")");
    }
    docs.push_back(std::move(doc));
  }
  return true;
}

// The document's keys are read in their order, and each refusal goes through `done`, which copies
// error_ out.
bool Importer::Run(const Json& doc, Store::Impl& impl, std::string* error) {
  auto done = [&](bool ok) {
    if (!ok && error) *error = error_;
    return ok;
  };
  if (!doc.is_object())
    return done(Fail("dokument", "", std::string("zły typ: oczekiwano obiektu, jest ") +
                                         TypeName(doc)));
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    if (key == "format") {
      if (!v.is_string() || v.get<std::string>() != kFormatName)
        return done(Fail("dokument", key, "nieznany format (oczekiwano \"" +
                                              std::string(kFormatName) + "\")"));
    } else if (key == "firm") {
      haveFirm_ = true;
      // A missing "firm" still gets written, because firm_ is resized to a row of defaults before
      // the write.
      if (!ReadRecord(v, kFirmDef, "firm", firm_, {})) return done(false);
    } else if (key == "vatRates" || key == "paymentForms") {
      bool rates = key == "vatRates";
      if (!v.is_array())
        return done(Fail("dokument", key, std::string("zły typ: oczekiwano listy, jest ") +
                                              TypeName(v)));
      (rates ? haveRates_ : haveForms_) = true;
      std::set<std::int64_t> codes;
      for (std::size_t i = 0; i < v.size(); ++i) {
        std::string where = Where(key, i, v[i], "code");
        if (!v[i].is_object())
          return done(Fail(where, "", std::string("zły typ: oczekiwano obiektu, jest ") +
                                          TypeName(v[i])));
        std::int64_t code = 0;
        std::optional<std::int64_t> percent;
        std::string text;
        for (auto f = v[i].begin(); f != v[i].end(); ++f) {
          std::string why;
          if (f.key() == "code") {
            why = ReadInt(f.value(), INT16_MIN, INT16_MAX, code);
          } else if (rates && f.key() == "percent") {
            std::int64_t p = 0;
            // A null percent stays nullopt, and so does a missing one.
            if (!f.value().is_null()) {
              // The limit is 1000 whole percent at kMoneyScale.
              why = ReadScaled(f.value(), 4, 1000 * kMoneyScale, p);
              percent = p;
            }
          } else if (!rates && f.key() == "text") {
            if (!f.value().is_string()) {
              why = std::string("zły typ: oczekiwano tekstu, jest ") + TypeName(f.value());
            } else {
              text = f.value().get<std::string>();
              why = CheckStoredText(text, 255);
            }
          } else {
            why = "nieznane pole";
          }
          if (!why.empty()) return done(Fail(where, f.key(), why));
        }
        // A code that is absent counts as 0, so two entries without a code are duplicates.
        if (!codes.insert(code).second)
          return done(Fail(where, "code", "powtórzony kod " + std::to_string(code)));
        if (rates) {
          rates_.emplace_back(static_cast<int>(code), percent);
        } else {
          forms_.emplace_back(static_cast<int>(code), text);
        }
      }
    } else if (key == "contractors" || key == "goods") {
      bool contractors = key == "contractors";
      const RecordDef& def = contractors ? kContractorDef : kGoodsDef;
      const char* idName = contractors ? "id" : "key";
      if (!v.is_array())
        return done(Fail("dokument", key, std::string("zły typ: oczekiwano listy, jest ") +
                                              TypeName(v)));
      auto& rows = contractors ? contractors_ : goods_;
      std::set<std::int64_t> ids;
      int idIndex = FieldIndex(def, idName);
      for (std::size_t i = 0; i < v.size(); ++i) {
        std::string where = Where(key, i, v[i], idName);
        Row row;
        if (!ReadRecord(v[i], def, where, row, {})) return done(false);
        std::int64_t id = row[idIndex].n;
        // Unlike documents, contractors and goods must carry a non-zero id.
        if (id == 0)
          return done(Fail(where, idName, "brak identyfikatora (0 oznacza brak rekordu)"));
        if (!ids.insert(id).second)
          return done(Fail(where, idName, "powtórzony identyfikator " + std::to_string(id)));
        rows.push_back(std::move(row));
      }
    } else if (key == "invoices" || key == "corrections") {
      if (!ReadDocuments(v, key == "corrections")) return done(false);
    } else {
      return done(Fail("dokument", key, "nieznane pole"));
    }
  }

  // Writes in a fixed order: firm, rates, forms, contractors, goods, then invoices before
  // corrections. Each document's positions and slots attach to the row that w.Document returns,
  // and Commit reports the outcome through `error`.
  Writer w(impl);
  firm_.resize(kFirmDef.fields.size());
  w.Firm(firm_);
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
  return w.Commit(error);
}

// --- Dump -------------------------------------------------------------------------------------

OrderedJson Scaled(std::int64_t n, std::int64_t scale) {
  // Whole values become JSON integers: 12340000 at scale 10000 gives 1234.
  if (n % scale == 0) return n / scale;
  // Up to fifteen significant digits a double gives its decimal back exactly; beyond that the
  // exact decimal text is written.
  if (n > -1'000'000'000'000'000 && n < 1'000'000'000'000'000)
    return static_cast<double>(n) / static_cast<double>(scale);
  // Gives 4 places for money and 3 for any other scale.
  int digits = scale == kMoneyScale ? 4 : 3;
  std::string sign = n < 0 ? "-" : "";
  std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string frac = std::to_string(m % static_cast<std::uint64_t>(scale));
  frac.insert(0, static_cast<std::size_t>(digits) - frac.size(), '0');
  return sign + std::to_string(m / static_cast<std::uint64_t>(scale)) + "." + frac;
}

// Reads the fields of `def` in their order from consecutive columns, starting at `firstColumn`.
OrderedJson RowJson(const RecordDef& def, sqlite3_stmt* stmt, int firstColumn) {
  OrderedJson obj = OrderedJson::object();
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    int col = firstColumn + static_cast<int>(i);
    switch (f.kind) {
      case FieldKind::kText: {
        const unsigned char* t = sqlite3_column_text(stmt, col);
        obj[std::string(f.name)] = t ? reinterpret_cast<const char*>(t) : "";
        break;
      }
      case FieldKind::kDate: {
        const unsigned char* t = sqlite3_column_text(stmt, col);
        std::string d = t ? reinterpret_cast<const char*>(t) : "";
        // Eight stored digits get their dashes back; an empty date stays empty.
        if (d.size() == 8) d = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
        obj[std::string(f.name)] = d;
        break;
      }
      case FieldKind::kMoney:
        obj[std::string(f.name)] = Scaled(sqlite3_column_int64(stmt, col), kMoneyScale);
        break;
      case FieldKind::kQuantity:
        obj[std::string(f.name)] = Scaled(sqlite3_column_int64(stmt, col), kQuantityScale);
        break;
      default:
        // Integer, marks and GTU fields are written as numbers, never as the lists of names that
        // an import also accepts.
        obj[std::string(f.name)] = sqlite3_column_int64(stmt, col);
        break;
    }
  }
  return obj;
}

// Runs `sql` and writes one line per row, separated by commas; `make` builds the row's JSON.
template <class Make>
bool DumpRows(Store::Impl& impl, std::ostream& out, const std::string& sql, Make make,
              std::string* error) {
  // The caller has written "[" already, so an empty result closes as "[]", and rows go one per
  // line after it.
  PooledStatement stmt = impl.Statement(sql, error);
  if (!stmt) return false;
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    out << (first ? "\n    " : ",\n    ") << make(stmt.get()).dump();
    first = false;
  }
  // A step that fails ends the list early and makes the dump fail.
  if (rc != SQLITE_DONE) {
    if (error) *error = std::string("Błąd odczytu bazy: ") + sqlite3_errmsg(impl.db);
    return false;
  }
  out << (first ? "]" : "\n  ]");
  return true;
}

}  // namespace

bool Store::ImportText(std::string_view utf8Json, std::string* error) {
  // The size limit is checked before the depth scan and before any parsing.
  if (utf8Json.size() > kMaxDocumentBytes) {
    if (error) *error = "dokument: za duży (najwyżej " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)";
    return false;
  }
  if (!DepthWithin(utf8Json, kMaxDepth)) {
    if (error) *error = "dokument: zagnieżdżenie głębsze niż " + std::to_string(kMaxDepth) + " poziomów";
    return false;
  }
  DuplicateNames duplicates;
  // The last argument turns exceptions off, so a syntax error gives a discarded value instead of
  // throwing.
  Json doc = Json::parse(
      utf8Json.begin(), utf8Json.end(),
      [&duplicates](int depth, Json::parse_event_t event, Json& parsed) {
        return duplicates(depth, event, parsed);
      },
      false);
  if (doc.is_discarded()) {
    // Parse again for the position of the fault; cheap next to what was just refused.
    std::string why = "błąd składni JSON";
    try {
      // The second parse throws, and the exception carries the byte offset of the fault.
      Json again = Json::parse(utf8Json.begin(), utf8Json.end());
      (void)again;
    } catch (const Json::parse_error& e) {
      why += " w bajcie " + std::to_string(e.byte);
    } catch (const Json::out_of_range&) {
      why = "liczba poza zakresem";
    } catch (const Json::exception&) {
      // Any other refusal of the parser: the syntax message stands.
    }
    if (error) *error = "dokument: " + why;
    return false;
  }
  // Duplicate names are reported only once the document has parsed.
  if (!duplicates.found.empty()) {
    if (error) *error = duplicates.found;
    return false;
  }
  Importer importer;
  return importer.Run(doc, *impl_, error);
}

bool Store::ImportFile(const std::string& path, std::string* error) {
  std::string text;
  auto readAll = [&](std::istream& in) {
    std::ostringstream buffer;
    char chunk[1 << 16];
    // in.read fails on the last, partial chunk, but gcount() is still above zero, so those bytes
    // are kept. The size check stops a huge stream long before it is fully read.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      buffer.write(chunk, in.gcount());
      if (static_cast<std::size_t>(buffer.tellp()) > kMaxDocumentBytes) return false;
    }
    text = buffer.str();
    return true;
  };
  bool ok;
  // "-" reads the document from standard input.
  if (path == "-") {
    ok = readAll(std::cin);
  } else {
    // Opened in binary mode, so the bytes reach the parser unchanged.
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
      if (error) *error = "Nie można otworzyć pliku " + path;
      return false;
    }
    ok = readAll(in);
  }
  if (!ok) {
    if (error) *error = "dokument: za duży (najwyżej " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)";
    return false;
  }
  return ImportText(text, error);
}

bool Store::Dump(std::ostream& out, std::string* error) {
  Impl& impl = *impl_;
  if (!impl.Db(error)) return false;
  // One read transaction, so that the dump is one state of the database.
  if (sqlite3_exec(impl.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = std::string("Błąd odczytu bazy: ") + sqlite3_errmsg(impl.db);
    return false;
  }
  // Ends the read transaction on every return after BEGIN, including each failure.
  struct EndRead {
    sqlite3* db;
    ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  } endRead{impl.db};

  // The dump writes its outer structure by hand and dumps each row on its own, so a list never has
  // to be built whole in memory.
  out << "{\n  \"format\": " << OrderedJson(kFormatName).dump() << ",\n  \"firm\": ";
  {
    PooledStatement stmt = impl.Statement(
        "SELECT " + Impl::Columns(kFirmDef, "") + " FROM firm WHERE row = 1", error);
    if (!stmt) return false;
    OrderedJson firm = OrderedJson::object();
    // Without a firm row the firm is written as "{}".
    if (sqlite3_step(stmt.get()) == SQLITE_ROW) firm = RowJson(kFirmDef, stmt.get(), 0);
    out << firm.dump();
  }
  out << ",\n  \"vatRates\": [";
  if (!DumpRows(impl, out, "SELECT code, percent FROM vat_rate ORDER BY code",
                [](sqlite3_stmt* s) {
                  OrderedJson o = OrderedJson::object();
                  o["code"] = sqlite3_column_int(s, 0);
                  // A null percent is left out of the object.
                  if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                    o["percent"] = Scaled(sqlite3_column_int64(s, 1), kMoneyScale);
                  return o;
                },
                error))
    return false;
  out << ",\n  \"paymentForms\": [";
  if (!DumpRows(impl, out, "SELECT code, text FROM payment_form ORDER BY code",
                [](sqlite3_stmt* s) {
                  OrderedJson o = OrderedJson::object();
                  o["code"] = sqlite3_column_int(s, 0);
                  const unsigned char* t = sqlite3_column_text(s, 1);
                  o["text"] = t ? reinterpret_cast<const char*>(t) : "";
                  return o;
                },
                error))
    return false;
  out << ",\n  \"contractors\": [";
  if (!DumpRows(impl, out,
                "SELECT " + Impl::Columns(kContractorDef, "") + " FROM contractor ORDER BY row",
                [](sqlite3_stmt* s) { return RowJson(kContractorDef, s, 0); }, error))
    return false;
  out << ",\n  \"goods\": [";
  if (!DumpRows(impl, out, "SELECT " + Impl::Columns(kGoodsDef, "") + " FROM goods ORDER BY row",
                [](sqlite3_stmt* s) { return RowJson(kGoodsDef, s, 0); }, error))
    return false;
  for (int c = 0; c < 2; ++c) {
    const RecordDef& def = c ? kCorrectionDef : kInvoiceDef;
    const RecordDef& posDef = c ? kCorrectionPositionDef : kInvoicePositionDef;
    std::string table(def.table);
    std::string posSql = "SELECT " + Impl::Columns(posDef, "") + " FROM " + table +
                         "_position WHERE doc = ?1 ORDER BY seq";
    std::string vatSql = "SELECT vatCode, net, vat, gross FROM " + table +
                         "_vat WHERE doc = ?1 ORDER BY slot";
    out << (c ? ",\n  \"corrections\": [" : ",\n  \"invoices\": [");
    // The row lambda cannot make DumpRows fail, so statement failures inside it are collected here
    // and checked after the list.
    std::string failure;
    bool ok = DumpRows(
        impl, out,
        "SELECT row, hasSummary, " + Impl::Columns(def, "") + " FROM " + table + " ORDER BY row",
        [&](sqlite3_stmt* s) {
          // Columns 0 and 1 hold the row and hasSummary, so the record's fields start at column 2.
          OrderedJson o = RowJson(def, s, 2);
          std::int64_t row = sqlite3_column_int64(s, 0);
          // vatSummary is written only when the document stored one, matching how an import sets
          // hasSummary.
          if (sqlite3_column_int(s, 1)) {
            OrderedJson slots = OrderedJson::array();
            PooledStatement v = impl.Statement(vatSql, &failure);
            if (v) {
              sqlite3_bind_int64(v.get(), 1, row);
              while (sqlite3_step(v.get()) == SQLITE_ROW) {
                OrderedJson slot = OrderedJson::object();
                slot["vatCode"] = sqlite3_column_int(v.get(), 0);
                slot["net"] = Scaled(sqlite3_column_int64(v.get(), 1), kMoneyScale);
                slot["vat"] = Scaled(sqlite3_column_int64(v.get(), 2), kMoneyScale);
                slot["gross"] = Scaled(sqlite3_column_int64(v.get(), 3), kMoneyScale);
                slots.push_back(std::move(slot));
              }
            }
            o["vatSummary"] = std::move(slots);
          }
          OrderedJson positions = OrderedJson::array();
          PooledStatement p = impl.Statement(posSql, &failure);
          if (p) {
            sqlite3_bind_int64(p.get(), 1, row);
            while (sqlite3_step(p.get()) == SQLITE_ROW)
              positions.push_back(RowJson(posDef, p.get(), 0));
          }
          o["positions"] = std::move(positions);
          return o;
        },
        error);
    if (!ok) return false;
    if (!failure.empty()) {
      if (error) *error = failure;
      return false;
    }
  }
  out << "\n}\n";
  out.flush();
  // The stream state is checked after the flush, so a failed write anywhere in the dump is
  // reported.
  if (!out) {
    if (error) *error = "Nie można zapisać zrzutu bazy";
    return false;
  }
  return true;
}

}  // namespace host::store
