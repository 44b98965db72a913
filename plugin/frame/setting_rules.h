// The rules of the settings the module keeps in "WtyczkiG.ini", each stated here once: the
// section and key, the formats its value is read and written with, and for every part of the
// value (a value joins its parts with commas) the part's type, its length or range, and what a
// missing key gives. The loaders (run/options.cpp, decrees/schema.cpp), the strict check before
// a run (run/settings_check.cpp) and the dialog templates (run/dialog_table.cpp) take them from
// here; a rule whose formats do not fit its parts stops the build.
//
// A run can use a number inside its range, a text of at most its length (one that goes into
// the export file also carried by Windows-1250), a date as YYYYMMDD of a calendar day or empty,
// and a missing key. Lengths are the widths of the fields that hold the texts (exporter.h).
// Texts are Mazovia. Constant data only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "abi/codepage.h"
#include "exporter.h"

namespace plugin {

enum class PartType : std::uint8_t {
  kNumber,  // "%d": a signed 16-bit number
  kText,    // "%*s": a text that goes into the export file
  kPath,    // "%*s": a file name (the host converts it for the file system)
  kDate,    // "%*s": YYYYMMDD, or empty
};

struct PartRule {
  const char* name;  // how a refusal names the part
  PartType type;
  int length;            // texts and dates: the greatest number of characters
  int low, high;         // numbers: the values a run can use
  const char* fallback;  // texts: what a missing key gives (a number part gives 0)
};

constexpr PartRule NumberPart(const char* name, int low, int high) {
  return {name, PartType::kNumber, 0, low, high, nullptr};
}
constexpr PartRule TextPart(const char* name, int length) {
  return {name, PartType::kText, length, 0, 0, ""};
}
constexpr PartRule PathPart(const char* name, int length, const char* fallback) {
  return {name, PartType::kPath, length, 0, 0, fallback};
}
constexpr PartRule DatePart(const char* name) {
  return {name, PartType::kDate, kDateChars, 0, 0, ""};
}

// Which numbers a key carries: none, the template (1 to 4), or the template and a row (0 to
// kNettoRows - 1), in the order of its pattern's "%d".
enum class KeyScope : std::uint8_t { kOnce, kPerTemplate, kPerRow };

inline constexpr int kMaxParts = 5;

struct SettingRule {
  const char* key;  // the key, or its pattern
  KeyScope scope;
  const char* readFormat;   // IniAccess mode 8
  const char* writeFormat;  // IniAccess mode 9
  int partCount;
  PartRule parts[kMaxParts];
};

// A rule of the given parts; more than kMaxParts stop the build.
constexpr SettingRule Rule(const char* key, KeyScope scope, const char* readFormat,
                           const char* writeFormat, std::initializer_list<PartRule> parts) {
  SettingRule rule{key, scope, readFormat, writeFormat, static_cast<int>(parts.size()), {}};
  int i = 0;
  for (const PartRule& part : parts) rule.parts[i++] = part;
  return rule;
}

inline constexpr int kInt16Min = std::numeric_limits<std::int16_t>::min();
inline constexpr int kInt16Max = std::numeric_limits<std::int16_t>::max();

// --- Section "ZantoriaMK": the export options ------------------------------------------------
inline constexpr const char* kOptionsSection = "ZantoriaMK";

// "Opcje" holds its five numbers in this order, which is not the order of the options block.
enum OpcjePart { kOpcjeScope, kOpcjeSending, kOpcjeOptions, kOpcjeCodeMode, kOpcjeSchema };
inline constexpr int kSchemas = 4;

inline constexpr SettingRule kOpcjeRule = Rule(
    "Opcje", KeyScope::kOnce, "%d,%d,%d,%d,%d", "%d,%d,%d,%d,%d",
    {NumberPart("zakres (pierwsza liczba)", 0, 3), NumberPart("wysyłka (druga liczba)"_mz, 0, 3),
     NumberPart("słowo opcji (trzecia liczba)"_mz, 0, 7),
     NumberPart("sposób kodu kontrahenta (czwarta liczba)"_mz, 0, 6),
     NumberPart("numer schematu (piąta liczba)"_mz, 0, kSchemas - 1)});

// Empty dates: the run takes the current month.
inline constexpr SettingRule kDatesRule =
    Rule("Dates", KeyScope::kOnce, "%*s,%*s", "%s,%s",
         {DatePart("data początkowa"_mz), DatePart("data końcowa"_mz)});

// A missing or empty name: the host's default path of this file name.
inline constexpr SettingRule kFileRule =
    Rule("File", KeyScope::kOnce, "%*s", "%s",
         {PathPart("ścieżka pliku"_mz, kFileNameChars, "VOSTRA.TXT")});

// --- Sections "DekrSchema_1" to "DekrSchema_4": the decree schemas -----------------------------
inline constexpr const char* kSchemaSectionPrefix = "DekrSchema_";  // and the schema's number

// The document templates of a schema, numbered from 1; register k belongs to template k.
inline constexpr int kDocTemplates = 4;

// A decree row: description, side (0 = WN, 1 = MA), account.
enum RowPart { kRowOpis, kRowStrona, kRowKonto };

constexpr SettingRule RowRule(const char* key, KeyScope scope) {
  return Rule(key, scope, "%*s,%d,%*s", "%s,%d,%s",
              {TextPart("opis", kOpisChars), NumberPart("strona (0 = WN, 1 = MA)", 0, 1),
               TextPart("konto", kKontoChars)});
}
inline constexpr SettingRule kNettoRule = RowRule("Netto_%d_%d", KeyScope::kPerRow);
inline constexpr SettingRule kVatRule = RowRule("Vat_%d", KeyScope::kPerTemplate);
inline constexpr SettingRule kBruttoRule = RowRule("Brutto_%d", KeyScope::kPerTemplate);

// The goods item that the decree dialog chose for a Netto row: its key and attribute.
inline constexpr SettingRule kTowarRule =
    Rule("Towar_%d_%d", KeyScope::kPerRow, "%d,%d", "%d,%d",
         {NumberPart("klucz towaru", kInt16Min, kInt16Max),
          NumberPart("atrybut towaru", kInt16Min, kInt16Max)});

// The VAT register of each document type.
inline constexpr SettingRule kRejestrRule =
    Rule("Rejestr%d", KeyScope::kPerTemplate, "%*s", "%s", {TextPart("rejestr", kRejestrChars)});

// What a decree row whose key cannot be read holds. A description with a suffix is written as
// the host's copy of the description followed by the host's append of the suffix.
struct RowDefault {
  const char* opis;
  const char* suffix;  // or null
  std::int16_t strona;
  const char* konto;
};
inline constexpr RowDefault kBruttoDefault = {"Sprzedaż"_mz, nullptr, 0, "200-1-K"};
inline constexpr RowDefault kVatInvoiceDefault = {"Sprzedaż"_mz, nullptr, 1, "210-1-20"};
inline constexpr RowDefault kVatCorrectionDefault = {"Sprzedaż"_mz, nullptr, 1, "222-1-21"};
inline constexpr RowDefault kNettoDefaults[kNettoRows] = {
    {"Netto niewyszczególnione"_mz, nullptr, 1, "701-1"},
    {"Netto", " - cat8%", 1, "701-1-2-10-20-18"},
    {"Netto", " - gast23%", 1, "701-1-2-10-20-23"},
    {"Netto", " - gast8%", 1, "701-1-2-10-20-18"},
    {"Netto", " - muz23%", 1, "701-1-2-10-40-60"},
    {"Netto", " - najem23%", 1, "701-1-2-80-10"},
    {"Netto", " - najem23%", 1, "701-1-2-80-10"},
    {"Netto", " - wpisz nazwę towaru!"_mz, 1, "701-1"},
    {"Netto", " - wpisz nazwę towaru!"_mz, 1, "701-1"},
    {"Netto", " - wpisz nazwę towaru!"_mz, 1, "701-1"},
    {"Netto", " - wpisz nazwę towaru!"_mz, 1, "701-1"},
    {"Netto", " - wpisz nazwę towaru!"_mz, 1, "701-1"},
};

// --- Every key a run reads, for the strict check ---------------------------------------------
inline constexpr const SettingRule* kOptionsRules[] = {&kOpcjeRule, &kDatesRule, &kFileRule};
inline constexpr const SettingRule* kSchemaRules[] = {&kRejestrRule, &kNettoRule, &kTowarRule,
                                                      &kVatRule, &kBruttoRule};

// True when each format has one conversion per part, in the parts' order and of their kind
// ("%d" for a number, "%*s" to read and "%s" to write a text), and the key's pattern one "%d"
// per number its scope gives it.
consteval bool FormatsFit(const SettingRule& rule) {
  auto conversions = [&rule](std::string_view format, bool reading) {
    int part = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%') continue;
      if (part >= rule.partCount) return false;
      const std::string_view text = reading ? "*s" : "s";
      const std::string_view want = rule.parts[part].type == PartType::kNumber ? "d" : text;
      if (format.substr(i + 1, want.size()) != want) return false;
      ++part;
    }
    return part == rule.partCount;
  };
  int numbers = 0;
  for (const char* p = rule.key; *p; ++p)
    if (p[0] == '%' && p[1] == 'd') ++numbers;
  int wanted = 2;
  if (rule.scope == KeyScope::kOnce) wanted = 0;
  if (rule.scope == KeyScope::kPerTemplate) wanted = 1;
  return rule.partCount <= kMaxParts && numbers == wanted && conversions(rule.readFormat, true) &&
         conversions(rule.writeFormat, false);
}
static_assert(FormatsFit(kOpcjeRule) && FormatsFit(kDatesRule) && FormatsFit(kFileRule));
static_assert(FormatsFit(kNettoRule) && FormatsFit(kVatRule) && FormatsFit(kBruttoRule));
static_assert(FormatsFit(kTowarRule) && FormatsFit(kRejestrRule));

}  // namespace plugin
