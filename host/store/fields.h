// The records of the database, described once: for every field its JSON name (which is also
// its SQLite column), its kind, and its offset and width in the record that the plug-in reads,
// taken from the record structs of abi/host_records.h so that they cannot drift. Import, dump,
// materialisation and the KSeF import all walk these lists, so a field cannot be imported under
// one name and materialised at another offset. Also the names of markings and the document
// kinds, and the scales in which money and quantities are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/host_records.h"
#include "core/status.h"

namespace host::store {

enum class FieldKind : std::uint8_t {
  kText,      // UTF-8 in the database, Mazovia in the record; `width` is the field's width
  kInt,       // little-endian integer of `width` bytes (1, 2 or 4)
  kMoney,     // double in the record holding ten-thousandths; an integer in the database
  kQuantity,  // int32 in the record holding thousandths
  kDate,      // HostDate: "YYYYMMDD" or "" in the database, "YYYY-MM-DD" or "" in JSON
  kMarks,     // int16 procedure markings; JSON may give a list of names
  kGtu,       // int32 GTU bits; JSON may give a list of names
};

struct FieldDef {
  std::string_view name;  // JSON name and SQLite column
  FieldKind kind;
  std::uint16_t offset;      // in the record
  std::uint16_t width;       // text: field width in bytes; int: size in bytes
  bool isSigned;             // kInt only
  bool inRecord = true;      // false: a key of the database only (goods key, document kind)
  bool nonNegative = false;  // numbers: a value below 0 has no meaning (an exchange rate)
};

// The values a number field may hold, as the database stores them (money in ten-thousandths,
// quantities in thousandths): what its record field's type holds (an integer of its width and
// sign; a quantity's int32; money exact in the record's double, at most 2^53) and what the
// field allows (nonNegative). Every import refuses a value outside; so does the hand-over of a
// record to the plug-in, for a value another program wrote.
struct NumberRange {
  std::int64_t low, high;
};
NumberRange RangeOf(const FieldDef& f);

// A stored value as it goes into a record of the plug-in (texts in Mazovia): kInvalid, naming
// the field and the value, when it does not fit the field: a text longer than its width, a
// date that is not YYYYMMDD of a calendar day (or empty), a number outside RangeOf.
Status CheckRecordText(const FieldDef& f, std::string_view mazovia);
Status CheckRecordDate(const FieldDef& f, std::string_view yyyymmdd);
Status CheckRecordNumber(const FieldDef& f, std::int64_t value);

// The longest KSeF number ("<NIP>-<YYYYMMDD>-<6 hex>-<6 hex>-<2 hex>").
inline constexpr std::uint16_t kKsefNumberWidth = 36;

struct RecordDef {
  std::string_view table;  // SQLite table
  int tableNumber;         // host table whose layout the fields follow
  std::span<const FieldDef> fields;
};

extern const RecordDef kFirmDef;
extern const RecordDef kContractorDef;
extern const RecordDef kGoodsDef;
extern const RecordDef kInvoiceDef;
extern const RecordDef kInvoicePositionDef;
extern const RecordDef kCorrectionDef;
extern const RecordDef kCorrectionPositionDef;

// Index of a field in its record's list; -1 when absent.
int FieldIndex(const RecordDef& def, std::string_view name);

// One value of a row: integers (money and quantities scaled) in `n`, texts and dates in `s`.
struct Value {
  std::int64_t n = 0;
  std::string s;
};
using Row = std::vector<Value>;  // in the order of the record's field list

// A row of a record with the named fields set; the rest stays 0 or "". The names are the
// caller's own (not input), so an unknown one is a programming error.
class RowBuilder {
 public:
  explicit RowBuilder(const RecordDef& def) : def_(def), row_(def.fields.size()) {}
  RowBuilder& Set(std::string_view name, std::int64_t n) {
    row_[Index(name)].n = n;
    return *this;
  }
  RowBuilder& Text(std::string_view name, std::string s) {
    row_[Index(name)].s = std::move(s);
    return *this;
  }
  const Row& row() const { return row_; }
  void Clear() {
    for (Value& v : row_) {
      v.n = 0;
      v.s.clear();
    }
  }

 private:
  std::size_t Index(std::string_view name) {
    int i = FieldIndex(def_, name);
    if (i < 0) std::abort();
    return static_cast<std::size_t>(i);
  }
  const RecordDef& def_;
  Row row_;
};

// Names of the procedure-marking bits (0..13) and of the GTU bits (0..31).
std::string_view ProcedureMarkName(int bit);
std::string GtuName(int bit);

// Document kinds: the header table (44 or 46) of a kind, 0 for none; positions kind of a kind.
int DocumentTableOfKind(int kind);
int PositionsKindOf(int kind);
// The header table whose positions a positions kind lists, 0 for none; the document kind.
int DocumentKindOfPositions(int positionsKind);

// Default VAT rates and payment forms of a new database.
struct DefaultRate {
  int code;
  int percent;  // -1: no percentage
};
inline constexpr DefaultRate kDefaultRates[] = {{1, 23}, {2, 8},  {3, 5}, {4, 0},
                                                {5, -1}, {8, -1}, {9, -1}};
struct DefaultForm {
  int code;
  const char* text;  // UTF-8
};
inline constexpr DefaultForm kDefaultForms[] = {
    {0, "gotówka"}, {1, "przelew"}, {2, "karta"}, {3, "kredyt kupiecki"}};

// Ten-thousandths of a currency unit in one unit; thousandths of a quantity in one unit.
inline constexpr std::int64_t kMoneyScale = 10000;
inline constexpr std::int64_t kQuantityScale = 1000;

}  // namespace host::store
