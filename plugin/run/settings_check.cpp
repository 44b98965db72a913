// The export's settings read strictly before the run touches anything: every key of section
// "ZantoriaMK" and of the chosen decree schema that the run uses must be missing (its default
// applies) or hold a value the run can use whole. A value out of range, a text longer than its
// field, or one that the export file's code page cannot carry stops the run with the file,
// section, key and value named; a value the host cannot read at all (a line too long, a
// settings file that is not plain text) the host reports itself, with its line.
#include <cstdio>
#include <cstring>

#include "abi/codepage.h"
#include "frame/host_imports.h"
#include "frame/settings.h"
#include "exporter.h"
#include "run/run_steps.h"

namespace plugin {
namespace {

constexpr const char* kOptionsSection = "ZantoriaMK";
constexpr int kWide = 255;  // read texts this long, to see one that would not fit its field
constexpr int kFileNameChars = 120;
constexpr int kDateChars = 8;
constexpr int kOpisChars = 40;
constexpr int kKontoChars = 20;
constexpr int kRejestrChars = 20;
static_assert(sizeof(OptionsBlock::fileName) == kFileNameChars + 1);
static_assert(sizeof(OptionsBlock::rejestr[0]) == kRejestrChars + 1);
static_assert(sizeof(DekretRow::opis) == kOpisChars + 1);
static_assert(sizeof(DekretRow::konto) == kKontoChars + 1);

constexpr std::int16_t kIniMissing = 1;  // no such file, section or key: the default applies

// Tells the user which setting is wrong and why; always false, so a check can return it.
bool Refuse(const char* section, const char* key, const char* reason) {
  char value[kWide + 1] = {};
  IniAccess(kSettingsFile, kIniRead, section, key, "%*s", kWide, value);
  ShowMessageF("Uwaga",
               "Błędne ustawienie eksportu w pliku %s, sekcja [%s], klucz %s (wartość \"%s\"): "
               "%s.\nPopraw ustawienie; eksport przerwano, żaden plik nie został zmieniony.\n"
               "Operacja niekompletna!"_mz,
               1, kSettingsFile, section, key, value, reason);
  return false;
}

// A read the host could not do (it told the user why, with the line): the run stops too.
bool Unreadable(const char* section, const char* key) {
  ShowMessageF("Uwaga",
               "Nie można odczytać ustawienia eksportu z pliku %s, sekcja [%s], klucz %s.\n"
               "Eksport przerwano, żaden plik nie został zmieniony.\nOperacja niekompletna!"_mz,
               1, kSettingsFile, section, key);
  return false;
}

// A text that the export file (Windows-1250) can carry.
bool Exportable(const char* text) {
  char converted[2 * kWide + 2];
  return HostConvertText(converted, sizeof converted, text, -1, kCodePageMazovia,
                         kCodePageWindows1250) >= 0;
}

bool InRange(std::int16_t value, int low, int high) { return value >= low && value <= high; }

bool RealDate(const char* text) {
  if (std::strlen(text) != kDateChars) return false;
  for (int i = 0; i < kDateChars; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // The host renders a date that is no calendar day as blanks.
  char shown[16] = {};
  HostFormatDate(shown, text);
  return shown[0] != ' ' && shown[0] != 0;
}

bool CheckOptions(int* schemaIndex) {
  std::int16_t scope = 0, sending = 0, options = 0, codeMode = 0, schema = 0;
  std::int16_t status = IniAccess(kSettingsFile, kIniRead, kOptionsSection, "Opcje",
                                  "%d,%d,%d,%d,%d", &scope, &sending, &options, &codeMode, &schema);
  if (status != 0 && status != kIniMissing) return Unreadable(kOptionsSection, "Opcje");
  if (!InRange(scope, 0, 3))
    return Refuse(kOptionsSection, "Opcje", "zakres (pierwsza liczba) musi być od 0 do 3"_mz);
  if (!InRange(sending, 0, 3))
    return Refuse(kOptionsSection, "Opcje", "wysyłka (druga liczba) musi być od 0 do 3"_mz);
  if (!InRange(options, 0, 7))
    return Refuse(kOptionsSection, "Opcje", "opcje (trzecia liczba) muszą być od 0 do 7"_mz);
  if (!InRange(codeMode, 0, 6))
    return Refuse(kOptionsSection, "Opcje",
                  "sposób kodu kontrahenta (czwarta liczba) musi być od 0 do 6"_mz);
  if (!InRange(schema, 0, 3))
    return Refuse(kOptionsSection, "Opcje", "numer schematu (piąta liczba) musi być od 0 do 3"_mz);
  *schemaIndex = schema;

  char from[kWide + 1] = {}, to[kWide + 1] = {};
  status = IniAccess(kSettingsFile, kIniRead, kOptionsSection, "Dates", "%*s,%*s", kWide, from,
                     kWide, to);
  if (status != 0 && status != kIniMissing) return Unreadable(kOptionsSection, "Dates");
  if ((from[0] && !RealDate(from)) || (to[0] && !RealDate(to)))
    return Refuse(kOptionsSection, "Dates", "daty muszą mieć postać RRRRMMDD i być prawdziwe"_mz);

  char file[kWide + 1] = {};
  status = IniAccess(kSettingsFile, kIniRead, kOptionsSection, "File", "%*s", kWide, file);
  if (status != 0 && status != kIniMissing) return Unreadable(kOptionsSection, "File");
  if (std::strlen(file) > kFileNameChars)
    return Refuse(kOptionsSection, "File", "ścieżka pliku może mieć najwyżej 120 znaków"_mz);
  return true;
}

bool CheckRow(const char* section, const char* key) {
  char opis[kWide + 1] = {}, konto[kWide + 1] = {};
  std::int16_t strona = 0;
  std::int16_t status = IniAccess(kSettingsFile, kIniRead, section, key, "%*s,%d,%*s", kWide,
                                  opis, &strona, kWide, konto);
  if (status == kIniMissing) return true;
  if (status != 0) return Unreadable(section, key);
  if (std::strlen(opis) > kOpisChars)
    return Refuse(section, key, "opis może mieć najwyżej 40 znaków"_mz);
  if (!InRange(strona, 0, 1))
    return Refuse(section, key, "strona musi być 0 (WN) albo 1 (MA)"_mz);
  if (std::strlen(konto) > kKontoChars)
    return Refuse(section, key, "konto może mieć najwyżej 20 znaków"_mz);
  if (!Exportable(opis) || !Exportable(konto))
    return Refuse(section, key, "znak, którego nie ma w stronie kodowej Windows-1250 pliku eksportu"_mz);
  return true;
}

bool CheckSchema(int schemaIndex) {
  char section[32], key[32];
  std::snprintf(section, sizeof section, "DekrSchema_%d", schemaIndex + 1);
  for (int k = 1; k <= 4; ++k) {
    std::snprintf(key, sizeof key, "Rejestr%d", k);
    char name[kWide + 1] = {};
    std::int16_t status = IniAccess(kSettingsFile, kIniRead, section, key, "%*s", kWide, name);
    if (status == kIniMissing) continue;
    if (status != 0) return Unreadable(section, key);
    if (std::strlen(name) > kRejestrChars)
      return Refuse(section, key, "rejestr może mieć najwyżej 20 znaków"_mz);
    if (!Exportable(name))
      return Refuse(section, key, "znak, którego nie ma w stronie kodowej Windows-1250 pliku eksportu"_mz);
  }
  for (int t = 1; t <= 4; ++t) {
    for (int i = 0; i < kNettoRows; ++i) {
      std::snprintf(key, sizeof key, "Netto_%d_%d", t, i);
      if (!CheckRow(section, key)) return false;
      std::snprintf(key, sizeof key, "Towar_%d_%d", t, i);
      std::int16_t towarKey = 0, towarAttr = 0;
      std::int16_t status =
          IniAccess(kSettingsFile, kIniRead, section, key, "%d,%d", &towarKey, &towarAttr);
      if (status != 0 && status != kIniMissing) return Unreadable(section, key);
    }
    std::snprintf(key, sizeof key, "Vat_%d", t);
    if (!CheckRow(section, key)) return false;
    std::snprintf(key, sizeof key, "Brutto_%d", t);
    if (!CheckRow(section, key)) return false;
  }
  return true;
}

}  // namespace

bool CheckExportSettings() {
  int schemaIndex = 0;
  return CheckOptions(&schemaIndex) && CheckSchema(schemaIndex);
}

}  // namespace plugin
