/*
 * Implements the calendar: Gregorian leap years and month lengths, the range check for real dates,
 * conversion between dates and day numbers from 1970-01-01 through 400-year eras, the eight-digit
 * stored form, and the host's today, which prefers a valid options.today over the local clock.
 */
#include "core/calendar.h"

#include <cstdio>
#include <ctime>

#include "core/host.h"

namespace host::calendar {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range has 0 days, which also makes IsRealDate false.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsRealDate(const Date& date) {
  return date.year >= kFirstYear && date.year <= kLastYear && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

Date MonthEnd(const Date& date) {
  return Date{date.year, date.month, DaysInMonth(date.year, date.month)};
}

// The two conversions count in eras of 400 years (146097 days), in which the calendar repeats;
// a year is taken to start in March so that the leap day ends it.
std::int64_t DaysFromCivil(const Date& date) {
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const auto m = static_cast<unsigned>(date.month);
  const auto d = static_cast<unsigned>(date.day);
  // Rounds the era down for negative years: y = -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0, and 1 January (month index 10) gives (1530 + 2)
  // / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Date CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March: 0 to 9 are March to December, and 10 and 11 are January and February,
  // which move the year on by one below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

bool ParseStored(std::string_view text, Date* out) {
  // Shorter text fails; of longer text only the first eight characters count, so "20240229x" gives
  // 29 February 2024.
  if (text.size() < kStoredDigits) return false;
  int value[kStoredDigits];
  for (std::size_t i = 0; i < kStoredDigits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value[i] = text[i] - '0';
  }
  const Date date{value[0] * 1000 + value[1] * 100 + value[2] * 10 + value[3],
                  value[4] * 10 + value[5], value[6] * 10 + value[7]};
  if (!IsRealDate(date)) return false;
  *out = date;
  return true;
}

bool ParseStoredText(const char* text, Date* out) {
  if (text == nullptr) return false;
  const std::string_view view(text);
  return view.size() == kStoredDigits && ParseStored(view, out);
}

std::string StoredText(const Date& date) {
  if (date.year < kFirstYear || date.year > kLastYear) return std::string();
  char text[32];
  // The year is range-checked above; % 100 keeps month and day to two digits each.
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month % 100, date.day % 100);
  return text;
}

Date SystemToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Without a local date, the day comes from the clock's seconds divided by 86400, a UTC day.
  if (localtime_r(&now, &local) == nullptr) return CivilFromDays(now / 86400);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Date Today(const Host* host) {
  Date fixed;
  // options.today must be exactly eight characters, stricter than ParseStored alone; anything else
  // falls back to the clock.
  if (host != nullptr && host->options.today.size() == kStoredDigits &&
      ParseStored(host->options.today, &fixed))
    return fixed;
  return SystemToday();
}

}  // namespace host::calendar
