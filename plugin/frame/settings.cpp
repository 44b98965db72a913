#include "frame/settings.h"

#include <cstdarg>
#include <cstdio>
#include <tuple>

#include "frame/host_imports.h"

namespace plugin {

std::int16_t IniAccess(const char* file, int mode, const char* section, const char* key,
                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::int16_t status = HostIniAccess(file, mode, section, key, format, args);
  va_end(args);
  return status;
}

std::int16_t IniWrite(const char* file, const char* section, const char* key, const char* format,
                      ...) {
  va_list args;
  va_start(args, format);
  std::int16_t status = HostIniAccess(file, kIniWrite, section, key, format, args);
  va_end(args);
  return status;
}

namespace {

// The key of a rule with its numbers (the patterns are the rules' own, checked at compile
// time to hold exactly the numbers their scope gives).
void FormatKey(char* out, std::size_t size, const SettingRule& rule, int docTemplate, int row) {
  switch (rule.scope) {
    case KeyScope::kOnce:
      std::snprintf(out, size, "%s", rule.key);
      break;
    case KeyScope::kPerTemplate:
      std::snprintf(out, size, rule.key, docTemplate);
      break;
    case KeyScope::kPerRow:
      std::snprintf(out, size, rule.key, docTemplate, row);
      break;
  }
}

// What a part adds to IniAccess's variadic arguments: to read, an int16 address for a number,
// the greatest length and the buffer for a text; to write, the number or the text.
std::tuple<std::int16_t*> NumberArguments(const PartTarget& t) { return {t.number}; }
std::tuple<int, char*> TextArguments(const PartTarget& t) { return {t.width, t.text}; }
std::tuple<int> NumberArguments(const PartValue& v) { return {v.number}; }
std::tuple<const char*> TextArguments(const PartValue& v) { return {v.text}; }

template <typename Part>
struct Access {
  const SettingRule& rule;
  const SettingPlace& place;
  int mode;
  const char* format;
  const Part* parts;
};

// Calls IniAccess with the arguments of every part, in the order of the format, appended part
// by part; a rule has at most kMaxParts parts, where the recursion ends.
template <int kPart, typename Part, typename... Args>
std::int16_t AccessParts(const Access<Part>& a, Args... args) {
  if (kPart == a.rule.partCount)
    return IniAccess(kSettingsFile, a.mode, a.place.section, a.place.key, a.format, args...);
  if constexpr (kPart < kMaxParts) {
    auto next = [&](auto... added) { return AccessParts<kPart + 1>(a, args..., added...); };
    if (a.rule.parts[kPart].type == PartType::kNumber)
      return std::apply(next, NumberArguments(a.parts[kPart]));
    return std::apply(next, TextArguments(a.parts[kPart]));
  }
  return kSettingMisfit;
}

}  // namespace

SettingPlace OptionsPlace(const SettingRule& rule) {
  SettingPlace place;
  std::snprintf(place.section, sizeof place.section, "%s", kOptionsSection);
  FormatKey(place.key, sizeof place.key, rule, 0, 0);
  return place;
}

SettingPlace SchemaPlace(const SettingRule& rule, int schemaIndex, int docTemplate, int row) {
  SettingPlace place;
  std::snprintf(place.section, sizeof place.section, "%s%d", kSchemaSectionPrefix, schemaIndex + 1);
  FormatKey(place.key, sizeof place.key, rule, docTemplate, row);
  return place;
}

std::int16_t ReadSetting(const SettingRule& rule, const SettingPlace& place,
                         const PartTarget* targets, std::size_t count) {
  if (count != static_cast<std::size_t>(rule.partCount)) return kSettingMisfit;
  for (std::size_t i = 0; i < count; ++i) {
    const PartTarget& t = targets[i];
    const bool number = rule.parts[i].type == PartType::kNumber;
    if (number ? t.number == nullptr : t.text == nullptr || t.width <= 0) return kSettingMisfit;
  }
  return AccessParts<0>(Access<PartTarget>{rule, place, kIniRead, rule.readFormat, targets});
}

std::int16_t WriteSetting(const SettingRule& rule, const SettingPlace& place,
                          const PartValue* values, std::size_t count) {
  if (count != static_cast<std::size_t>(rule.partCount)) return kSettingMisfit;
  for (std::size_t i = 0; i < count; ++i)
    if (rule.parts[i].type != PartType::kNumber && values[i].text == nullptr) return kSettingMisfit;
  return AccessParts<0>(Access<PartValue>{rule, place, kIniWrite, rule.writeFormat, values});
}

}  // namespace plugin
