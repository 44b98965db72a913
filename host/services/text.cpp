// Texts, numbers and dates of the host functions.
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "core/calendar.h"
#include "core/encoding.h"
#include "core/host.h"

namespace {

// --- Texts --------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Upper case of every Mazovia byte: ASCII letters and the letters whose capital Mazovia holds
// (the Polish ones among them).
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<unsigned char>(b - 'a' + 'A');
  for (const auto& pair : host::kCasePairs) {
    int lower = codepage::UnicodeToMazovia(pair[0]);
    int upper = codepage::UnicodeToMazovia(pair[1]);
    if (lower >= 0 && upper >= 0) table[lower] = static_cast<unsigned char>(upper);
  }
  return table;
}
constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

// --- Dates --------------------------------------------------------------------------------

using host::calendar::Date;

// A HostDate's first eight characters as a real date.
bool ParseDate(const char* date, Date* out) {
  return date != nullptr &&
         host::calendar::ParseStored(std::string_view(date, ::strnlen(date, 8)), out);
}

// Writes the date of a day number; an empty date when the year leaves 1..9999.
void WriteDays(char* date, std::int64_t days) {
  const std::string text = host::calendar::StoredText(host::calendar::CivilFromDays(days));
  std::memcpy(date, text.c_str(), text.size() + 1);
}

void WriteToday(char* date) {
  const std::string text = host::calendar::StoredText(host::calendar::Today(host::Current()));
  std::memcpy(date, text.c_str(), text.size() + 1);
}

double RoundToStep(double value, int step) {
  if (!std::isfinite(value)) return value;
  if (step <= 0) step = 1;
  return std::round(value / step) * step;  // std::round: halves away from zero
}

}  // namespace

extern "C" char* HostStrCopyN(char* out, const char* text, int n) {
  // At most n characters and always a terminator: the target holds n + 1 bytes.
  if (!out) return out;
  std::size_t limit = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::size_t length = text ? ::strnlen(text, limit) : 0;
  if (length) std::memmove(out, text, length);
  out[length] = '\0';
  return out;
}

extern "C" char* HostStrAppendN(char* text, int size, const char* suffix, int) {
  // The whole text, terminator included, stays within `size` bytes.
  if (!text || size <= 0) return text;
  std::size_t room = static_cast<std::size_t>(size);
  std::size_t length = ::strnlen(text, room);
  if (length == room) {
    text[room - 1] = '\0';  // an unterminated buffer is cut rather than overrun
    return text;
  }
  if (!suffix) return text;
  std::size_t add = ::strnlen(suffix, room - 1 - length);
  std::memmove(text + length, suffix, add);
  text[length + add] = '\0';
  return text;
}

extern "C" int HostStrCompareN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  int r = std::strncmp(a, b, static_cast<std::size_t>(n));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

extern "C" char* HostTrimText(char* text) {
  if (!text) return text;
  std::size_t length = std::strlen(text);
  std::size_t start = 0;
  while (start < length && IsBlank(text[start])) ++start;
  while (length > start && IsBlank(text[length - 1])) --length;
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return text;
}

extern "C" char* HostNormalizeText(char* text) { return HostTrimText(text); }

extern "C" char* HostUpperText(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = static_cast<char>(kUpper[static_cast<unsigned char>(*p)]);
  return text;
}

extern "C" char* HostRemoveDashes(char* text) {
  if (!text) return text;
  char* to = text;
  for (const char* from = text; *from; ++from)
    if (*from != '-') *to++ = *from;
  *to = '\0';
  return text;
}

extern "C" int HostConvertText(char* out, int outSize, const char* text, int length,
                               int fromCodePage, int toCodePage) {
  // outSize counts bytes, the terminator included. The result is the number of bytes
  // written before the terminator, or -1 (with an empty text where there is room) when the
  // code pages are unknown, a character has no place in the target or the text does not fit:
  // a converted text is never cut.
  if (!out || outSize <= 0) return -1;
  out[0] = '\0';
  if (!text) return -1;
  std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  std::string converted;
  if (!host::ConvertCodePage(std::string_view(text, n), fromCodePage, toCodePage, converted))
    return -1;
  if (converted.size() + 1 > static_cast<std::size_t>(outSize)) return -1;
  std::memcpy(out, converted.data(), converted.size());
  out[converted.size()] = '\0';
  return static_cast<int>(converted.size());
}

extern "C" double HostRound(double value, int step) { return RoundToStep(value, step); }

extern "C" std::int32_t HostRoundToLong(double value, int step) {
  double r = RoundToStep(value, step);
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// --- Dates --------------------------------------------------------------------------------

extern "C" char* HostGetToday(char* date) {
  if (date) WriteToday(date);
  return date;
}

extern "C" char* HostFormatDate(char* out, const char* date) {
  // `out` holds at least 11 bytes. An empty or unreadable date gives ten blanks.
  if (!out) return out;
  Date d;
  if (ParseDate(date, &d) && d.year >= 0) {
    // DD.MM.YYYY digit by digit: the export asks for several dates per document.
    auto digits = [](char* at, int value, int count) {
      for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    };
    digits(out, d.day % 100, 2);
    out[2] = '.';
    digits(out + 3, d.month % 100, 2);
    out[5] = '.';
    digits(out + 6, d.year % 10000, 4);
    out[10] = '\0';
  } else {
    std::memcpy(out, "          ", 11);
  }
  return out;
}

extern "C" void HostDateCompose(char* date, int year, int month, int day, int) {
  // Values out of range are carried over as a calendar does: month 13 is January of the next
  // year, day 0 the last day of the month before.
  if (!date) return;
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  std::int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
  m0 -= (y - year) * 12;
  if (y < 1 || y > 9999) {
    date[0] = '\0';
    return;
  }
  const Date first{static_cast<int>(y), static_cast<int>(m0 + 1), 1};
  WriteDays(date, host::calendar::DaysFromCivil(first) + (static_cast<std::int64_t>(day) - 1));
}

extern "C" void HostDateAddDays(char* date, int days) {
  // An empty or unreadable date stays as it is.
  Date d;
  if (!ParseDate(date, &d)) return;
  WriteDays(date, host::calendar::DaysFromCivil(d) + days);
}

extern "C" int HostDateCompare(const char* a, const char* b) {
  // Text order of the eight digits; an empty (or null) date sorts first.
  const char* x = a ? a : "";
  const char* y = b ? b : "";
  int r = std::strncmp(x, y, 8);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

extern "C" void HostDeriveDate(const char* to, char* from, int) {
  // The first day of the month before the month of `to`; today's month when `to` is empty.
  if (!from) return;
  Date d;
  if (!ParseDate(to, &d)) d = host::calendar::Today(host::Current());
  HostDateCompose(from, d.year, d.month - 1, 1, 0);
}

extern "C" std::int32_t HostParseBuildDate(const char* text) {
  // "Mmm dd yyyy" as the compiler writes its build date; 0 for any other text.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!text || ::strnlen(text, 12) != 11 || text[3] != ' ' || text[6] != ' ') return 0;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(text, kMonths[i], 3) == 0) month = i + 1;
  if (month == 0) return 0;
  auto digit = [&](int i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; };
  int d1 = text[4] == ' ' ? 0 : digit(4);
  int d2 = digit(5);
  int y[4] = {digit(7), digit(8), digit(9), digit(10)};
  if (d1 < 0 || d2 < 0 || y[0] < 0 || y[1] < 0 || y[2] < 0 || y[3] < 0) return 0;
  int day = d1 * 10 + d2;
  int year = y[0] * 1000 + y[1] * 100 + y[2] * 10 + y[3];
  if (day < 1 || day > 31) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(year) << 16 |
                                   static_cast<std::uint32_t>(month) << 8 |
                                   static_cast<std::uint32_t>(day));
}
