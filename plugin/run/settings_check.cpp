// The export's settings read strictly before the run touches anything: every key of section
// "ZantoriaMK" and of the chosen decree schema that the run uses must be missing (its default
// applies) or hold a value the run can use whole, by the rules of frame/setting_rules.h. A
// number out of its range, a text longer than its field, one that the export file's code page
// cannot carry, or a date that is no calendar day stops the run with the file, section, key and
// value named; a value the host cannot read at all (a line too long, a settings file that is
// not plain text, a value that does not match its format) the host reports itself, with its
// line.
#include <cstdio>
#include <cstring>

#include "abi/codepage.h"
#include "exporter.h"
#include "frame/host_imports.h"
#include "frame/settings.h"
#include "run/run_steps.h"

namespace plugin {
namespace {

constexpr int kWide = 255;  // read texts this long, to see one that would not fit its field
constexpr std::int16_t kIniMissing = 1;  // no such file, section or key: the default applies

// A part as read, whatever its rule allows.
struct WidePart {
  std::int16_t number = 0;
  char text[kWide + 1] = {};
};

// Tells the user which setting is wrong and why; always false, so a check can return it.
bool Refuse(const SettingPlace& place, const char* reason) {
  char value[kWide + 1] = {};
  IniAccess(kSettingsFile, kIniRead, place.section, place.key, "%*s", kWide, value);
  ShowMessageF("Uwaga",
               "Błędne ustawienie eksportu w pliku %s, sekcja [%s], klucz %s (wartość \"%s\"): "
               "%s.\nPopraw ustawienie; eksport przerwano, żaden plik nie został zmieniony.\n"
               "Operacja niekompletna!"_mz,
               1, kSettingsFile, place.section, place.key, value, reason);
  return false;
}

// A read the host could not do (it told the user why, with the line): the run stops too.
bool Unreadable(const SettingPlace& place) {
  ShowMessageF("Uwaga",
               "Nie można odczytać ustawienia eksportu z pliku %s, sekcja [%s], klucz %s.\n"
               "Eksport przerwano, żaden plik nie został zmieniony.\nOperacja niekompletna!"_mz,
               1, kSettingsFile, place.section, place.key);
  return false;
}

// A text that the export file (Windows-1250) can carry.
bool Exportable(const char* text) {
  char converted[2 * kWide + 2];
  return HostConvertText(converted, sizeof converted, text, -1, kCodePageMazovia,
                         kCodePageWindows1250) >= 0;
}

// YYYYMMDD of a calendar day.
bool RealDate(const char* text) {
  if (std::strlen(text) != static_cast<std::size_t>(kDateChars)) return false;
  for (int i = 0; i < kDateChars; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // The host renders a date that is no calendar day as blanks.
  char shown[16] = {};
  HostFormatDate(shown, text);
  return shown[0] != ' ' && shown[0] != 0;
}

// Why the run cannot use a part's value, or false with an empty reason when it can.
bool Misfit(const PartRule& rule, const WidePart& part, char* reason, std::size_t size) {
  switch (rule.type) {
    case PartType::kNumber:
      if (part.number >= rule.low && part.number <= rule.high) return false;
      std::snprintf(reason, size, "%s musi być od %d do %d"_mz, rule.name, rule.low, rule.high);
      return true;
    case PartType::kText:
    case PartType::kPath:
      if (std::strlen(part.text) > static_cast<std::size_t>(rule.length)) {
        std::snprintf(reason, size, "%s może mieć najwyżej %d znaków"_mz, rule.name, rule.length);
        return true;
      }
      if (rule.type == PartType::kText && !Exportable(part.text)) {
        std::snprintf(reason, size,
                      "%s: znak, którego nie ma w stronie kodowej Windows-1250 pliku eksportu"_mz,
                      rule.name);
        return true;
      }
      return false;
    case PartType::kDate:
      if (part.text[0] == 0 || RealDate(part.text)) return false;
      std::snprintf(reason, size, "%s musi mieć postać RRRRMMDD i być prawdziwym dniem"_mz,
                    rule.name);
      return true;
  }
  return false;
}

// One key read wide and checked part by part; `parts` keeps what was read (zeros and empty
// texts for a missing key).
bool CheckSetting(const SettingRule& rule, const SettingPlace& place, WidePart* parts) {
  PartTarget targets[kMaxParts];
  for (int i = 0; i < rule.partCount; ++i)
    targets[i] = rule.parts[i].type == PartType::kNumber ? NumberTarget(&parts[i].number)
                                                         : TextTarget(parts[i].text, kWide);
  const std::int16_t status =
      ReadSetting(rule, place, targets, static_cast<std::size_t>(rule.partCount));
  if (status == kIniMissing) return true;
  if (status != 0) return Unreadable(place);
  for (int i = 0; i < rule.partCount; ++i) {
    char reason[512];
    if (Misfit(rule.parts[i], parts[i], reason, sizeof reason)) return Refuse(place, reason);
  }
  return true;
}

// Every key of the chosen schema's section: the ones of each template, and of each of its rows.
bool CheckSchema(int schemaIndex) {
  for (const SettingRule* rule : kSchemaRules) {
    const int rows = rule->scope == KeyScope::kPerRow ? kNettoRows : 1;
    for (int t = 1; t <= kDocTemplates; ++t) {
      for (int row = 0; row < rows; ++row) {
        WidePart parts[kMaxParts];
        if (!CheckSetting(*rule, SchemaPlace(*rule, schemaIndex, t, row), parts)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool CheckExportSettings() {
  int schemaIndex = 0;
  for (const SettingRule* rule : kOptionsRules) {
    WidePart parts[kMaxParts];
    if (!CheckSetting(*rule, OptionsPlace(*rule), parts)) return false;
    if (rule == &kOpcjeRule) schemaIndex = parts[kOpcjeSchema].number;
  }
  return CheckSchema(schemaIndex);
}

}  // namespace plugin
