// The host's calendar, the one home of date arithmetic: civil dates of the proleptic Gregorian
// calendar, leap years and month lengths, day numbers, the stored form of a date and the host's
// today.
//
// A stored date is the host's text of eight digits, YYYYMMDD (a HostDate without its
// terminator); a real date has a year of 1 to 9999 and a day that its month has. The host's
// today is options.today when it is set (the command line's --today, or a test's) and
// otherwise the system clock's date in local time, never UTC: a user east or west of Greenwich
// works in the calendar on the wall. Pure functions apart from Today; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class Host;

namespace calendar {

struct Date {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  bool operator==(const Date&) const = default;
};

inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;
inline constexpr std::size_t kStoredDigits = 8;

bool IsLeapYear(int year);
// Days of the month (1..12) of the year; 0 for a month out of range.
int DaysInMonth(int year, int month);
// True for a date of years 1 to 9999 whose month and day exist.
bool IsRealDate(const Date& date);
// The last day of the date's month.
Date MonthEnd(const Date& date);

// Days since 1970-01-01 of a civil date (month and day in range), and back.
std::int64_t DaysFromCivil(const Date& date);
Date CivilFromDays(std::int64_t days);

// The stored form. ParseStored reads exactly the first eight characters of text and wants a
// real date in them (what follows is not looked at); false leaves *out alone.
bool ParseStored(std::string_view text, Date* out);
// Reads a NUL-terminated stored date (a HostDate); null or a text of another length fails.
bool ParseStoredText(const char* text, Date* out);
// The eight digits of a date of years 1 to 9999 ("" for any other year).
std::string StoredText(const Date& date);

// The local date of the system clock.
Date SystemToday();
// The host's today: its options.today when that is a real stored date, else SystemToday().
// A null host has the system's today.
Date Today(const Host* host);

}  // namespace calendar
}  // namespace host
