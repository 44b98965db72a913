// The field lists of the host's records: JSON name, kind, offset and width of every field that
// the exchange document carries, taken from the record structs so that they cannot drift.
#include "store/fields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "abi/codepage.h"
#include "core/calendar.h"
#include "core/encoding.h"
#include "store/text_rules.h"

namespace host::store {

namespace {

// Gives a field's size in bytes and whether it is signed, taken from its integer type.
template <class T>
struct IntInfo {
  static constexpr std::uint16_t kSize = sizeof(T);
  static constexpr bool kSigned = std::is_signed_v<T>;
};
// Left undefined on purpose, so VOSTRA_INT builds only for members of type Le<T> or std::uint8_t.
// Any other member type is a compile error instead of a wrong width.
template <class T>
struct FieldInfo;
template <class T>
struct FieldInfo<Le<T>> : IntInfo<T> {};
template <>
struct FieldInfo<std::uint8_t> : IntInfo<std::uint8_t> {};

// The JSON name is the member's name turned into a string. The width is the member type's kWidth,
// so a text field cannot disagree with its record.
#define VOSTRA_TEXT(R, f) \
  FieldDef { #f, FieldKind::kText, offsetof(R, f), decltype(R::f)::kWidth, false }
#define VOSTRA_INT(R, f)                                                      \
  FieldDef {                                                                  \
#f, FieldKind::kInt, offsetof(R, f), FieldInfo < decltype(R::f)> ::kSize, \
        FieldInfo < decltype(R::f)> ::kSigned                                 \
  }
// Money is always 8 bytes and signed, whatever the member is. Quantities are 4, dates 9, marks 2
// and GTU masks 4.
#define VOSTRA_MONEY(R, f) \
  FieldDef { #f, FieldKind::kMoney, offsetof(R, f), 8, true }
// An exchange rate: money that is never below 0.
#define VOSTRA_RATE(R, f) \
  FieldDef { #f, FieldKind::kMoney, offsetof(R, f), 8, true, true, true }
#define VOSTRA_QTY(R, f) \
  FieldDef { #f, FieldKind::kQuantity, offsetof(R, f), 4, true }
#define VOSTRA_DATE(R, f) \
  FieldDef { #f, FieldKind::kDate, offsetof(R, f), 9, false }
#define VOSTRA_MARKS(R, f) \
  FieldDef { #f, FieldKind::kMarks, offsetof(R, f), 2, true }
#define VOSTRA_GTU(R, f) \
  FieldDef { #f, FieldKind::kGtu, offsetof(R, f), 4, true }

// The order of each list is the order of a Row. ReadRecord stores a field at its index here, and
// the importer finds "documentId", "kind", "vatCode" and "rowKind" by name through FieldIndex.
constexpr FieldDef kFirmFields[] = {
    VOSTRA_TEXT(DDekRecord, nip),        VOSTRA_TEXT(DDekRecord, name),
    VOSTRA_TEXT(DDekRecord, nameAlt),    VOSTRA_TEXT(DDekRecord, street),
    VOSTRA_TEXT(DDekRecord, house),      VOSTRA_TEXT(DDekRecord, flat),
    VOSTRA_TEXT(DDekRecord, postalCode), VOSTRA_TEXT(DDekRecord, city),
    VOSTRA_TEXT(DDekRecord, code),       VOSTRA_TEXT(DDekRecord, idNumber),
    VOSTRA_TEXT(DDekRecord, email),      VOSTRA_TEXT(DDekRecord, emailAlt),
};

constexpr FieldDef kContractorFields[] = {
    VOSTRA_INT(K4Record, id),          VOSTRA_TEXT(K4Record, code),
    VOSTRA_TEXT(K4Record, name),       VOSTRA_TEXT(K4Record, address),
    VOSTRA_INT(K4Record, kind),        VOSTRA_TEXT(K4Record, nip),
    VOSTRA_TEXT(K4Record, personName), VOSTRA_TEXT(K4Record, info3),
    VOSTRA_TEXT(K4Record, email),      VOSTRA_INT(K4Record, accountNumber),
};

// ReadKeyed looks up "key" by name. Its offset of 0 is not a place in K9Record.
constexpr FieldDef kGoodsFields[] = {
    FieldDef{"key", FieldKind::kInt, 0, 2, true, false},  // not in the record: the chooser's key
    VOSTRA_TEXT(K9Record, name),
    VOSTRA_INT(K9Record, attr),
};

constexpr FieldDef kInvoiceFields[] = {
    VOSTRA_INT(TsprRecord, documentId),
    FieldDef{"kind", FieldKind::kInt, 0, 2, true, false},  // not in the record: the host kind code
    VOSTRA_TEXT(TsprRecord, number),
    VOSTRA_TEXT(TsprRecord, contractorCode),
    VOSTRA_TEXT(TsprRecord, contractorName),
    VOSTRA_TEXT(TsprRecord, contractorAddress),
    VOSTRA_TEXT(TsprRecord, contractorNip),
    VOSTRA_INT(TsprRecord, calcFlags),
    VOSTRA_DATE(TsprRecord, saleDate),
    VOSTRA_DATE(TsprRecord, issueDate),
    VOSTRA_MONEY(TsprRecord, paid),
    VOSTRA_MONEY(TsprRecord, toPay),
    VOSTRA_INT(TsprRecord, paymentForm),
    VOSTRA_INT(TsprRecord, paymentDays),
    VOSTRA_MONEY(TsprRecord, grossAmount),
    VOSTRA_MONEY(TsprRecord, vatAmount),
    VOSTRA_INT(TsprRecord, kindFlags),
    VOSTRA_TEXT(TsprRecord, receivedBy),
    VOSTRA_INT(TsprRecord, stateFlags),
    VOSTRA_TEXT(TsprRecord, countryCode),
    VOSTRA_TEXT(TsprRecord, currency),
    VOSTRA_RATE(TsprRecord, rate),
    VOSTRA_INT(TsprRecord, exportFlags),
    VOSTRA_MARKS(TsprRecord, procMarks),
    VOSTRA_GTU(TsprRecord, gtuMask),
    VOSTRA_INT(TsprRecord, receiptLink),
    VOSTRA_INT(TsprRecord, contractorId),
    // Not in the record: the number KSeF gave the invoice (the KSeF import keeps it).
    FieldDef{"ksefNumber", FieldKind::kText, 0, kKsefNumberWidth, false, false},
};

constexpr FieldDef kCorrectionFields[] = {
    VOSTRA_INT(TsprKorRecord, documentId),
    FieldDef{"kind", FieldKind::kInt, 0, 2, true, false},
    VOSTRA_TEXT(TsprKorRecord, number),
    VOSTRA_TEXT(TsprKorRecord, correctedNumber),
    VOSTRA_DATE(TsprKorRecord, correctedDate),
    VOSTRA_TEXT(TsprKorRecord, contractorCode),
    VOSTRA_TEXT(TsprKorRecord, contractorName),
    VOSTRA_TEXT(TsprKorRecord, contractorAddress),
    VOSTRA_TEXT(TsprKorRecord, contractorNip),
    VOSTRA_INT(TsprKorRecord, calcFlags),
    VOSTRA_DATE(TsprKorRecord, issueDate),
    VOSTRA_INT(TsprKorRecord, paymentForm),
    VOSTRA_INT(TsprKorRecord, paymentDays),
    VOSTRA_MONEY(TsprKorRecord, grossAmount),
    VOSTRA_MONEY(TsprKorRecord, vatAmount),
    VOSTRA_INT(TsprKorRecord, kindFlags),
    VOSTRA_TEXT(TsprKorRecord, receivedBy),
    VOSTRA_TEXT(TsprKorRecord, correctionText),
    VOSTRA_DATE(TsprKorRecord, saleDate),
    VOSTRA_TEXT(TsprKorRecord, countryCode),
    VOSTRA_TEXT(TsprKorRecord, currency),
    VOSTRA_INT(TsprKorRecord, exportFlags),
    VOSTRA_MARKS(TsprKorRecord, procMarks),
    VOSTRA_GTU(TsprKorRecord, gtuMask),
    VOSTRA_INT(TsprKorRecord, stateFlags),
    VOSTRA_RATE(TsprKorRecord, rate),
    VOSTRA_INT(TsprKorRecord, contractorId),
    FieldDef{"ksefNumber", FieldKind::kText, 0, kKsefNumberWidth, false, false},
};

// Shared by both position lists, so "vatCode" is found by the same name in each. "rowKind" exists
// only in correction positions, and ReadDocument relies on that when it gets -1 for invoices.
#define VOSTRA_POSITION_COMMON(R)                                                            \
  VOSTRA_TEXT(R, name), VOSTRA_TEXT(R, code), VOSTRA_QTY(R, quantity), VOSTRA_TEXT(R, unit), \
      VOSTRA_MONEY(R, price), VOSTRA_MONEY(R, valueAlt), VOSTRA_INT(R, vatCode),             \
      VOSTRA_MONEY(R, vatValue), VOSTRA_MONEY(R, value)

constexpr FieldDef kInvoicePositionFields[] = {
    VOSTRA_POSITION_COMMON(TsprDokRecord),      VOSTRA_MONEY(TsprDokRecord, priceAlt),
    VOSTRA_TEXT(TsprDokRecord, classification), VOSTRA_MONEY(TsprDokRecord, purchaseValue),
    VOSTRA_INT(TsprDokRecord, warehouse),
};

constexpr FieldDef kCorrectionPositionFields[] = {
    VOSTRA_INT(TsprKorDokRecord, rowKind),         VOSTRA_POSITION_COMMON(TsprKorDokRecord),
    VOSTRA_MONEY(TsprKorDokRecord, purchasePrice), VOSTRA_TEXT(TsprKorDokRecord, classification),
    VOSTRA_INT(TsprKorDokRecord, warehouse),
};

// Index is bit number. ReadNames and ProcedureMarkName depend on this order, so moving an entry
// changes the meaning of stored masks.
constexpr std::string_view kMarkNames[14] = {
    "SW",   "EE",   "TP",    "TT_WNT",        "TT_D",           "MR_T",    "MR_UZ",
    "I_42", "I_63", "B_SPV", "B_SPV_DOSTAWA", "B_MPV_PROWIZJA", "WSTO_EE", "IED"};

struct KindRow {
  int kind;
  int table;
  int positions;
};
// Each document kind names its table and its positions kind. The three lookups below scan this
// table, return the first match, and return 0 when none is found.
constexpr KindRow kKinds[] = {
    {kKindInvoiceDomestic, kTableTspr, kPositionsInvoiceDomestic},
    {kKindInvoiceReceipts, kTableTspr, kPositionsInvoiceReceipts},
    {kKindInvoiceExport, kTableTspr, kPositionsInvoiceExport},
    {kKindInvoice1836, kTableTspr, kPositionsInvoice1836},
    {kKindCorrectionDomestic, kTableTsprKor, kPositionsCorrectionDomestic},
    {kKindCorrectionExport, kTableTsprKor, kPositionsCorrectionExport},
    {kKindCorrection1838, kTableTsprKor, kPositionsCorrection1838},
};

}  // namespace

const RecordDef kFirmDef{"firm", kTableDDek, kFirmFields};
const RecordDef kContractorDef{"contractor", kTableK4, kContractorFields};
const RecordDef kGoodsDef{"goods", kTableK9, kGoodsFields};
const RecordDef kInvoiceDef{"invoice", kTableTspr, kInvoiceFields};
const RecordDef kInvoicePositionDef{"invoice_position", kTableTsprDok, kInvoicePositionFields};
const RecordDef kCorrectionDef{"correction", kTableTsprKor, kCorrectionFields};
const RecordDef kCorrectionPositionDef{"correction_position", kTableTsprKorDok,
                                       kCorrectionPositionFields};

// Text and date fields get {0, 0}. Quantities are symmetric at ±INT32_MAX, and GTU masks cover the
// full int32 range. Setting nonNegative only raises the low end to 0, so a rate spans 0..2^53.
NumberRange RangeOf(const FieldDef& f) {
  NumberRange range{0, 0};
  switch (f.kind) {
    case FieldKind::kMoney:
      range = {-(std::int64_t{1} << 53), std::int64_t{1} << 53};  // exact in a double
      break;
    case FieldKind::kQuantity:
      range = {-INT32_MAX, INT32_MAX};
      break;
    case FieldKind::kMarks:
      range = {INT16_MIN, INT16_MAX};
      break;
    case FieldKind::kGtu:
      range = {INT32_MIN, INT32_MAX};
      break;
    case FieldKind::kInt: {
      const int bits = 8 * f.width;
      range = f.isSigned ? NumberRange{-(std::int64_t{1} << (bits - 1)),
                                       (std::int64_t{1} << (bits - 1)) - 1}
                         : NumberRange{0, (std::int64_t{1} << bits) - 1};
      break;
    }
    case FieldKind::kText:
    case FieldKind::kDate:
      break;
  }
  if (f.nonNegative) range.low = std::max<std::int64_t>(range.low, 0);
  return range;
}

namespace {

std::string FieldName(const FieldDef& f) { return "pole \"" + std::string(f.name) + "\": "; }

// A stored number as a person reads it: money and quantities in their units.
std::string NumberText(const FieldDef& f, std::int64_t value) {
  // Money and quantities print as whole.fraction, with the remainder padded to four places for
  // money and three for quantities. For example, a money remainder of 5 prints as ".0005".
  const std::int64_t scale = f.kind == FieldKind::kMoney      ? kMoneyScale
                             : f.kind == FieldKind::kQuantity ? kQuantityScale
                                                              : 1;
  if (scale == 1) return std::to_string(value);
  // The magnitude is taken by unsigned negation, so INT64_MIN does not overflow.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(scale));
  fraction.insert(0, (scale == kMoneyScale ? 4 : 3) - fraction.size(), '0');
  return (value < 0 ? "-" : "") + std::to_string(magnitude / static_cast<std::uint64_t>(scale)) +
         "." + fraction;
}

}  // namespace

// Counts bytes of text that is already in Mazovia, where one byte is one character, against the
// field's width.
Status CheckRecordText(const FieldDef& f, std::string_view mazovia) {
  if (mazovia.size() <= f.width) return Status();
  return Status::Invalid(FieldName(f) + "tekst za długi: " + std::to_string(mazovia.size()) +
                         " znaków, najwyżej " + std::to_string(f.width));
}

Status CheckRecordDate(const FieldDef& f, std::string_view text) {
  if (text.empty()) return Status();
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  // The && order checks all eight digits before `number` reads them. An empty text, checked
  // earlier, stands for no date.
  if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos &&
      calendar::IsRealDate({number(0, 4), number(4, 2), number(6, 2)}))
    return Status();
  return Status::Invalid(FieldName(f) + "\"" + std::string(text.substr(0, 20)) +
                         "\" nie jest prawdziwą datą w postaci RRRRMMDD");
}

Status CheckRecordNumber(const FieldDef& f, std::int64_t value) {
  const NumberRange range = RangeOf(f);
  if (value >= range.low && value <= range.high) return Status();
  return Status::Invalid(FieldName(f) + "wartość " + NumberText(f, value) + " poza zakresem " +
                         NumberText(f, range.low) + ".." + NumberText(f, range.high));
}

// Scans the fields in order and returns the first with this name, or -1 when the name is unknown.
// ReadRecord takes -1 as a key that is not a field.
int FieldIndex(const RecordDef& def, std::string_view name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (def.fields[i].name == name) return static_cast<int>(i);
  return -1;
}

// A bit outside 0..13 gives an empty name, which no JSON name can match.
std::string_view ProcedureMarkName(int bit) {
  return bit >= 0 && bit < 14 ? kMarkNames[bit] : std::string_view{};
}

// Counts from 1. Bit 0 gives "GTU_01" and bit 31 gives "GTU_32".
std::string GtuName(int bit) {
  char text[16];
  std::snprintf(text, sizeof text, "GTU_%02d", bit + 1);
  return text;
}

int DocumentTableOfKind(int kind) {
  for (const KindRow& k : kKinds)
    if (k.kind == kind) return k.table;
  return 0;
}

int PositionsKindOf(int kind) {
  for (const KindRow& k : kKinds)
    if (k.kind == kind) return k.positions;
  return 0;
}

// The reverse of PositionsKindOf: it finds the document kind whose positions kind is this one.
int DocumentKindOfPositions(int positionsKind) {
  for (const KindRow& k : kKinds)
    if (k.positions == positionsKind) return k.kind;
  return 0;
}

namespace {

// The character as UTF-8.
std::string Utf8Of(std::int32_t cp) {
  // A negative or zero length from EncodeUtf8 gives an empty string.
  char utf8[8] = {};
  int n = codepage::EncodeUtf8(cp, utf8);
  return std::string(utf8, static_cast<std::size_t>(n > 0 ? n : 0));
}

// "(U+221E, pozycja 7)": the character's code and where it stands, counted from 1.
std::string Where(std::int32_t cp, std::size_t position) {
  // Always at least four hex digits, so 0xE9 shows as "U+00E9".
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return std::string(" (") + code + ", pozycja " + std::to_string(position) + ")";
}

std::string NotInWindows1250(std::int32_t cp, std::size_t position) {
  return "znak \"" + Utf8Of(cp) + "\" nie istnieje w stronie kodowej Windows-1250 pliku eksportu" +
         Where(cp, position);
}

}  // namespace

// Each character is checked in a fixed order: valid UTF-8, present in Mazovia, not a control
// character, present in Windows-1250. A refusal names the first check that fails, and positions
// count from 1. The length is checked only after the whole text passes.
Status CheckStoredText(std::string_view utf8, std::size_t width) {
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    // Without this step, a decoder that failed to move would loop forever on the same byte.
    if (i == start) ++i;  // defensive: always advance
    ++characters;
    if (cp < 0)
      return Status::Invalid("nieprawidłowy zapis UTF-8 (bajt " + std::to_string(start) + ")");
    if (codepage::UnicodeToMazovia(cp) < 0)
      return Status::Invalid("znak \"" + Utf8Of(cp) + "\" nie istnieje w stronie kodowej Mazovia" +
                             Where(cp, characters));
    if (cp < 0x20 || cp == 0x7F)
      return Status::Invalid("znak sterujący (kod " + std::to_string(cp) + ") na pozycji " +
                             std::to_string(characters));
    if (codepage::UnicodeToWindows1250(cp) < 0)
      return Status::Invalid(NotInWindows1250(cp, characters));
  }
  // Mazovia has one byte per character.
  if (characters > width)
    return Status::Invalid("tekst za długi: " + std::to_string(characters) + " znaków, najwyżej " +
                           std::to_string(width));
  return Status();
}

// Decodes each stored byte back to Unicode and refuses the first one that Windows-1250 cannot
// hold. Its position is given counting from 1.
Status CheckExportableMazovia(std::string_view mazovia) {
  for (std::size_t i = 0; i < mazovia.size(); ++i) {
    std::int32_t cp = codepage::MazoviaToUnicode(static_cast<unsigned char>(mazovia[i]));
    if (codepage::UnicodeToWindows1250(cp) < 0) return Status::Invalid(NotInWindows1250(cp, i + 1));
  }
  return Status();
}

}  // namespace host::store
