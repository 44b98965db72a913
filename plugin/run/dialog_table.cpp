// The dialog template table, built at compile time from the item tables below.
//
// Each template is written as a readable table of items (texts in UTF-8, with the control bytes
// 1 to 5 as \x01..\x05); a consteval writer lays them out in the engine's byte format and turns
// every text into Mazovia. A text that Mazovia cannot hold, or a length that does not fit its
// word, stops the build. The edit fields take their lengths from the settings rules, and the
// choices and boxes that edit a setting must offer exactly the values its rule allows.
#include "run/dialog_table.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "abi/codepage.h"
#include "exporter.h"
#include "frame/setting_rules.h"

namespace plugin {
namespace {

using namespace dialog_abi;

// One dialog item as the source tables give it. The writer emits its fields in this order: the
// eight 16-bit words, then extra as a 32-bit word, then the text converted to Mazovia. maxLength
// and editKind stay 0 unless Edit fills them, and BoundAt takes maxLength + 1 as the data size of
// an edit field.
struct ItemSpec {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t flags;
  std::uint16_t hotKey;
  std::int16_t column;
  std::int16_t row;
  std::int16_t width;
  std::int16_t height;
  // Written whole as a 32-bit word; U32 stops the build on anything above 0xFFFFFFFF.
  std::uint32_t extra;
  std::string_view text;        // UTF-8
  std::uint16_t maxLength = 0;  // edit fields only
  std::uint16_t editKind = 0;   // edit fields only
};

// One template: its header words, its caption and a span over its items. The span refers to a
// constexpr array with static storage, so kTemplates can be read by the consteval writer.
struct TemplateSpec {
  std::uint16_t id;
  std::uint16_t flags;
  std::uint16_t width;
  std::uint16_t height;
  std::string_view caption;  // UTF-8
  std::span<const ItemSpec> items;
};

constexpr std::uint16_t kNoKey = 0;

// Builds any item that is not an edit field; its maxLength and editKind stay 0.
constexpr ItemSpec Item(std::uint16_t type, std::uint16_t id, std::uint16_t flags,
                        std::uint16_t hotKey, std::int16_t column, std::int16_t row,
                        std::int16_t width, std::int16_t height, std::uint32_t extra,
                        std::string_view text) {
  return ItemSpec{type, id, flags, hotKey, column, row, width, height, extra, text};
}

// Every edit field has type kEditField, no hot key, height 1, extra 0 and empty text. width is the
// visible width, while maxLength is the text limit that the writer stores and the binding rule
// sizes.
constexpr ItemSpec Edit(std::uint16_t id, std::uint16_t flags, std::int16_t column,
                        std::int16_t row, std::int16_t width, std::uint16_t maxLength,
                        std::uint16_t kind) {
  return ItemSpec{kEditField, id, flags, kNoKey, column, row, width, 1, 0, "", maxLength, kind};
}

// The texts of the settings that the dialogs edit.
constexpr int kRejestr = kRejestrRule.parts[0].length;
// Every decree row gets the same edit lengths, so the asserts below require the VAT and Brutto
// rules to agree with the Netto rule on both lengths.
constexpr int kOpis = kNettoRule.parts[kRowOpis].length;
constexpr int kKonto = kNettoRule.parts[kRowKonto].length;
static_assert(kVatRule.parts[kRowOpis].length == kOpis &&
              kBruttoRule.parts[kRowOpis].length == kOpis);
static_assert(kVatRule.parts[kRowKonto].length == kKonto &&
              kBruttoRule.parts[kRowKonto].length == kKonto);

// --- Template 20138: export options ---------------------------------------------------------
constexpr ItemSpec kOptionsItems[] = {
    Item(kFrame, 0x4343, 0x0000, kNoKey, 2, 3, 76, 20, 1, ""),
    Item(kButton, kIdOk, 0x0004, 0x8600, 16, 23, 10, 1, 0,
         "\x05"
         "F12"
         "\x01"
         " OK"),
    Item(kButton, kIdCancel, 0x0000, 0x0041, 30, 23, 10, 1, 0, "~A~nuluj"),
    Item(kButton, 0x4400, 0x0100, 0x4400, 44, 23, 19, 1, 0,
         "\x05"
         "F10"
         "\x01"
         " Konfig e-mail"),
    Item(kButton, 0x5F00, 0x0910, 0x5F00, 1000, 1000, 1, 1, 0, ""),
    // Page "Ogólne"
    Item(kTabPage, 0x3C00, 0x0300, kNoKey, 3, 2, 14, 1, 0,
         "\x02"
         "F2"
         "\x01"
         " Ogólne"),
    Item(kStaticText, 0x410C, 0x0000, 0x004F, 4, 4, 8, 1, 0, "~O~d dnia:"),
    Edit(0x410D, 0x0400, 12, 4, 15, kDatesRule.parts[0].length, kEditKindDate),
    Item(kStaticText, 0x410E, 0x0000, 0x004F, 28, 4, 3, 1, 0, "d~o~:"),
    Edit(0x410F, 0x0400, 32, 4, 15, kDatesRule.parts[1].length, kEditKindDate),
    Item(kButton, 0x4016, 0x0580, 0x002B, 47, 4, 18, 1, 0,
         "\x01"
         "c"
         "\x01"
         "Dzień/Mies"
         "\x05"
         "+"
         "\x01"),
    Item(kStaticText, 0x4110, 0x0800, kNoKey, 4, 6, 9, 1, 0, "Zakres:"),
    Item(kCheckBox, 0x4111, 0x0400, 0x0053, 4, 7, 70, 1, 0,
         "Faktury i korekty ~s~przedaży krajowe i unijne"),
    Item(kCheckBox, 0x4115, 0x0400, 0x0054, 4, 8, 70, 1, 1 * 65536,
         "Fak~t~ury dla os. fizycznych (faktury w tabeli paragonów)"),
    Item(kStaticText, kNoId, 0x0000, kNoKey, 4, 10, 16, 1, 0, "Sposób wysłania:"),
    Item(kCheckBox, 0x4102, 0x0400, 0x0045, 4, 11, 70, 1, 0,
         "Spakowanie danych i wysłanie ~e~-mailem"),
    Item(kCheckBox, 0x4103, 0x0400, 0x0044, 4, 12, 70, 1, 0,
         "Nie eksportuj ~d~okumentów już wyeksportowanych"),
    Item(kStaticText, 0x411E, 0x0000, 0x003A, 4, 14, 6, 1, 0, "Plik~:~"),
    Edit(0x410B, 0x0400, 10, 14, 53, kFileRule.parts[0].length, kEditKindText),
    Item(kButton, 0x4000, 0x0180, 0x4000, 63, 14, 11, 1, 0, "Wybierz"),
    Item(kStaticText, 0x411F, 0x0000, kNoKey, 4, 16, 6, 1, 0, "Opcje:"),
    Item(kCheckBox, 0x4120, 0x0400, kNoKey, 4, 17, 70, 1, 2 * 65536,
         "Nie eksportuj faktur wystawionych do paragonów."),
    Item(kCheckBox, 0x4124, 0x0400, 0x004B, 4, 18, 70, 1, 3 * 65536,
         "Nie eksportuj informacji o ~k~aucjach"),
    Item(kCheckBox, 0x4125, 0x0400, 0x0050, 4, 19, 70, 1, 4 * 65536, "~P~okaż plik eksportowany"),
    // Page "Dekrety"
    Item(kTabPage, 0x3D00, 0x0300, kNoKey, 17, 2, 15, 1, 0,
         "\x02"
         "F3"
         "\x01"
         " Dekrety"),
    Item(kStaticText, kNoId, 0x0000, 0x0055, 4, 4, 14, 1, 0, "~U~żyj szablonu:"),
    Item(kChoiceList, 0x4116, 0x0100, kNoKey, 24, 4, 11, 1, 0, " 1\n 2\n 3\n 4\n"),
    Item(kStaticText, kNoId, 0x0000, kNoKey, 4, 6, 14, 1, 0, "Typ dokumentu:"),
    Item(kCheckBox, kNoId, 0x0402, 0x0046, 4, 7, 41, 1, 0, "~F~aktury sprzedaży"),
    Item(kCheckBox, kNoId, 0x0402, 0x0045, 4, 8, 41, 1, 0, "Faktury sprzedaży ~e~ksportowe"),
    Item(kCheckBox, kNoId, 0x0402, 0x004B, 4, 9, 41, 1, 0, "Fa~k~tury sprzedaży korygujące"),
    Item(kCheckBox, kNoId, 0x0402, 0x0054, 4, 10, 41, 1, 0, "Fak~t~ur sprz. koryg. eksportowe"),
    Item(kDisplayLine, kNoId, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Item(kButton, 0x4102, 0x0580, 0x004E, 45, 7, 9, 1, 0, " Ko~n~fig"),
    Item(kDisplayLine, kNoId, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Item(kButton, 0x4103, 0x0580, 0x0047, 45, 8, 9, 1, 0, " Konfi~g~"),
    Item(kDisplayLine, kNoId, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Item(kButton, 0x4104, 0x0580, 0x0049, 45, 9, 9, 1, 0, " Konf~i~g"),
    Item(kDisplayLine, kNoId, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Item(kButton, 0x4105, 0x0580, 0x0046, 45, 10, 9, 1, 0, " Kon~f~ig"),
    Item(kStaticText, 0x412A, 0x0000, kNoKey, 54, 6, 8, 1, 0, "Rejestr:"),
    Edit(0x412B, 0x0500, 54, 7, 17, kRejestr, kEditKindText),
    Item(kStaticText, 0x412C, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Edit(0x412D, 0x0500, 54, 8, 17, kRejestr, kEditKindText),
    Item(kStaticText, 0x412E, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Edit(0x412F, 0x0500, 54, 9, 17, kRejestr, kEditKindText),
    Item(kStaticText, 0x4130, 0x0000, kNoKey, 1, 1, 1, 1, 0, ""),
    Edit(0x4131, 0x0500, 54, 10, 17, kRejestr, kEditKindText),
    Item(kStaticText, kNoId, 0x0000, 0x004A, 4, 13, 51, 1, 0,
         "~J~ako kod kontrahenta użyj (litera 'K' w dekretach):"),
    Item(kChoiceList, 0x4101, 0x0000, kNoKey, 4, 14, 41, 1, 0,
         " Niepowtarzalny nr kontrahenta\n Symbol kontrahenta\n NIP kontrahenta\n"
         " Nr konta księgowego\n Informacje 3 (rubryka 19)\n NIP kontrahenta (bez kresek)\n"
         " Nic nie wpisuj\n"),
};
// Pins the count: BoundAt finds the bound fields by walking the items in order, so an item added
// or removed here shifts every offset after it.
static_assert(std::size(kOptionsItems) == 50);

// --- Template 20139: decree configuration ---------------------------------------------------
constexpr int kDecreeItemCount = 97;

// The six items of a decree row from its first id on: its label, the description edit, a
// static text, the side's choice list, a static text and the account edit. Only the Brutto row
// uses its two static texts as the column headings above the side and the account; in every
// other row they are empty 1 x 1 items at column 1, row 1, so that each row has the same items.
constexpr std::size_t AddDecreeRow(std::array<ItemSpec, kDecreeItemCount>& items, std::size_t n,
                                   std::uint16_t base, std::uint16_t hotKey, std::int16_t row,
                                   std::string_view label, bool headings) {
  // Two lines, so ChoicesFit requires the rule's strona part to run from 0 to 1.
  const std::string_view sides = " WN\n MA\n";
  // The six ids run from base to base + 5. A Netto row may use base + 6 for its Towar button.
  items[n++] = Item(kStaticText, base, 0x0000, hotKey, 2, row, 7, 1, 0, label);
  items[n++] = Edit(base + 1, 0x0400, 9, row, 38, kOpis, kEditKindText);
  // The headings sit one row above the Brutto row: row 2 when the row is 3.
  items[n++] = headings
                   ? Item(kStaticText, base + 2, 0x0000, kNoKey, 47, row - 1, 7, 1, 0, "Strona:")
                   : Item(kStaticText, base + 2, 0x0800, kNoKey, 1, 1, 1, 1, 0, "");
  items[n++] = Item(kChoiceList, base + 3, 0x0000, kNoKey, 47, row, 8, 1, 0, sides);
  items[n++] = headings
                   ? Item(kStaticText, base + 4, 0x0000, kNoKey, 55, row - 1, 17, 1, 0, "Konto:")
                   : Item(kStaticText, base + 4, 0x0000, kNoKey, 1, 1, 1, 1, 0, "");
  items[n++] = Edit(base + 5, 0x0400, 55, row, 18, kKonto, kEditKindText);
  return n;
}

// The count adds up as 6 (Brutto) + 6 (Vat) + 12 × 6 (Netto) + 11 Towar buttons + OK + Anuluj =
// 97.
constexpr std::array<ItemSpec, kDecreeItemCount> MakeDecreeItems() {
  std::array<ItemSpec, kDecreeItemCount> items{};
  std::size_t n = 0;
  n = AddDecreeRow(items, n, 0x4102, 0x0042, 3, "~B~rutto:", true);
  n = AddDecreeRow(items, n, 0x410C, 0x0056, 4, "~V~at:", false);
  // Netto rows 0 to 11; rows 1 to 11 end with a "Towar" button.
  for (int i = 0; i < 12; ++i) {
    // Netto rows are 10 ids apart, from 0x4116 to 0x4116 + 110 = 0x4184, on screen rows 5 to 16.
    const auto base = static_cast<std::uint16_t>(0x4116 + 10 * i);
    const auto row = static_cast<std::int16_t>(5 + i);
    n = AddDecreeRow(items, n, base, 0x004E, row, "~N~etto:", false);
    if (i > 0) items[n++] = Item(kButton, base + 6, 0x0180, kNoKey, 73, row, 9, 1, 0, "Towar");
  }
  // OK and Anuluj sit on row 18, below the last Netto row.
  items[n++] = Item(kButton, kIdOk, 0x0004, 0x8600, 29, 18, 10, 1, 0,
                    "\x05"
                    "F12"
                    "\x01"
                    " OK");
  items[n++] = Item(kButton, kIdCancel, 0x0000, 0x0041, 43, 18, 10, 1, 0, "~A~nuluj");
  // A throw reached during constant evaluation makes the initializer of kDecreeItems not a
  // constant, so a miscount stops the build.
  if (n != kDecreeItemCount) throw "the decree dialog must have 97 items";
  return items;
}
// It is constexpr so that BoundAt and the kTemplates span can read it at compile time.
constexpr auto kDecreeItems = MakeDecreeItems();

// --- The dialogs against the settings rules ------------------------------------------------

// The item that the binding rule gives the data field at `offset`, and for a run of check
// boxes the number of boxes.
struct BoundItem {
  const ItemSpec* item;
  std::size_t boxes;
};

// Walks the items and adds up the data that each bound item takes: 2 bytes for a tab page or a
// choice list, maxLength + 1 for an edit field, and 2 for a whole run of adjacent check boxes.
// Other types take nothing. The result is the item that starts exactly at offset. For example, a
// tab page at 0 puts the next edit at 2, and an edit with maxLength 10 moves the next field 11
// bytes on.
consteval BoundItem BoundAt(std::span<const ItemSpec> items, std::size_t offset) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemSpec& item = items[i];
    std::size_t size = 0;
    std::size_t boxes = 0;
    if (item.type == kTabPage || item.type == kChoiceList) size = 2;
    if (item.type == kEditField) size = item.maxLength + 1u;
    if (item.type == kCheckBox) {
      while (i + boxes < items.size() && items[i + boxes].type == kCheckBox) ++boxes;
      size = 2;
    }
    // Items of size 0 (texts, buttons, frames) never match. An offset that falls inside a field,
    // or past the last one, reaches the throw and stops the build.
    if (size != 0 && at == offset) return {&item, boxes};
    at += size;
    // Skips the rest of the run, so the run is counted as one field.
    if (boxes > 1) i += boxes - 1;
  }
  throw "no item of the dialog is bound to this field";
}

// A choice list offers one line for each value of the part, from 0.
consteval bool ChoicesFit(BoundItem bound, const PartRule& part) {
  // Each line ends in "\n". " 1\n 2\n 3\n 4\n" gives 4 lines and needs the part to run from 0 to
  // 3, and the seven contractor-code lines need 0 to 6.
  int lines = 0;
  for (char c : bound.item->text) lines += c == '\n';
  return bound.item->type == kChoiceList && part.low == 0 && lines == part.high + 1;
}

// A run of check boxes sets one bit each: the part takes every combination of them.
consteval bool BoxesFit(BoundItem bound, const PartRule& part) {
  // Two boxes give the range 0 to 3. The three-box run that starts at 0x4120 needs 0 to 7.
  return bound.item->type == kCheckBox && part.low == 0 && part.high == (1 << bound.boxes) - 1;
}

// Each assert ties a field of the stored block to the item that edits it, so a reordered item or a
// changed rule stops the build. Of the Netto rows, only row 0 is checked.
static_assert(BoxesFit(BoundAt(kOptionsItems, offsetof(OptionsBlock, scope)),
                       kOpcjeRule.parts[kOpcjeScope]));
static_assert(BoxesFit(BoundAt(kOptionsItems, offsetof(OptionsBlock, sending)),
                       kOpcjeRule.parts[kOpcjeSending]));
static_assert(BoxesFit(BoundAt(kOptionsItems, offsetof(OptionsBlock, options)),
                       kOpcjeRule.parts[kOpcjeOptions]));
static_assert(ChoicesFit(BoundAt(kOptionsItems, offsetof(OptionsBlock, contractorCodeMode)),
                         kOpcjeRule.parts[kOpcjeCodeMode]));
static_assert(ChoicesFit(BoundAt(kOptionsItems, offsetof(OptionsBlock, schemaIndex)),
                         kOpcjeRule.parts[kOpcjeSchema]));
static_assert(ChoicesFit(BoundAt(kDecreeItems, offsetof(DekrSchema, brutto.strona)),
                         kBruttoRule.parts[kRowStrona]));
static_assert(ChoicesFit(BoundAt(kDecreeItems, offsetof(DekrSchema, vat.strona)),
                         kVatRule.parts[kRowStrona]));
static_assert(ChoicesFit(BoundAt(kDecreeItems, offsetof(DekrSchema, netto[0].strona)),
                         kNettoRule.parts[kRowStrona]));

// --- Template 20140: processing -------------------------------------------------------------
constexpr ItemSpec kProgressItems[] = {
    Item(kFrame, kNoId, 0x0000, kNoKey, 3, 1, 42, 3, 3, ""),
    Item(kDisplayLine, 0x4003, 0x0000, kNoKey, 4, 2, 40, 1, 0,
         "1234567890"
         "\x05"
         "1234567890"
         "\x02"
         "12345"
         "\x03"
         "67890"
         "\x04"
         "1234567890"),
};

// Templates are written in this order, and the host looks them up by id.
constexpr TemplateSpec kTemplates[] = {
    {kOptionsDialogId, 0x0000, 80, 26, "Zakres eksportu dokumentów", kOptionsItems},
    {kDecreeDialogId, 0x0000, 84, 21, "Konfiguracja dekretu", kDecreeItems},
    {kProgressTemplateId, 0x4008, 48, 5, "Przetwarzanie", kProgressItems},
};

// --- The writer -----------------------------------------------------------------------------

// Number of Mazovia bytes of a UTF-8 text, without its terminator; stops the build on a
// character that Mazovia cannot hold.
consteval std::size_t MazoviaLength(std::string_view utf8) {
  // The loop has no step of its own; it relies on DecodeUtf8 moving i past each decoded character.
  // Each character counts one Mazovia byte: "Dzień" has 6 UTF-8 bytes but gives 5.
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    if (cp < 0 || codepage::UnicodeToMazovia(cp) < 0) throw "a template text is not Mazovia";
    ++count;
  }
  return count;
}

consteval std::size_t ItemSize(const ItemSpec& item) {
  // The four words type, id, flags and hotKey take 8 bytes, the four geometry words take 8, extra
  // takes 4, then come the text and its 0. An edit adds 4 bytes before that (two words) and 18
  // after (7 zero bytes, five words, one zero byte). For example, "Wybierz" takes 8 + 8 + 4 + 7 +
  // 1 = 28 bytes.
  const std::size_t common = 4 * 2 + 4 * 2 + 4 + MazoviaLength(item.text) + 1;
  return item.type == kEditField ? 4 + common + 18 : common;
}

consteval std::size_t RecordBodySize(const TemplateSpec& t) {
  // The body leaves out the two leading words, size and item count, that Template writes first;
  // TableSize counts them as the extra 4 per template. The remaining ten words follow, then the
  // caption.
  std::size_t size = 10 * 2 + MazoviaLength(t.caption) + 1;  // header words and caption
  for (const ItemSpec& item : t.items) size += ItemSize(item);
  return size;
}

consteval std::size_t TableSize() {
  // The 4 is the length word. BuildTable stores TableSize() - 4, so the length word does not count
  // itself.
  std::size_t size = 4;
  for (const TemplateSpec& t : kTemplates) size += 4 + RecordBodySize(t);
  return size;
}

// Every write goes through Byte, which throws once pos reaches N, so an overflow stops the build.
// Words are written low byte first.
template <std::size_t N>
struct Writer {
  std::array<unsigned char, N> out{};
  std::size_t pos = 0;

  consteval void Byte(unsigned value) {
    if (pos >= N) throw "template table overflow";
    out[pos++] = static_cast<unsigned char>(value);
  }
  consteval void U16(long value) {
    // Accepts the signed 16-bit range as well as the unsigned one, so int16 columns and uint16 ids
    // both fit; -1 is written as FF FF.
    if (value < -32768 || value > 0xFFFF) throw "a template value does not fit 16 bits";
    const auto bits = static_cast<std::uint16_t>(value);
    Byte(bits & 0xFF);
    Byte(bits >> 8);
  }
  consteval void U32(std::uint64_t value) {
    if (value > 0xFFFFFFFFu) throw "a template value does not fit 32 bits";
    for (int i = 0; i < 4; ++i) Byte(static_cast<unsigned>((value >> (8 * i)) & 0xFF));
  }
  // Unmappable characters are not checked here: Writer<TableSize()> has already sized every text
  // with MazoviaLength, which throws on them before writing starts.
  consteval void Text(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
      const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
      Byte(static_cast<unsigned>(codepage::UnicodeToMazovia(cp)));
    }
    Byte(0);
  }
  consteval void Item(const ItemSpec& item) {
    const bool edit = item.type == kEditField;
    // The two leading words of an edit are the 4 extra bytes that ItemSize counts in front.
    if (edit) {
      U16(5);
      U16(0x26);
    }
    U16(item.type);
    U16(item.id);
    U16(item.flags);
    U16(item.hotKey);
    U16(item.column);
    U16(item.row);
    U16(item.width);
    U16(item.height);
    U32(item.extra);
    Text(item.text);
    // This tail is the 18 bytes that ItemSize adds: 7 + 5 × 2 + 1. maxLength is written twice.
    if (edit) {
      for (int i = 0; i < 7; ++i) Byte(0);
      U16(item.maxLength);
      U16(item.editKind);
      U16(0);
      U16(item.maxLength);
      U16(1);
      Byte(0);
    }
  }
  consteval void Template(const TemplateSpec& t) {
    // Must match RecordBodySize. The final check in BuildTable catches any drift between the
    // sizing functions and the writer.
    U16(static_cast<long>(RecordBodySize(t)));
    U16(static_cast<long>(t.items.size()));
    U16(-1);
    U16(t.id);
    U16(t.flags);
    for (int i = 0; i < 3; ++i) U16(0);
    U16(t.width);
    U16(t.height);
    U16(0);
    U16(0);
    Text(t.caption);
    for (const ItemSpec& item : t.items) Item(item);
  }
};

consteval auto BuildTable() {
  Writer<TableSize()> w;
  w.U32(TableSize() - 4);
  for (const TemplateSpec& t : kTemplates) w.Template(t);
  // Any word added to the writer without a matching change to the sizing functions, or the
  // reverse, leaves pos short of or past the end, and the build stops.
  if (w.pos != w.out.size()) throw "template table size mismatch";
  return w.out;
}

// Built entirely during compilation and kept as static data, so no run ever builds the table.
constexpr auto kTable = BuildTable();

}  // namespace

// kTable is local to this file; these two constants expose it under the declarations in the
// header.
const unsigned char* const kDialogTemplateTable = kTable.data();
const std::size_t kDialogTemplateTableSize = kTable.size();

}  // namespace plugin
