// The reader behind "vostra check": the export file's blocks and keys as tables, a line-by-line
// state machine over at most two open blocks, and the sums of the document being read.
#include "services/export_check.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "abi/codepage.h"
#include "core/calendar.h"
#include "platform/files.h"

namespace host::services {
namespace {

// --- The format as tables -------------------------------------------------------------------

enum class Block : std::uint8_t {
  // kNone doubles as "no parent" for Opens and as its answer "may not stand here"; kUnknown is
  // pushed as a real frame, so an unrecognised block's lines and its "}" still pair up while its
  // keys are skipped.
  kNone,
  kInfo,
  kInfoContractor,  // the firm's Kontrahent inside INFO
  kContractor,
  kGoods,
  kNote,  // Notatka_Dl
  kDocument,
  kReceivable,  // Rozrachunek
  kPosition,    // Pozycja dokumentu
  kDecree,      // Zapis
  kRegister,    // Rejestr
  kSettlement,  // Rozliczenie
  kUnknown,     // a block the format does not have (or not here): its lines are skipped
};

// Both Kontrahent kinds print the same name, so a finding cannot tell them apart by name; any
// value without a case, kNone and kUnknown among them, prints "?".
std::string_view BlockName(Block b) {
  switch (b) {
    case Block::kInfo:
      return "INFO";
    case Block::kInfoContractor:
      return "Kontrahent";
    case Block::kContractor:
      return "Kontrahent";
    case Block::kGoods:
      return "Towar";
    case Block::kNote:
      return "Notatka_Dl";
    case Block::kDocument:
      return "Dokument";
    case Block::kReceivable:
      return "Rozrachunek";
    case Block::kPosition:
      return "Pozycja dokumentu";
    case Block::kDecree:
      return "Zapis";
    case Block::kRegister:
      return "Rejestr";
    case Block::kSettlement:
      return "Rozliczenie";
    default:
      return "?";
  }
}

// The block a name opens inside `parent` (kNone at the top level), or kNone when it may not
// stand there.
Block Opens(Block parent, std::string_view name) {
  // Only INFO, Kontrahent, Towar and Dokument can hold blocks; every other parent, Notatka_Dl or
  // Pozycja dokumentu for instance, falls to the default and holds none. Names are matched
  // exactly, with no trimming or case folding.
  switch (parent) {
    case Block::kNone:
      if (name == "INFO") return Block::kInfo;
      if (name == "Kontrahent") return Block::kContractor;
      if (name == "Towar") return Block::kGoods;
      if (name == "Dokument") return Block::kDocument;
      return Block::kNone;
    case Block::kInfo:
      return name == "Kontrahent" ? Block::kInfoContractor : Block::kNone;
    case Block::kContractor:
    case Block::kGoods:
      return name == "Notatka_Dl" ? Block::kNote : Block::kNone;
    case Block::kDocument:
      if (name == "Rozrachunek") return Block::kReceivable;
      if (name == "Notatka_Dl") return Block::kNote;
      if (name == "Pozycja dokumentu") return Block::kPosition;
      if (name == "Zapis") return Block::kDecree;
      if (name == "Rejestr") return Block::kRegister;
      if (name == "Rozliczenie") return Block::kSettlement;
      return Block::kNone;
    default:
      return Block::kNone;
  }
}

// Tries the four parents that can hold anything, so it is true for a name the format knows
// somewhere; Open uses it to tell an unknown name from a known one in the wrong place.
bool IsBlockName(std::string_view name) {
  for (Block parent : {Block::kNone, Block::kInfo, Block::kContractor, Block::kDocument})
    if (Opens(parent, name) != Block::kNone) return true;
  return false;
}

// The tabs before a block's opening line and before its fields, and before its "}".
int OpenerTabs(int depth) { return depth == 0 ? 0 : 2; }
// Example: a Dokument opens at 0 tabs and its keys sit at 2; a Zapis in it opens at 2 and its keys
// sit at 4. Only these two depths are ever checked, because frames nested deeper always hold
// kUnknown, which skips the indentation tests.
int FieldTabs(int depth) { return depth == 0 ? 2 : 4; }
// depth here is the index of the frame being closed, the same meaning as in the two functions
// above.
int CloserTabs(Block b, int depth) {
  if (b == Block::kInfoContractor) return 1;  // the format's one irregular closing line
  return depth == 0 ? 0 : 2;
}

// Where a block of a document stands among the others: a block of a lower rank after one of a
// higher rank is out of order.
int RankInDocument(Block b) {
  // Blocks outside the four ranked kinds, Rozrachunek and Notatka_Dl included, rank 0, so they
  // must come before any Pozycja dokumentu, Zapis, Rejestr or Rozliczenie; blocks of equal rank
  // may repeat any number of times.
  switch (b) {
    case Block::kPosition:
      return 1;
    case Block::kDecree:
      return 2;
    case Block::kRegister:
      return 3;
    case Block::kSettlement:
      return 4;
    default:
      return 0;
  }
}

// kSide accepts only "WN" or "MA"; kText accepts any value; kNumber must parse as an Amount; kDate
// must be RRRR-MM-DD or empty.
enum class Value : std::uint8_t { kText, kNumber, kDate, kSide };

// What the reader does with a value besides checking its form.
enum class Role : std::uint8_t {
  // Each Role's numeric value is used as a bit position in Frame::seen, a 32-bit mask, so the
  // enumeration must stay below 32 members; it now holds 18.
  kNone,
  kDocumentName,  // Dokument "kod": names the document in findings
  kCurrency,      // Dokument "waluta"
  kCorrection,    // Dokument "NazwaKor": the document is a correction
  kToPay,
  kToPayW,
  kTrailerAmount,  // Dokument "kwota" of the FK keys
  kAmount,         // Rozrachunek "kwota": the document's gross amount
  kAmountW,
  kNet,  // Pozycja dokumentu
  kVat,
  kSide,  // Zapis
  kDecreeAmount,
  kRegisterSymbol,  // Rejestr
  kRegisterGross,
  kRegisterNet,
  kRegisterVat,
  kSettlementAmount,  // Rozliczenie
};

// One row of a key table: the key's exact name, the form its value must have, and what Field does
// with the value once the form passes.
struct KeySpec {
  std::string_view name;
  Value value;
  Role role;
};

// The keys of a block in the order the export writes them, and an index by name. A key is
// looked for first where the one before it left off, which is almost always where it is.
struct KeyTable {
  // The index maps each name to its row number and its string_views refer to the string literals
  // passed to MakeTable; row numbers are 16-bit, so a table must have fewer than 65,536 rows.
  std::vector<KeySpec> rows;
  std::unordered_map<std::string_view, std::uint16_t> index;
};

// If a name appeared twice, emplace would keep the first row number, and a lookup through the
// index could never reach the second row.
KeyTable MakeTable(std::initializer_list<KeySpec> rows) {
  KeyTable table;
  table.rows.assign(rows);
  for (std::size_t i = 0; i < table.rows.size(); ++i)
    table.index.emplace(table.rows[i].name, static_cast<std::uint16_t>(i));
  return table;
}

// One-letter aliases that keep the tables below short; they carry no meaning of their own.
constexpr Value T = Value::kText;
constexpr Value N = Value::kNumber;
constexpr Value D = Value::kDate;
constexpr Role R0 = Role::kNone;

// Each table is built once, on the first call, and lives until the program ends, so the returned
// pointers stay valid; kNone, kUnknown and any block without a case get nullptr, which FindKey
// treats as "no key here".
const KeyTable* KeysOf(Block b) {
  static const KeyTable info = MakeTable({{"Nazwa programu", T, R0},
                                          {"Wersja_programu", T, R0},
                                          {"Wersja szablonu", N, R0},
                                          {"dane_z_oddzialu", N, R0}});
  static const KeyTable firm = MakeTable({{"id", T, R0},
                                          {"kod", T, R0},
                                          {"nazwa", T, R0},
                                          {"miejscowosc", T, R0},
                                          {"ulica", T, R0},
                                          {"dom", T, R0},
                                          {"lokal", T, R0},
                                          {"kodpocz", T, R0},
                                          {"rejon", T, R0},
                                          {"nip", T, R0},
                                          {"tel1", T, R0},
                                          {"tel2", T, R0},
                                          {"fax", T, R0},
                                          {"email", T, R0},
                                          {"www", T, R0}});
  static const KeyTable contractor = MakeTable({{"id", N, R0},
                                                {"flag", N, R0},
                                                {"subtyp", N, R0},
                                                {"znacznik", N, R0},
                                                {"info", T, R0},
                                                {"osoba", T, R0},
                                                {"kod", T, R0},
                                                {"nazwa", T, R0},
                                                {"miejscowosc", T, R0},
                                                {"ulica", T, R0},
                                                {"dom", T, R0},
                                                {"lokal", T, R0},
                                                {"kodpocz", T, R0},
                                                {"rejon", T, R0},
                                                {"nip", T, R0},
                                                {"statusUE", N, R0},
                                                {"regon", T, R0},
                                                {"pesel", T, R0},
                                                {"tel1", T, R0},
                                                {"tel2", T, R0},
                                                {"fax", T, R0},
                                                {"email", T, R0},
                                                {"www", T, R0},
                                                {"naglowek", T, R0},
                                                {"nazwisko", T, R0},
                                                {"imie", T, R0},
                                                {"bnazwa", T, R0},
                                                {"badres", T, R0},
                                                {"bkonto", T, R0},
                                                {"osfiz", N, R0},
                                                {"negoc", T, R0},
                                                {"grupacen", N, R0},
                                                {"upust", N, R0},
                                                {"limit", N, R0},
                                                {"limitkwota", N, R0},
                                                {"limitwaluta", T, R0},
                                                {"forma_platnosci", T, R0},
                                                {"stanpl", N, R0},
                                                {"stannl", N, R0},
                                                {"khfk", T, R0},
                                                {"zapas", T, R0},
                                                {"krajKod", T, R0},
                                                {"krajNazwa", T, R0},
                                                {"aktywny", N, R0}});
  static const KeyTable goods = MakeTable(
      {{"id", N, R0},      {"flag", N, R0},          {"subtyp", N, R0},  {"info", T, R0},
       {"osoba", T, R0},   {"kod", T, R0},           {"nazwa", T, R0},   {"kodpaskowy", T, R0},
       {"negoc", T, R0},   {"negocjacjacen", N, R0}, {"pcn", T, R0},     {"przelkg", N, R0},
       {"przeluz", N, R0}, {"przelit", N, R0},       {"jmuzup", T, R0},  {"stawkaVAT", N, R0},
       {"sww", T, R0},     {"cbazowa", N, R0},       {"zaokrag", N, R0}, {"cenaa", N, R0},
       {"jm", T, R0},      {"stanmin", N, R0},       {"stanmax", N, R0}, {"aktywny", N, R0}});
  static const KeyTable note = MakeTable({{"opis", T, R0}});
  static const KeyTable document = MakeTable({{"anulowany", N, R0},
                                              {"rodzaj_dok", T, R0},
                                              {"od_brutto", N, R0},
                                              {"metoda_VAT", N, R0},
                                              {"dozaplaty", N, Role::kToPay},
                                              {"wdozaplaty", N, Role::kToPayW},
                                              {"kodKH", T, R0},
                                              {"kodOdKH", T, R0},
                                              {"znaczniki", N, R0},
                                              {"info", T, R0},
                                              {"kod", T, Role::kDocumentName},
                                              {"data", D, R0},
                                              {"datasp", D, R0},
                                              {"nazwa", T, R0},
                                              {"opis", T, R0},
                                              {"khid", N, R0},
                                              {"khkod", T, R0},
                                              {"khnazwa", T, R0},
                                              {"khadres", T, R0},
                                              {"khdom", T, R0},
                                              {"khlokal", T, R0},
                                              {"khmiasto", T, R0},
                                              {"khkodpocz", T, R0},
                                              {"khnip", T, R0},
                                              {"odid", N, R0},
                                              {"odkod", T, R0},
                                              {"odnazwa", T, R0},
                                              {"odadres", T, R0},
                                              {"oddom", T, R0},
                                              {"odlokal", T, R0},
                                              {"odmiasto", T, R0},
                                              {"odkodpocz", T, R0},
                                              {"ok", N, R0},
                                              {"puste", N, R0},
                                              {"wplaty", N, R0},
                                              {"odebrane", T, R0},
                                              {"typ_dk", T, R0},
                                              {"waluta", T, Role::kCurrency},
                                              {"kurs", N, R0},
                                              {"rejestr_vat", T, R0},
                                              {"nazwa_rejestru_vat", T, R0},
                                              {"typ_rejestru_vat", N, R0},
                                              {"khKrajKod", T, R0},
                                              {"khKrajNazwa", T, R0},
                                              {"grupacen", N, R0},
                                              {"flag", N, R0},
                                              {"seria", T, R0},
                                              {"rejestr_platnosci", T, R0},
                                              {"forma_platnosci", T, R0},
                                              {"kursDoch", N, R0},
                                              {"NazwaKatalogu", T, R0},
                                              {"NazwaRodzaju", T, R0},
                                              {"MPP", N, R0},
                                              {"mppFlags", N, R0},
                                              {"FK nazwa", T, R0},
                                              {"opis FK", T, R0},
                                              {"JPK_V7", T, R0},
                                              {"kwota", N, Role::kTrailerAmount},
                                              {"symbol FK", T, R0},
                                              {"obsluguj jak", T, R0},
                                              {"NazwaKor", T, Role::kCorrection},
                                              {"DataKor", D, R0}});
  static const KeyTable receivable = MakeTable({{"kwota", N, Role::kAmount},
                                                {"wkwota", N, Role::kAmountW},
                                                {"waluta", T, R0},
                                                {"kurs", N, R0}});
  static const KeyTable position = MakeTable({{"kodTW", T, R0},
                                              {"kodKH", T, R0},
                                              {"kodMag", N, R0},
                                              {"id", N, R0},
                                              {"flag", T, R0},
                                              {"subtypi", N, R0},
                                              {"typi", N, R0},
                                              {"super", T, R0},
                                              {"lp", N, R0},
                                              {"idkh", N, R0},
                                              {"idtw", N, R0},
                                              {"kod", T, R0},
                                              {"data", D, R0},
                                              {"opis", T, R0},
                                              {"opisdod", T, R0},
                                              {"ilosc", N, R0},
                                              {"jm", T, R0},
                                              {"cenabaza", N, R0},
                                              {"waluta", T, R0},
                                              {"cenabazapl", N, R0},
                                              {"cena", N, R0},
                                              {"wartnetto", N, Role::kNet},
                                              {"wartvat", N, Role::kVat},
                                              {"warttowaru", N, R0},
                                              {"idpozkoryg", N, R0},
                                              {"walcenybaz", T, R0},
                                              {"rejestrvati", N, R0},
                                              {"idlongname", N, R0},
                                              {"iloscjedn", N, R0},
                                              {"iloscwp", N, R0},
                                              {"idhandl", N, R0},
                                              {"iloscdorozl", N, R0},
                                              {"rozlhandl", N, R0},
                                              {"cenawal", N, R0},
                                              {"schemat", T, R0},
                                              {"datarej", D, R0},
                                              {"jmwp", T, R0},
                                              {"kosztmarzy", N, R0},
                                              {"zapas", T, R0},
                                              {"subtyp", N, R0},
                                              {"grupacen", T, R0},
                                              {"rejestr_vat", T, R0},
                                              {"nazwa_rejestru_vat", T, R0},
                                              {"typ_rejestru_vat", N, R0},
                                              {"SWW/KWiU", T, R0},
                                              {"typ_pozycji", N, R0}});
  static const KeyTable decree = MakeTable({{"strona", Value::kSide, Role::kSide},
                                            {"kwota", N, Role::kDecreeAmount},
                                            {"konto", T, R0},
                                            {"IdDlaRozliczen", N, R0},
                                            {"opis", T, R0},
                                            {"NumerDok", T, R0},
                                            {"Pozycja", N, R0},
                                            {"ZapisRownolegly", N, R0}});
  static const KeyTable registerEntry = MakeTable({{"Skrot", T, Role::kRegisterSymbol},
                                                   {"Nazwa", T, R0},
                                                   {"Rodzaj", N, R0},
                                                   {"ABC", N, R0},
                                                   {"metoda_VAT", N, R0},
                                                   {"datarej", D, R0},
                                                   {"okres", D, R0},
                                                   {"JPK_V7", T, R0},
                                                   {"stawka", N, R0},
                                                   {"brutto", N, Role::kRegisterGross},
                                                   {"netto", N, Role::kRegisterNet},
                                                   {"vat", N, Role::kRegisterVat}});
  static const KeyTable settlement = MakeTable({{"dSymbol", T, R0},
                                                {"idDlaRozliczen", N, R0},
                                                {"kwota", N, Role::kSettlementAmount},
                                                {"termin", D, R0}});
  switch (b) {
    case Block::kInfo:
      return &info;
    case Block::kInfoContractor:
      return &firm;
    case Block::kContractor:
      return &contractor;
    case Block::kGoods:
      return &goods;
    case Block::kNote:
      return &note;
    case Block::kDocument:
      return &document;
    case Block::kReceivable:
      return &receivable;
    case Block::kPosition:
      return &position;
    case Block::kDecree:
      return &decree;
    case Block::kRegister:
      return &registerEntry;
    case Block::kSettlement:
      return &settlement;
    default:
      return nullptr;
  }
}

// The key of a block, found from `*next` (the place after the key found last), which it moves.
const KeySpec* FindKey(const KeyTable* table, std::string_view key, std::uint16_t* next) {
  // Frames of unknown blocks have no table: every key is unknown there.
  if (table == nullptr) return nullptr;
  // The fast path, the key expected next. Example in Rozrachunek with next at 0: "kwota" matches
  // row 0 and next becomes 1; "wkwota" then matches row 1 and next becomes 2.
  if (*next < table->rows.size() && table->rows[*next].name == key) return &table->rows[(*next)++];
  // Out-of-order or skipped keys fall back to the hash index: "waluta" right after "kwota" finds
  // row 2 and sets next to 3. An unknown key leaves next where it was; a repeated key is found
  // again without complaint.
  auto it = table->index.find(key);
  if (it == table->index.end()) return nullptr;
  *next = static_cast<std::uint16_t>(it->second + 1);
  return &table->rows[it->second];
}

// --- Bytes ----------------------------------------------------------------------------------

// Bytes that may stand inside a line: Windows-1250 characters without the control characters;
// a tab is allowed (it indents).
constexpr std::array<bool, 256> MakeLineBytes() {
  // Bytes 0x00-0x1F, 0x7F and those the code page leaves without a character are refused; CR is
  // refused too, so it can pass only as the last byte, which Line strips before its scan. Being
  // constexpr, this needs codepage::Windows1250ToUnicode usable at compile time.
  std::array<bool, 256> ok{};
  for (int b = 0; b < 256; ++b)
    ok[b] = (b >= 0x20 && b != 0x7F &&
             codepage::Windows1250ToUnicode(static_cast<unsigned char>(b)) >= 0) ||
            b == '\t';
  return ok;
}
// Built at compile time, so Line's test of each byte is a single table lookup.
constexpr std::array<bool, 256> kLineByte = MakeLineBytes();

// A value from the file for a finding: Windows-1250 as UTF-8, what is not a character as "?",
// cut after 60 characters.
std::string Quote(std::string_view cp1250) {
  // The cut counts input bytes, which in Windows-1250 are characters: a 61st byte is replaced by
  // "…" and the rest dropped. Control bytes and bytes the code page does not map become "?", so a
  // quoted value never carries raw control characters into a finding.
  std::string out = "\"";
  std::size_t shown = 0;
  for (unsigned char c : cp1250) {
    if (++shown > 60) {
      out += "…";
      break;
    }
    std::int32_t cp = c < 0x20 || c == 0x7F ? -1 : codepage::Windows1250ToUnicode(c);
    if (cp < 0) cp = '?';
    char utf8[4];
    out.append(utf8, static_cast<std::size_t>(codepage::EncodeUtf8(cp, utf8)));
  }
  return out + "\"";
}

// Quote without its surrounding quotation marks; a value longer than 60 bytes keeps the trailing
// "…", so two long values sharing their first 60 bytes come out equal.
std::string Utf8Of(std::string_view cp1250) {
  std::string quoted = Quote(cp1250);
  return quoted.substr(1, quoted.size() - 2);
}

// --- Numbers and amounts --------------------------------------------------------------------

bool IsNumber(std::string_view v) {
  // Accepts an optional "-", one or more digits, then optionally "." followed by one or more
  // digits. Example: "12" and "-0.5" pass; "+1", ".5", "12.", "1e3", "1,5" and "" fail.
  std::size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  if (i == digits) return false;
  if (i == v.size()) return true;
  if (v[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  return i > fraction && i == v.size();
}

// An amount read from the file: its value in ten-thousandths (rounded half away from zero) and
// how far it may be from the true value because it was written with fewer decimals.
struct Amount {
  // Example: "12.5" gives value 125000 and slack 500, half of 0.1.
  CheckAmount value = 0;
  CheckAmount slack = 0;  // half a unit of its last decimal, in ten-thousandths
};

// With at most 10^14 whole units, the scaled value in ParseAmount stays at or below 10^18
// ten-thousandths.
constexpr CheckAmount kAmountLimit = 100'000'000'000'000;  // 10^14 currency units

// False for a text that is not a number, or one beyond kAmountLimit.
bool ParseAmount(std::string_view v, Amount* out) {
  // IsNumber guarantees that v is non-empty and that every byte read below is a digit, a leading
  // "-" or a single ".", so the digit arithmetic needs no further checks.
  if (!IsNumber(v)) return false;
  const bool negative = v[0] == '-';
  std::size_t i = negative ? 1 : 0;
  CheckAmount whole = 0;
  for (; i < v.size() && v[i] != '.'; ++i) {
    whole = whole * 10 + (v[i] - '0');
    // Checked after each digit, so whole is refused as soon as it passes the limit and never grows
    // further; leading zeros cost nothing.
    if (whole > kAmountLimit) return false;
  }
  CheckAmount fraction = 0;
  int decimals = 0;
  bool roundUp = false;
  if (i < v.size()) {
    for (++i; i < v.size(); ++i, ++decimals) {
      // Only the first four decimals are kept; the fifth decides rounding and any after it are
      // ignored. Example: "1.23456" keeps 2345 and rounds up on the 6, giving 12346.
      if (decimals < 4)
        fraction = fraction * 10 + (v[i] - '0');
      else if (decimals == 4)
        roundUp = v[i] >= '5';
    }
  }
  // Pads a short fraction to four digits: "12.5" has fraction 5 after one decimal and becomes
  // 5000.
  for (int d = decimals; d < 4; ++d) fraction *= 10;
  // The rounding is applied to the magnitude before the sign, which makes it half away from zero:
  // "-0.00005" becomes -1.
  CheckAmount value = whole * 10000 + fraction + (roundUp ? 1 : 0);
  out->value = negative ? -value : value;
  // Half a unit of the last written decimal: none gives 5000 (0.5), one gives 500, two 50, three
  // 5; four or more decimals are taken as exact, slack 0, even when a fifth was rounded away.
  static constexpr CheckAmount kSlack[] = {5000, 500, 50, 5};
  out->slack = decimals < 4 ? kSlack[decimals] : 0;
  return true;
}

// Sums stop at the ends of the range instead of wrapping: a file of many huge amounts gives a
// sum that disagrees, never a wrong one that agrees.
constexpr CheckAmount kSumLimit = std::numeric_limits<CheckAmount>::max();

// Either limit acts as a sticky mark of overflow. On overflow the result takes the direction of a:
// a positive a saturates upward, anything else downward.
CheckAmount Add(CheckAmount a, CheckAmount b) {
  if (a == kSumLimit || a == -kSumLimit) return a;  // a sum that stopped stays stopped
  if (b == kSumLimit || b == -kSumLimit) return b;
  CheckAmount sum;
  // __builtin_add_overflow, a GCC and Clang builtin, stores the wrapped sum and returns true when
  // the true sum did not fit; the extra tests keep results off the most negative value, so the
  // range is symmetric and negating any sum is defined.
  if (__builtin_add_overflow(a, b, &sum) || sum > kSumLimit || sum < -kSumLimit)
    return a > 0 ? kSumLimit : -kSumLimit;
  return sum;
}

// A sum of amounts and the slack its terms' decimals allow together.
struct Sum {
  // value and slack saturate independently; a saturated value makes every Agree with it false.
  CheckAmount value = 0;
  CheckAmount slack = 0;
  // The free Add is called through its namespace because this member's own name would hide it
  // inside the struct.
  void Add(const Amount& a) {
    value = services::Add(value, a.value);
    slack = services::Add(slack, a.slack);
  }
};

// Two amounts agree when they differ by no more than the rounding of their written decimals
// can explain: exactly, where both carry every decimal of the host's unit.
bool Agree(CheckAmount a, CheckAmount slackA, CheckAmount b, CheckAmount slackB) {
  // A saturated side never agrees, so a sum that hit the limit always gives a mismatch instead of
  // passing by chance.
  for (CheckAmount x : {a, b})
    if (x == kSumLimit || x == -kSumLimit) return false;
  CheckAmount difference;
  // The most negative difference is refused as well, since taking its absolute value below would
  // overflow.
  if (__builtin_sub_overflow(a, b, &difference) || difference == -kSumLimit - 1) return false;
  // Example: "10.5" (105000, slack 500) and "10.54" (105400, slack 50) differ by 400, within 550,
  // so they agree; "10.50" (slack 50) and "10.54" differ by the same 400 against 100 and do not.
  return (difference < 0 ? -difference : difference) <= Add(slackA, slackB);
}

// Example: 125000 prints as "12.50", 123456 as "12.3456", -50 as "-0.0050"; two decimals are used
// only when the last two of the four are zero.
std::string FormatAmount(CheckAmount value) {
  const bool negative = value < 0;
  const CheckAmount magnitude = negative ? -value : value;
  char text[48];
  if (magnitude % 100 == 0)
    std::snprintf(text, sizeof text, "%s%lld.%02lld", negative ? "-" : "",
                  static_cast<long long>(magnitude / 10000),
                  static_cast<long long>(magnitude % 10000 / 100));
  else
    std::snprintf(text, sizeof text, "%s%lld.%04lld", negative ? "-" : "",
                  static_cast<long long>(magnitude / 10000),
                  static_cast<long long>(magnitude % 10000));
  return text;
}

// The shape is checked first so the digit reads below stay inside the text and see only digits;
// whether the day exists in its month is left to calendar::IsRealDate, which gets year, month and
// day.
bool IsDate(std::string_view v) {
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return false;
  auto number = [&](std::size_t at, std::size_t n) {
    int x = 0;
    for (std::size_t i = at; i < at + n; ++i) x = x * 10 + (v[i] - '0');
    return x;
  };
  return calendar::IsRealDate({number(0, 4), number(5, 2), number(8, 2)});
}

}  // namespace

// --- The reader's state ---------------------------------------------------------------------

struct ExportChecker::State {
  // The buffer for lines split across Feed calls starts at 256 bytes and grows as needed.
  explicit State(FindingSink s) : sink(std::move(s)) { pending.reserve(256); }

  FindingSink sink;
  CheckSummary summary;

  // The line being put together from pieces of the input.
  std::string pending;
  // Set once the pending piece would pass kMaxLineBytes; from then on the rest of that line is
  // dropped up to its newline, and EndLine reports the line once.
  bool overlong = false;  // the pending line was longer than kMaxLineBytes

  // The open blocks: frames[0] is the top-level block, frames[1] one nested in it; a block of
  // an unknown name may open inside anything, up to kMaxDepth.
  static constexpr int kMaxDepth = 8;
  // A frame is reset to Frame{} on each Push; first, second and third mean different amounts in
  // different blocks, as assigned by the Role cases in Field.
  struct Frame {
    Block block = Block::kNone;
    const KeyTable* keys = nullptr;  // null for a block of an unknown name
    std::uint16_t nextKey = 0;
    std::uint64_t line = 0;
    // Bit n is set when a key of Role n was read with a valid value; ClosedNested reads it to find
    // missing keys.
    std::uint32_t seen = 0;       // keys of the block's roles that the block held (bits of Role)
    Amount first, second, third;  // the block's amounts, by role
    bool sideWn = false;
  };
  // Frames at index 2 and beyond only ever hold kUnknown, since no block the format knows can open
  // inside a nested one.
  Frame frames[kMaxDepth];
  int depth = 0;

  // sawBlock lets Open tell whether a top-level block other than INFO is the file's first.
  bool sawInfo = false;
  bool sawBlock = false;
  // groupLine is the line of the first Kontrahent or Towar not yet followed by a Dokument, 0 when
  // there is none; Finish reports it if it is still set at the end of the file.
  std::uint64_t groupLine = 0;  // a Kontrahent or Towar since the last Dokument
  Block groupBlock = Block::kNone;

  // The document being read.
  struct Document {
    // Reset to Document{} each time a top-level Dokument opens, so nothing carries from one
    // document into the next.
    std::uint64_t line = 0;
    std::string name;      // its "kod", Windows-1250, cut
    std::string currency;  // its "waluta", Windows-1250, cut
    bool correction = false;
    // rank and rankBlock hold the highest RankInDocument seen so far and the block that reached
    // it, for the out-of-order finding.
    int rank = 0;
    Block rankBlock = Block::kNone;
    // Counted so that a second block can be reported when it opens and a missing one when the
    // document closes.
    int receivables = 0, settlements = 0;
    bool hasAmount = false, hasAmountW = false, hasToPay = false, hasToPayW = false;
    Amount amount, amountW, toPay, toPayW;
    // The line of wdozaplaty, where a mismatch with dozaplaty is reported.
    std::uint64_t toPayWLine = 0;
    Sum positionsNet, positionsVat;
    std::uint32_t positions = 0;
    Sum registersNet, registersVat, registersGross;
    std::uint32_t registers = 0;
    // Sums of Zapis amounts by side, taken only from Zapis blocks that had both a side and an
    // amount.
    Sum wn, ma;
    std::uint32_t decreeLines = 0;
  } doc;

  std::uint64_t line = 0;
  // utf8Line and loneHighByte together decide Finish's UTF-8 finding: one high byte anywhere that
  // is no valid UTF-8 sequence cancels it.
  std::uint64_t utf8Line = 0;  // the first line with a UTF-8 sequence
  bool loneHighByte = false;   // a byte beyond ASCII that is no part of a UTF-8 sequence

  // --- Findings ---
  void Report(std::uint64_t at, CheckFinding::Severity severity, std::string text) {
    // The counts are kept even with no sink, so the summary's totals never depend on whether
    // findings are shown.
    if (severity == CheckFinding::Severity::kError)
      ++summary.errors;
    else
      ++summary.warnings;
    if (sink) sink(CheckFinding{at, severity, std::move(text)});
  }
  void Error(std::uint64_t at, std::string text) {
    Report(at, CheckFinding::Severity::kError, std::move(text));
  }
  void Warning(std::uint64_t at, std::string text) {
    Report(at, CheckFinding::Severity::kWarning, std::move(text));
  }

  std::string DocumentName() const {
    std::string what = "dokument";
    if (!doc.name.empty()) what += " " + Quote(doc.name);
    return what + " (wiersz " + std::to_string(doc.line) + ")";
  }

  // --- Lines ---
  void Feed(const char* data, std::size_t size);
  void EndLine();
  void Overlong();
  void Line(const char* p, std::size_t n);
  void Open(std::string_view name, int tabs);
  void Close(int tabs);
  void Field(std::string_view key, std::string_view value, int tabs);
  void Push(Block b, int tabs);
  void Pop(bool complete);
  void ClosedNested(const Frame& f, bool complete);
  void ClosedDocument(bool complete);
  void AddRegister(std::string_view symbol, const Frame& f);
  CheckSummary Finish();

  // Kept outside the frame: Push clears it when a Rejestr opens and ClosedNested reads it when
  // that Rejestr closes; a Rejestr without Skrot sums under an empty symbol.
  std::string registerSymbol;  // the open Rejestr's "Skrot"
};

// Counts raw bytes before any splitting, so summary.bytes includes line ends and the bytes of
// dropped overlong lines.
void ExportChecker::State::Feed(const char* data, std::size_t size) {
  summary.bytes += size;
  while (size > 0) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
    const std::size_t n = newline ? static_cast<std::size_t>(newline - data) : size;
    // A line that began in an earlier piece, or is already overlong, must go through pending even
    // when its newline is in this piece.
    if (newline && pending.empty() && !overlong) {
      // The whole line lies in this piece: read it where it is.
      ++line;
      // An overlong line found on the fast path is reported without ever being copied.
      if (n > kMaxLineBytes)
        Overlong();
      else
        Line(data, n);
    } else {
      // Example with kMaxLineBytes as L: a line split into L-10 bytes and then 20 bytes across two
      // pieces passes L on the second piece, so what was gathered is dropped and the line is
      // reported once at its newline.
      if (!overlong && pending.size() + n > kMaxLineBytes) {
        overlong = true;
        pending.clear();
      }
      if (!overlong) pending.append(data, n);
      if (newline) EndLine();
    }
    // A piece without a newline leaves its tail in pending, waiting for the next Feed or for
    // Finish.
    if (!newline) break;
    // Steps past the line and its "\n".
    data += n + 1;
    size -= n + 1;
  }
}

// Lines are numbered by counting "\n" bytes, starting at 1.
void ExportChecker::State::EndLine() {
  ++line;
  if (overlong)
    Overlong();
  else
    Line(pending.data(), pending.size());
  pending.clear();
  overlong = false;
}

// No line of the format comes near the limit; such a line is no part of an export file.
void ExportChecker::State::Overlong() {
  // The line still counts in the numbering, but its content is neither parsed nor scanned for
  // UTF-8.
  Error(line, "wiersz dłuższy niż " + std::to_string(kMaxLineBytes) +
                  " bajtów: to nie jest wiersz pliku eksportu; pominięto go");
}

void ExportChecker::State::Line(const char* p, std::size_t n) {
  // Only one trailing CR is removed; every line lacking it is reported, so a file with LF endings
  // gets one error per line.
  if (n > 0 && p[n - 1] == '\r') {
    --n;
  } else {
    Error(line, "wiersz kończy się samym znakiem LF zamiast CR LF");
  }
  // One pass over the bytes: the first that is no character of a line, and the first "=".
  std::size_t eq = std::string_view::npos;
  // Stops at the first bad byte, so each line reports at most one such error; the line is still
  // parsed after the break.
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (kLineByte[c]) {
      if (c == '=' && eq == std::string_view::npos) eq = i;
      continue;
    }
    char text[96];
    if (c == '\r')
      std::snprintf(text, sizeof text, "znak CR w środku wiersza (kolumna %zu)", i + 1);
    else if (c < 0x20 || c == 0x7F)
      std::snprintf(text, sizeof text, "znak sterujący 0x%02X w kolumnie %zu", c, i + 1);
    else
      std::snprintf(text, sizeof text, "bajt 0x%02X w kolumnie %zu nie jest znakiem Windows-1250",
                    c, i + 1);
    Error(line, text);
    // The scan stopped early, so the "=" may lie after the bad byte; memchr finds the first one
    // from there, which is the first of the line since none came before.
    if (eq == std::string_view::npos) {
      const void* found = std::memchr(p + i, '=', n - i);
      if (found) eq = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    }
    break;
  }
  // A file in UTF-8 passes the byte test (its bytes are Windows-1250 characters too) but would
  // be imported with wrong letters: it is told by every letter beyond ASCII being a valid
  // UTF-8 sequence, which no Polish text in Windows-1250 has (its lower-case letters stand
  // alone).
  if (!loneHighByte) {
    // Runs over every line until the first high byte that is not valid UTF-8, after which the file
    // cannot be UTF-8 and later lines skip the scan. The loop has no step of its own for high
    // bytes, so codepage::DecodeUtf8 has to move i past what it reads.
    for (std::size_t i = 0; i < n;) {
      if (static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
      } else if (codepage::DecodeUtf8(p, n, i) < 0) {
        loneHighByte = true;
        break;
      } else if (utf8Line == 0) {
        utf8Line = line;
      }
    }
  }
  // Leading tabs give the indentation; spaces after them are skipped with a warning and not
  // counted, so "\t  kod =x" counts 1 tab.
  std::size_t start = 0;
  while (start < n && p[start] == '\t') ++start;
  const int tabs = static_cast<int>(start);
  if (start < n && p[start] == ' ') {
    Warning(line, "wcięcie spacjami; format wcina tabulatorami");
    while (start < n && p[start] == ' ') ++start;
  }
  const std::string_view rest(p + start, n - start);
  // A line of only tabs or spaces counts as empty too.
  if (rest.empty()) {
    Warning(line, "pusty wiersz");
    return;
  }
  // A field is recognised by any "=" before the "{" test, so "nazwa =Firma{" is a field, not an
  // opener. The key is trimmed of trailing spaces only; the value is everything after the first
  // "=", spaces included.
  if (eq != std::string_view::npos) {
    std::string_view key(p + start, eq - start);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    Field(key, std::string_view(p + eq + 1, n - eq - 1), tabs);
  } else if (rest.back() == '{') {
    Open(rest.substr(0, rest.size() - 1), tabs);
  } else if (rest == "}") {
    Close(tabs);
  } else {
    Error(line, "wiersz " + Quote(rest) +
                    " nie jest ani polem (klucz =wartość), ani początkiem, ani końcem bloku");
  }
}

void ExportChecker::State::Push(Block b, int tabs) {
  // Indentation is checked against the depth before this block is counted in; unknown blocks are
  // exempt.
  if (b != Block::kUnknown && tabs != OpenerTabs(depth))
    Warning(line, "blok " + std::string(BlockName(b)) + ": wcięcie " + std::to_string(tabs) +
                      " tabulatorów zamiast " + std::to_string(OpenerTabs(depth)));
  // Open checks depth against kMaxDepth before every Push, so this slot exists.
  Frame& f = frames[depth++];
  f = Frame{};
  f.block = b;
  f.keys = KeysOf(b);
  f.line = line;
  // depth is now 1: this is a top-level block.
  if (depth == 1) {
    sawBlock = true;
    switch (b) {
      case Block::kInfo:
        sawInfo = true;
        break;
      case Block::kContractor:
      case Block::kGoods:
        // Increments whichever of the two summary counters matches b.
        ++(b == Block::kContractor ? summary.contractors : summary.goods);
        // Only the first of a run of Kontrahent and Towar blocks is remembered.
        if (groupLine == 0) {
          groupLine = line;
          groupBlock = b;
        }
        break;
      case Block::kDocument:
        // Clearing groupLine lets the Kontrahent and Towar blocks before this Dokument count as
        // belonging to it.
        doc = Document{};
        doc.line = line;
        groupLine = 0;
        break;
      default:
        break;
    }
  } else if (depth == 2 && frames[0].block == Block::kDocument) {
    // Example: a Zapis (rank 2) then a Pozycja dokumentu (rank 1) reports the Pozycja; a later
    // Rejestr (rank 3) raises the rank again.
    const int rank = RankInDocument(b);
    if (rank < doc.rank)
      Error(line, "blok " + std::string(BlockName(b)) + " po bloku " +
                      std::string(BlockName(doc.rankBlock)) + ": zła kolejność w dokumencie");
    if (rank > doc.rank) {
      doc.rank = rank;
      doc.rankBlock = b;
    }
    // Only the second occurrence is reported; a third adds no further finding.
    if (b == Block::kReceivable && ++doc.receivables == 2)
      Error(line, "drugi blok Rozrachunek w dokumencie");
    if (b == Block::kSettlement && ++doc.settlements == 2)
      Error(line, "drugi blok Rozliczenie w dokumencie");
    // Clears the symbol left by the previous Rejestr, so a Rejestr without Skrot does not inherit
    // it.
    if (b == Block::kRegister) registerSymbol.clear();
  }
}

void ExportChecker::State::Open(std::string_view name, int tabs) {
  // The refused block is not pushed, so its keys and its "}" are read against the enclosing block.
  if (depth >= kMaxDepth) {
    Error(line, "bloki zagnieżdżone głębiej niż " + std::to_string(kMaxDepth) + " poziomów");
    return;
  }
  // Inside an unknown block every name is pushed as unknown without a finding, which keeps its
  // lines paired with their "}".
  const Block parent = depth == 0 ? Block::kNone : frames[depth - 1].block;
  if (parent == Block::kUnknown) {
    Push(Block::kUnknown, tabs);
    return;
  }
  Block b = Opens(parent, name);
  // A top-level name at the left margin ends what is still open: its "}" was lost. (Only the
  // firm's Kontrahent inside INFO shares its name with a top-level block; its margin tells.)
  const Block top = Opens(Block::kNone, name);
  // Example: INFO open and "Kontrahent{" at 2 tabs opens the firm's Kontrahent; the same line at 0
  // tabs closes INFO with a missing-"}" error and opens a top-level Kontrahent. A top-level name
  // the parent cannot hold, such as Dokument inside Dokument, closes everything at any
  // indentation. Each forced close runs Pop(true), so the closed blocks are still checked as
  // complete.
  if (depth > 0 && top != Block::kNone && (b == Block::kNone || tabs == 0)) {
    while (depth > 0) {
      Error(line, "brak \"}\" bloku " + std::string(BlockName(frames[depth - 1].block)) +
                      " otwartego w wierszu " + std::to_string(frames[depth - 1].line));
      Pop(true);
    }
    b = top;
  } else if (b == Block::kNone && depth == 2 && Opens(frames[0].block, name) != Block::kNone) {
    // A block beside the nested one: the nested one's "}" was lost.
    Error(line, "brak \"}\" bloku " + std::string(BlockName(frames[1].block)) +
                    " otwartego w wierszu " + std::to_string(frames[1].line));
    // Example: "Zapis{" inside a Pozycja dokumentu closes the Pozycja and opens the Zapis in the
    // document.
    Pop(true);
    b = Opens(frames[0].block, name);
  }
  // A refused block is still pushed as kUnknown, so its contents are skipped and its "}" does not
  // close the parent.
  if (b == Block::kNone) {
    if (!IsBlockName(name))
      Error(line, "nieznany blok " + Quote(name));
    else if (depth == 0)
      Error(line, "blok " + Quote(name) + " poza blokiem, w którym powinien leżeć");
    else
      Error(line, "blok " + Quote(name) + " nie może leżeć w bloku " +
                      std::string(BlockName(frames[depth - 1].block)));
    Push(Block::kUnknown, tabs);
    return;
  }
  // Only top-level blocks take part in the INFO rule: the first of them must be INFO, and INFO may
  // appear once.
  if (depth == 0) {
    if (b == Block::kInfo && sawInfo)
      Error(line, "drugi blok INFO");
    else if (b != Block::kInfo && !sawBlock)
      Error(line, "plik nie zaczyna się blokiem INFO");
  }
  Push(b, tabs);
}

void ExportChecker::State::Close(int tabs) {
  // With nothing open, the "}" is dropped.
  if (depth == 0) {
    Error(line, "nadmiarowy \"}\": żaden blok nie jest otwarty");
    return;
  }
  const Frame& f = frames[depth - 1];
  // When the closing indentation differs from the expected one, it decides between three readings
  // below.
  const int expected = CloserTabs(f.block, depth - 1);
  if (f.block != Block::kUnknown && tabs != expected) {
    // Example: a Zapis open inside a Dokument and "}" at 0 tabs: the Zapis is closed as complete
    // with an error, then the Pop at the end closes the Dokument.
    if (depth == 2 && tabs == CloserTabs(frames[0].block, 0) &&
        frames[0].block != Block::kUnknown) {
      // The top-level block's "}": the nested block's own was lost.
      Error(line, "brak \"}\" bloku " + std::string(BlockName(f.block)) + " otwartego w wierszu " +
                      std::to_string(f.line));
      Pop(true);
    } else if (depth == 1 && tabs == 2) {
      // The "}" of a nested block whose opening line was lost; the top-level block goes on.
      Error(line, "nadmiarowy \"}\" w bloku " + std::string(BlockName(f.block)));
      // This "}" is dropped and nothing is closed.
      return;
    } else {
      // Any other mismatch still closes the block, with only a warning.
      Warning(line, "\"}\" bloku " + std::string(BlockName(f.block)) + ": wcięcie " +
                        std::to_string(tabs) + " tabulatorów zamiast " + std::to_string(expected));
    }
  }
  Pop(true);
}

void ExportChecker::State::Field(std::string_view key, std::string_view value, int tabs) {
  // Keys outside any block are reported and dropped; the message depends on whether a block has
  // already been seen.
  if (depth == 0) {
    Error(line, sawBlock ? "tekst po zamknięciu bloku: " + Quote(key) + " poza blokiem"
                         : "pole " + Quote(key) + " przed pierwszym blokiem");
    return;
  }
  // Keys inside unknown blocks are skipped without a finding.
  if (frames[depth - 1].block == Block::kUnknown) return;
  const KeySpec* spec = FindKey(frames[depth - 1].keys, key, &frames[depth - 1].nextKey);
  // The probe below works on a copy of the top-level cursor, so a failed guess leaves
  // frames[0].nextKey untouched.
  std::uint16_t parentNext = frames[0].nextKey;
  // Taken only when the key is unknown in the nested block, indented like a top-level key (2 tabs)
  // and known to the top-level block. Example: "\t\tkodKH =..." inside a Rozrachunek closes the
  // Rozrachunek and is read as the Dokument's key.
  if (spec == nullptr && depth == 2 && tabs == FieldTabs(0) &&
      FindKey(frames[0].keys, key, &parentNext) != nullptr) {
    // A key of the top-level block: the nested block's "}" was lost.
    Error(line, "brak \"}\" bloku " + std::string(BlockName(frames[1].block)) +
                    " otwartego w wierszu " + std::to_string(frames[1].line));
    Pop(true);
    spec = FindKey(frames[0].keys, key, &frames[0].nextKey);
  }
  // Taken after the possible Pop, so f and the indentation check below refer to the block the key
  // finally belongs to.
  Frame& f = frames[depth - 1];
  if (spec == nullptr) {
    Error(line, "nieznany klucz " + Quote(key) + " w bloku " + std::string(BlockName(f.block)));
    return;
  }
  if (tabs != FieldTabs(depth - 1))
    Warning(line, "klucz " + Quote(key) + ": wcięcie " + std::to_string(tabs) +
                      " tabulatorów zamiast " + std::to_string(FieldTabs(depth - 1)));
  Amount amount;
  // A value that fails its form is reported and the key counts as absent: no bit in seen and no
  // effect of its role.
  switch (spec->value) {
    case Value::kText:
      break;
    case Value::kNumber:
      if (!ParseAmount(value, &amount)) {
        Error(line, "klucz " + Quote(key) + ": " + Quote(value) +
                        (IsNumber(value) ? " to liczba poza zakresem" : " nie jest liczbą"));
        return;
      }
      break;
    case Value::kDate:
      // An empty date is allowed.
      if (!value.empty() && !IsDate(value)) {
        Error(line, "klucz " + Quote(key) + ": " + Quote(value) + " nie jest datą RRRR-MM-DD");
        return;
      }
      break;
    case Value::kSide:
      if (value != "WN" && value != "MA") {
        Error(line, "klucz " + Quote(key) + ": " + Quote(value) + " nie jest stroną WN ani MA");
        return;
      }
      break;
  }
  // Set for every known key, kNone included; only the role bits are read later.
  f.seen |= 1u << static_cast<unsigned>(spec->role);
  switch (spec->role) {
    case Role::kNone:
      break;
    case Role::kDocumentName:
      // The name is cut to 120 bytes and the currency to 16, bounding what one document keeps.
      doc.name.assign(value.substr(0, 120));
      break;
    case Role::kCurrency:
      doc.currency.assign(value.substr(0, 16));
      break;
    case Role::kCorrection:
      // The presence of NazwaKor is enough, whatever its value, even an empty one.
      doc.correction = true;
      break;
    case Role::kToPay:
      doc.toPay = amount, doc.hasToPay = true;
      break;
    case Role::kToPayW:
      doc.toPayW = amount, doc.hasToPayW = true, doc.toPayWLine = line;
      break;
    // Compared only when the document's Rozrachunek has already closed; a kwota read before that
    // is not compared.
    case Role::kTrailerAmount:
      if (doc.hasAmount && !Agree(amount.value, amount.slack, doc.amount.value, doc.amount.slack))
        Error(line, "kwota " + FormatAmount(amount.value) + " różni się od kwoty rozrachunku " +
                        FormatAmount(doc.amount.value) + " dokumentu");
      break;
    case Role::kAmount:
      // A repeated key overwrites the amount stored earlier in the same block.
      f.first = amount;
      break;
    case Role::kAmountW:
      f.second = amount;
      break;
    case Role::kNet:
      f.first = amount;
      break;
    case Role::kVat:
      f.second = amount;
      break;
    case Role::kSide:
      f.sideWn = value == "WN";
      break;
    case Role::kDecreeAmount:
      f.first = amount;
      break;
    case Role::kRegisterSymbol:
      registerSymbol.assign(value.substr(0, 40));
      break;
    case Role::kRegisterGross:
      f.first = amount;
      break;
    case Role::kRegisterNet:
      f.second = amount;
      break;
    case Role::kRegisterVat:
      f.third = amount;
      break;
    // Stored for the missing-key check and compared with the Rozrachunek amount only if that block
    // has already closed.
    case Role::kSettlementAmount:
      f.first = amount;
      if (doc.hasAmount && !Agree(amount.value, amount.slack, doc.amount.value, doc.amount.slack))
        Error(line, "kwota rozliczenia " + FormatAmount(amount.value) +
                        " różni się od kwoty rozrachunku " + FormatAmount(doc.amount.value) +
                        " dokumentu");
      break;
  }
}

namespace {
// True when bit r of seen is set, that is when Field accepted a key of that role.
bool Has(std::uint32_t seen, Role r) { return (seen >> static_cast<unsigned>(r)) & 1u; }
}  // namespace

void ExportChecker::State::Pop(bool complete) {
  // depth drops before the handlers run, so they see the enclosing depth: 1 for a block nested in
  // a Dokument, 0 for the Dokument itself.
  Frame f = frames[--depth];
  // Only blocks directly inside a Dokument feed the document's sums; blocks nested in INFO,
  // Kontrahent or Towar, and unknown blocks deeper down, are just discarded.
  if (depth == 1 && frames[0].block == Block::kDocument) ClosedNested(f, complete);
  // complete is false only when Finish closes a block the file ended inside.
  if (depth == 0 && f.block == Block::kDocument) ClosedDocument(complete);
}

void ExportChecker::State::ClosedNested(const Frame& f, bool complete) {
  // Reports a missing key only for a block closed with complete true, but always answers whether
  // the key was seen, so sums still take what a cut-off block held.
  auto require = [&](Role role, std::string_view key) {
    if (complete && !Has(f.seen, role))
      Error(f.line, "w bloku " + std::string(BlockName(f.block)) + " brak klucza \"" +
                        std::string(key) + "\"");
    return Has(f.seen, role);
  };
  switch (f.block) {
    // A Rozrachunek without kwota leaves hasAmount as it was; a second Rozrachunek overwrites the
    // first one's amounts.
    case Block::kReceivable:
      if (require(Role::kAmount, "kwota")) {
        doc.amount = f.first;
        doc.hasAmount = true;
      }
      if (Has(f.seen, Role::kAmountW)) {
        doc.amountW = f.second;
        doc.hasAmountW = true;
      }
      // Example: kwota "100" (slack 5000) and wkwota "100.40" (slack 50) differ by 4000, within
      // 5050, and agree.
      if (doc.hasAmount && doc.hasAmountW &&
          !Agree(doc.amount.value, doc.amount.slack, doc.amountW.value, doc.amountW.slack))
        Error(f.line, "rozrachunek: wkwota " + FormatAmount(doc.amountW.value) +
                          " różni się od kwoty " + FormatAmount(doc.amount.value));
      break;
    // Net and VAT are added separately, each only if present, while positions counts every
    // Pozycja, even one with neither.
    case Block::kPosition: {
      const bool net = require(Role::kNet, "wartnetto");
      const bool vat = require(Role::kVat, "wartvat");
      ++doc.positions;
      if (net) doc.positionsNet.Add(f.first);
      if (vat) doc.positionsVat.Add(f.second);
      break;
    }
    case Block::kDecree: {
      const bool side = require(Role::kSide, "strona");
      const bool amount = require(Role::kDecreeAmount, "kwota");
      // A Zapis lacking its side or its amount counts toward neither Wn, Ma nor decreeLines.
      if (side && amount) {
        ++doc.decreeLines;
        (f.sideWn ? doc.wn : doc.ma).Add(f.first);
      }
      break;
    }
    case Block::kRegister: {
      const bool gross = require(Role::kRegisterGross, "brutto");
      const bool net = require(Role::kRegisterNet, "netto");
      const bool vat = require(Role::kRegisterVat, "vat");
      // A Rejestr missing any of its three amounts is left out of all sums and of the summary.
      if (!(gross && net && vat)) break;
      ++doc.registers;
      doc.registersGross.Add(f.first);
      doc.registersNet.Add(f.second);
      doc.registersVat.Add(f.third);
      // Net plus VAT saturates like the sums; its slack, in the call below, is the plain sum of
      // the two slacks.
      const CheckAmount sum = Add(f.second.value, f.third.value);
      // Example: brutto "123.00", netto "100.00" and vat "23.00" compare 1230000 with 1000000 +
      // 230000, a difference of 0 within a slack of 150, and agree.
      if (!Agree(f.first.value, f.first.slack, sum, f.second.slack + f.third.slack))
        Error(f.line, "rejestr VAT: brutto " + FormatAmount(f.first.value) +
                          " nie jest sumą netto " + FormatAmount(f.second.value) + " i VAT " +
                          FormatAmount(f.third.value));
      // The register reaches the summary whether or not the gross check above passed.
      AddRegister(registerSymbol, f);
      break;
    }
    // The Rozliczenie's kwota was already compared in Field; only its absence is reported here.
    case Block::kSettlement:
      require(Role::kSettlementAmount, "kwota");
      break;
    default:
      break;
  }
}

void ExportChecker::State::AddRegister(std::string_view symbol, const Frame& f) {
  // Totals are keyed by symbol and currency in UTF-8, each cut by Quote at 60 bytes, so the same
  // symbol in two currencies gives two rows.
  const std::string name = Utf8Of(symbol);
  const std::string currency = Utf8Of(doc.currency);
  // A linear search over a list bounded by kMaxRegisters.
  for (CheckRegisterTotal& r : summary.registers) {
    if (r.symbol != name || r.currency != currency) continue;
    r.gross = Add(r.gross, f.first.value);
    r.net = Add(r.net, f.second.value);
    r.vat = Add(r.vat, f.third.value);
    ++r.entries;
    return;
  }
  // Once the list is full, new pairs are dropped and flagged, while pairs already listed keep
  // summing.
  if (summary.registers.size() >= kMaxRegisters) {
    summary.registersCut = true;
    return;
  }
  // The initializer gives net, VAT and gross in that order, which has to follow the member order
  // of CheckRegisterTotal; entries starts at 1.
  summary.registers.push_back({name, currency, f.second.value, f.third.value, f.first.value, 1});
}

void ExportChecker::State::ClosedDocument(bool complete) {
  if (!complete) return;  // the file ends inside it: it is not counted, its sums say nothing
  // A document with NazwaKor counts as a correction, any other as an invoice.
  if (doc.correction)
    ++summary.corrections;
  else
    ++summary.invoices;
  if (doc.receivables == 0) Error(doc.line, DocumentName() + " nie ma bloku Rozrachunek");
  if (doc.settlements == 0) Error(doc.line, DocumentName() + " nie ma bloku Rozliczenie");
  // Compared when the document closes, so the order in which dozaplaty and wdozaplaty appeared
  // does not matter.
  if (doc.hasToPay && doc.hasToPayW &&
      !Agree(doc.toPay.value, doc.toPay.slack, doc.toPayW.value, doc.toPayW.slack))
    Error(doc.toPayWLine, "wdozaplaty " + FormatAmount(doc.toPayW.value) +
                              " różni się od dozaplaty " + FormatAmount(doc.toPay.value));
  const CheckAmount amount = doc.amount.value;
  const CheckAmount amountSlack = doc.amount.slack;
  // The gross summed from the registers must match the Rozrachunek's kwota; skipped when either
  // side is missing.
  if (doc.registers > 0 && doc.hasAmount &&
      !Agree(doc.registersGross.value, doc.registersGross.slack, amount, amountSlack))
    Error(doc.line, DocumentName() + ": rejestr VAT daje brutto " +
                        FormatAmount(doc.registersGross.value) + ", a kwota dokumentu to " +
                        FormatAmount(amount));
  // Net and VAT are compared between registers and positions only when the document has both
  // kinds.
  if (doc.registers > 0 && doc.positions > 0) {
    if (!Agree(doc.registersNet.value, doc.registersNet.slack, doc.positionsNet.value,
               doc.positionsNet.slack))
      Error(doc.line, DocumentName() + ": rejestr VAT daje netto " +
                          FormatAmount(doc.registersNet.value) + ", a pozycje " +
                          FormatAmount(doc.positionsNet.value));
    if (!Agree(doc.registersVat.value, doc.registersVat.slack, doc.positionsVat.value,
               doc.positionsVat.slack))
      Error(doc.line, DocumentName() + ": rejestr VAT daje VAT " +
                          FormatAmount(doc.registersVat.value) + ", a pozycje " +
                          FormatAmount(doc.positionsVat.value));
  }
  // The positions' gross is their net sum plus their VAT sum, saturated like the other sums.
  if (doc.positions > 0 && doc.hasAmount) {
    const CheckAmount gross = Add(doc.positionsNet.value, doc.positionsVat.value);
    if (!Agree(gross, doc.positionsNet.slack + doc.positionsVat.slack, amount, amountSlack))
      Error(doc.line, DocumentName() + ": pozycje dają brutto " + FormatAmount(gross) + " (netto " +
                          FormatAmount(doc.positionsNet.value) + ", VAT " +
                          FormatAmount(doc.positionsVat.value) + "), a kwota dokumentu to " +
                          FormatAmount(amount));
  }
  // An unbalanced decree is only a warning, not an error.
  if (doc.decreeLines > 0 && !Agree(doc.wn.value, doc.wn.slack, doc.ma.value, doc.ma.slack))
    Warning(doc.line, "dekret: " + DocumentName() + " się nie bilansuje: Wn " +
                          FormatAmount(doc.wn.value) + ", Ma " + FormatAmount(doc.ma.value));
}

CheckSummary ExportChecker::State::Finish() {
  // Input ending without "\n": that last line is counted but neither parsed nor checked.
  if (!pending.empty() || overlong) {
    ++line;
    Error(line, "ostatni wiersz nie kończy się znakami CR LF: plik urwany?");
    pending.clear();
    overlong = false;
  }
  // lines counts every line, a final one without "\n" included.
  summary.lines = line;
  const std::uint64_t end = line;
  if (summary.bytes == 0) {
    Error(0, "plik jest pusty");
    return summary;
  }
  // Blocks still open are closed innermost first with complete false: missing keys are not
  // reported, and an open Dokument is neither counted nor checked.
  while (depth > 0) {
    const Frame& f = frames[depth - 1];
    if (f.block != Block::kUnknown)
      Error(end, "plik kończy się wewnątrz bloku " + std::string(BlockName(f.block)) +
                     " otwartego w wierszu " + std::to_string(f.line) + ": plik urwany?");
    // Unknown blocks are closed without a finding.
    Pop(false);
  }
  // A groupLine still set means a Kontrahent or Towar came after the last Dokument, or the file
  // had no Dokument at all.
  if (groupLine != 0)
    Error(groupLine, "po bloku " + std::string(BlockName(groupBlock)) +
                         " nie ma dokumentu, do którego należy: plik urwany?");
  if (!sawInfo) Error(end, "w pliku nie ma bloku INFO");
  // Reported only when some line had a UTF-8 sequence and no byte ruled UTF-8 out, at the first
  // line that had one.
  if (utf8Line != 0 && !loneHighByte)
    Error(utf8Line,
          "plik jest zapisany w UTF-8, a nie w Windows-1250: import przeczyta polskie "
          "litery błędnie");
  return summary;
}

// --- ExportChecker --------------------------------------------------------------------------

ExportChecker::ExportChecker(FindingSink sink) : state_(std::make_unique<State>(std::move(sink))) {}
// Defaulted here, where State is a complete type, as the std::unique_ptr member's deleter
// requires.
ExportChecker::~ExportChecker() = default;

// Pieces may split lines anywhere; State joins them.
void ExportChecker::Feed(const char* data, std::size_t size) { state_->Feed(data, size); }

CheckSummary ExportChecker::Finish() { return state_->Finish(); }

// The whole text goes in as one piece, followed by Finish.
CheckSummary CheckExportText(std::string_view bytes, const ExportChecker::FindingSink& sink) {
  ExportChecker checker(sink);
  checker.Feed(bytes.data(), bytes.size());
  return checker.Finish();
}

Result<CheckSummary> CheckExportFile(const std::string& pathUtf8,
                                     const ExportChecker::FindingSink& sink) {
  // A folder is refused before any attempt to open it, with its own message.
  const platform::PathStatus status = platform::StatusOf(pathUtf8.c_str());
  if (status.kind == platform::FileKind::kFolder)
    return Status::Invalid("to jest folder, nie plik");
  std::FILE* file = platform::OpenFile(pathUtf8, "rb");
  if (file == nullptr) {
    // errno is read at once, before another call can change it; ENOENT and EACCES get their own
    // messages, any other code a generic one.
    const int code = errno;
    if (code == ENOENT) return Status(StatusCode::kNotFound, "nie ma takiego pliku", code);
    if (code == EACCES) return Status(StatusCode::kIoError, "brak uprawnień do odczytu", code);
    return Status::FromErrno(code);
  }
  // stdio buffering is turned off; the reads below already come in 1 MiB blocks.
  std::setvbuf(file, nullptr, _IONBF, 0);
  ExportChecker checker(sink);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n > 0) checker.Feed(buffer.data(), n);
    // A short read means end of file or an error; ferror below tells which.
    if (n < buffer.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  // errno is saved before fclose, which may change it.
  const int code = errno;
  std::fclose(file);
  if (failed) return Status::FromErrno(code).Prefixed("błąd odczytu: ");
  return checker.Finish();
}

// --- The report -----------------------------------------------------------------------------

std::string FormatFinding(const std::string& name, const CheckFinding& finding) {
  std::string out = name;
  // A line of 0, a finding about the whole file, is printed without ":line".
  if (finding.line > 0) out += ":" + std::to_string(finding.line);
  out += finding.severity == CheckFinding::Severity::kError ? ": błąd: " : ": ostrzeżenie: ";
  return out + finding.text;
}

std::vector<std::string> FormatSummary(const CheckSummary& s) {
  std::vector<std::string> lines;
  // The document total is invoices plus corrections; incomplete documents at the end of a cut file
  // are in neither.
  lines.push_back("Dokumenty: " + std::to_string(s.invoices + s.corrections) + " (faktury " +
                  std::to_string(s.invoices) + ", korekty " + std::to_string(s.corrections) +
                  "); bloki Kontrahent: " + std::to_string(s.contractors) +
                  ", Towar: " + std::to_string(s.goods) + "; wierszy: " + std::to_string(s.lines) +
                  ", bajtów: " + std::to_string(s.bytes) + ".");
  // One line per register and currency pair, in the order they were first met in the file.
  for (const CheckRegisterTotal& r : s.registers)
    lines.push_back(
        (r.symbol.empty() ? std::string("Rejestr bez symbolu") : "Rejestr \"" + r.symbol + "\"") +
        (r.currency.empty() ? std::string() : " (" + r.currency + ")") + ": wpisów " +
        std::to_string(r.entries) + ", netto " + FormatAmount(r.net) + ", VAT " +
        FormatAmount(r.vat) + ", brutto " + FormatAmount(r.gross) + ".");
  // Added when some register pairs did not fit into the summary.
  if (s.registersCut)
    lines.push_back("(Rejestrów jest więcej niż " + std::to_string(ExportChecker::kMaxRegisters) +
                    "; pozostałych nie zsumowano.)");
  // Warnings alone still give a passing verdict.
  if (s.errors == 0)
    lines.push_back(s.warnings == 0
                        ? "Wynik: plik poprawny."
                        : "Wynik: plik poprawny; ostrzeżenia: " + std::to_string(s.warnings) + ".");
  else
    lines.push_back("Wynik: plik z błędami: błędy: " + std::to_string(s.errors) +
                    ", ostrzeżenia: " + std::to_string(s.warnings) + ".");
  return lines;
}

}  // namespace host::services
