// The one way the plug-in reads and writes its settings in "WtyczkiG.ini".
//
// mode 8 reads the key's value into the variables that the further arguments point to ("%d"
// fills an int16; "%*s" takes a greatest length and a buffer); mode 9 stores the further
// arguments formatted by `format`. Returns the host's status: 0 done, anything else not done
// (a failed read leaves the variables as they were). ReadSetting and WriteSetting do the same
// for a setting of frame/setting_rules.h, with the formats of its rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host_services.h"
#include "frame/setting_rules.h"

namespace plugin {

inline constexpr int kIniRead = 8;
inline constexpr int kIniWrite = 9;
inline constexpr const char* kSettingsFile = "WtyczkiG.ini";

std::int16_t IniAccess(const char* file, int mode, const char* section, const char* key,
                       const char* format, ...);

// IniAccess in mode 9, whose format is printf's: the compiler checks every write's arguments.
VOSTRA_PRINTF(4, 5)
std::int16_t IniWrite(const char* file, const char* section, const char* key, const char* format,
                      ...);

// Where a setting lies: its section and its key, the numbers of their patterns filled in.
struct SettingPlace {
  char section[256];
  char key[256];
};
// A key of section "ZantoriaMK".
SettingPlace OptionsPlace(const SettingRule& rule);
// A key of the section of schema `schemaIndex` (0 to 3), for a template (1 to 4) and, when the
// rule has rows, a row.
SettingPlace SchemaPlace(const SettingRule& rule, int schemaIndex, int docTemplate, int row = 0);

// Where a read puts a part of the value: a number into *number, a text of at most `width`
// characters and its terminator into `text`.
struct PartTarget {
  std::int16_t* number = nullptr;
  char* text = nullptr;
  int width = 0;
};
inline PartTarget NumberTarget(std::int16_t* number) { return {number, nullptr, 0}; }
inline PartTarget TextTarget(char* text, int width) { return {nullptr, text, width}; }

// A part of the value to write: a number, or a terminated text.
struct PartValue {
  int number = 0;
  const char* text = nullptr;
};
inline PartValue NumberValue(int number) { return {number, nullptr}; }
inline PartValue TextValue(const char* text) { return {0, text}; }

// The setting read with its rule's read format, one target per part in the rule's order; the
// host's status. Targets that do not fit the rule (their number, a missing pointer) read
// nothing and give kSettingMisfit.
inline constexpr std::int16_t kSettingMisfit = -1;
std::int16_t ReadSetting(const SettingRule& rule, const SettingPlace& place,
                         const PartTarget* targets, std::size_t count);
template <std::size_t N>
std::int16_t ReadSetting(const SettingRule& rule, const SettingPlace& place,
                         const PartTarget (&targets)[N]) {
  return ReadSetting(rule, place, targets, N);
}

// The setting written with its rule's write format, one value per part; the host's status, or
// kSettingMisfit for values that do not fit the rule.
std::int16_t WriteSetting(const SettingRule& rule, const SettingPlace& place,
                          const PartValue* values, std::size_t count);
template <std::size_t N>
std::int16_t WriteSetting(const SettingRule& rule, const SettingPlace& place,
                          const PartValue (&values)[N]) {
  return WriteSetting(rule, place, values, N);
}

}  // namespace plugin
