// Texts, numbers and dates of the host functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "test_host.h"

namespace {

using testing_support::TestHost;

// HostStrCopyN copies at most n characters and then a terminator, and returns the target; an n of
// zero or below gives an empty text. The bytes past the terminator must keep the '#' fill: for
// abcdefghij with n 8, nine bytes are written and out[9] onward stay untouched.
TEST(HostText, CopyNeverWritesPastNPlusOne) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"Netto", 40, "Netto"}, {"abcdefghij", 8, "abcdefgh"}, {"abc", 0, ""}, {"abc", -5, ""},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(HostStrCopyN(out, c.text, c.n), out);
    EXPECT_STREQ(out, c.expected);
    std::size_t used = std::strlen(c.expected) + 1;
    for (std::size_t i = used; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << "byte " << i;
  }
}

// HostStrAppendN takes size as the whole buffer, terminator included, and cuts the suffix to fit.
// Netto has 5 characters, so size 10 leaves room for 4 more and " - n" is kept. A buffer that
// already holds size-1 characters gains nothing. Bytes from size on must keep their fill.
TEST(HostText, AppendStaysWithinItsBuffer) {
  struct Case {
    const char* start;
    int size;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"Netto", 41, " - cat8%", "Netto - cat8%"},
      {"Netto", 10, " - najem23%", "Netto - n"},  // 9 characters and the terminator
      {"Netto", 6, "X", "Netto"},                 // already full
      {"", 4, "abcdef", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.start);
    HostStrAppendN(buffer, c.size, c.suffix, 0);
    EXPECT_STREQ(buffer, c.expected);
    for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << "byte " << i;
  }
  // A buffer that holds no terminator within its size is cut, not overrun.
  char unterminated[8];
  std::memset(unterminated, 'x', sizeof unterminated);
  // Eight x bytes with no terminator: the result is cut to 7 characters, with the terminator at
  // index 7, inside the 8 bytes.
  HostStrAppendN(unterminated, 8, "yy", 0);
  EXPECT_EQ(std::strlen(unterminated), 7u);
}

TEST(HostText, CompareAsStrncmp) {
  // The count limits the comparison as in strncmp: 0x7FFFFFFF runs to the end of the shorter text,
  // while 5 stops before the extra " - x".
  EXPECT_EQ(HostStrCompareN("Netto", "Netto", 0x7FFFFFFF), 0);
  EXPECT_LT(HostStrCompareN("Netto", "Netto - x", 0x7FFFFFFF), 0);
  EXPECT_EQ(HostStrCompareN("Netto", "Netto - x", 5), 0);
  EXPECT_GT(HostStrCompareN("b", "a", 1), 0);
  EXPECT_NE(HostStrCompareN("netto", "Netto", 10), 0);  // case matters
}

// Each function changes the buffer in place and returns it. Trimming removes leading and trailing
// blanks and tabs but keeps inner ones. Upper-casing covers the Polish and other accented letters
// and leaves digits and punctuation alone. Dash removal drops every '-'.
TEST(HostText, TrimUpperAndDashes) {
  struct Case {
    char* (*fn)(char*);
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {HostTrimText, "  Warszawa \t", "Warszawa"},
      {HostTrimText, "\t \t", ""},
      {HostTrimText, "a b", "a b"},
      {HostNormalizeText, "   Firma Sp. z o.o.  ", "Firma Sp. z o.o."},
      {HostUpperText, "ul. Długa"_mz, "UL. DŁUGA"_mz},
      {HostUpperText, "ąćęłńóśźż"_mz, "ĄĆĘŁŃÓŚŹŻ"_mz},
      {HostUpperText, "äöüç 1-2"_mz, "ÄÖÜÇ 1-2"_mz},
      {HostRemoveDashes, "12-345-678-9", "123456789"},
      {HostRemoveDashes, "---", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buffer[64];
    std::strcpy(buffer, c.in);
    EXPECT_EQ(c.fn(buffer), buffer);
    EXPECT_STREQ(buffer, c.out);
  }
}

// The arguments are target, target size, source, source length (-1 runs to the terminator), source
// code page and target code page. The result is the count of bytes written without the terminator:
// Łódź is 7 bytes in UTF-8, because Ł, ó and ź take two bytes each.
TEST(HostText, ConvertTextBetweenCodePages) {
  char out[32];
  // Mazovia to UTF-8; outSize counts bytes with the terminator.
  EXPECT_EQ(HostConvertText(out, sizeof out, "Łódź"_mz, -1, 1, 5), 7);
  EXPECT_STREQ(out, "Łódź");
  // A source length of 2 takes the first two Mazovia bytes, which become 4 UTF-8 bytes.
  EXPECT_EQ(HostConvertText(out, sizeof out, "Łódź"_mz, 2, 1, 5), 4);  // only "Łó"
  EXPECT_STREQ(out, "Łó");
  // From UTF-8 to code page 3 each of the four letters becomes a single byte.
  EXPECT_EQ(HostConvertText(out, sizeof out, "Łódź", -1, 5, 3), 4);
  EXPECT_STREQ(out, "\xA3\xF3\x64\x9F");
  // Too small: nothing cut, an empty text and -1.
  EXPECT_EQ(HostConvertText(out, 7, "Łódź"_mz, -1, 1, 5), -1);
  EXPECT_STREQ(out, "");
  // Eight bytes are the least that fits: 7 bytes and the terminator.
  EXPECT_EQ(HostConvertText(out, 8, "Łódź"_mz, -1, 1, 5), 7);
  // A character the target cannot hold, an unknown code page.
  EXPECT_EQ(HostConvertText(out, sizeof out, "\xB3", -1, 1, 3), -1);  // box drawing
  EXPECT_EQ(HostConvertText(out, sizeof out, "abc", -1, 1, 7), -1);
}

// HostRound divides by the step, rounds to a whole number with halves away from zero, and
// multiplies back. 166.5/100 is 1.665, giving 200; -150/100 is -1.5, giving -200; 1234567/10000 is
// 123.4567, giving 1230000. A step of 0 leaves the value unchanged.
TEST(HostNumbers, RoundToNearestMultipleHalvesAwayFromZero) {
  struct Case {
    double value;
    int step;
    double expected;
  };
  const Case cases[] = {
      {166.5, 100, 200.0},   {150.0, 100, 200.0},
      {149.9, 100, 100.0},   {-150.0, 100, -200.0},
      {-149.0, 100, -100.0}, {2.5, 1, 3.0},
      {-2.5, 1, -3.0},       {0.4, 1, 0.0},
      {12345.0, 0, 12345.0}, {1234567.0, 10000, 1230000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " step " + std::to_string(c.step));
    EXPECT_DOUBLE_EQ(HostRound(c.value, c.step), c.expected);
    EXPECT_EQ(HostRoundToLong(c.value, c.step), static_cast<std::int32_t>(c.expected));
  }
  // HostRoundToLong clamps results outside the 32-bit range to its ends and turns NaN into 0.
  EXPECT_EQ(HostRoundToLong(1e12, 1), INT32_MAX);
  EXPECT_EQ(HostRoundToLong(-1e12, 1), INT32_MIN);
  EXPECT_EQ(HostRoundToLong(std::nan(""), 1), 0);
}

// The date option of the test host fixes today as an eight-digit YYYYMMDD text.
TEST(HostDates, TodayComesFromTheHostOptions) {
  TestHost t("20240215");
  char date[9] = "";
  EXPECT_STREQ(HostGetToday(date), "20240215");
}

// With an empty option the date comes from the clock, so only its shape can be checked, and that
// it formats as a valid date rather than as blanks.
TEST(HostDates, TodayWithoutOptionIsTheClock) {
  TestHost t("");
  char date[9] = "";
  HostGetToday(date);
  ASSERT_EQ(std::strlen(date), 8u);
  EXPECT_EQ(date[0], '2');  // a year of this millennium
  char formatted[11];
  EXPECT_STRNE(HostFormatDate(formatted, date), "          ");
}

// HostFormatDate turns YYYYMMDD into DD.MM.YYYY, or into ten blanks for any text that is not a
// real eight-digit date, such as 30 February. Years 5 and 9999 are both accepted. Exactly 11 bytes
// are written, so out[11] keeps its fill.
TEST(HostDates, FormatDate) {
  struct Case {
    const char* date;
    const char* expected;
  };
  const Case cases[] = {
      {"20240307", "07.03.2024"}, {"", "          "},         {"2024030", "          "},
      {"20240230", "          "}, {"20240229", "29.02.2024"}, {"abcdefgh", "          "},
      {"00050101", "01.01.0005"}, {"99991231", "31.12.9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_STREQ(HostFormatDate(out, c.date), c.expected);
    EXPECT_EQ(out[11], '#');
  }
  char out[11];
  // A null date also gives the ten blanks.
  EXPECT_STREQ(HostFormatDate(out, nullptr), "          ");
}

// HostDateCompose lets month and day overflow into the neighbouring months. Month 13 is January of
// the next year, month 0 is December of the year before, and day 0 is the last day of the month
// before (29 February in 2024). 29 February 2023 becomes 1 March, and a year beyond four digits
// gives an empty text.
TEST(HostDates, ComposeAddAndDerive) {
  TestHost t("20240215");
  struct Compose {
    int y, m, d;
    const char* expected;
  };
  const Compose composes[] = {
      {2024, 3, 1, "20240301"}, {2024, 13, 1, "20250101"}, {2024, 0, 1, "20231201"},
      {2024, 3, 0, "20240229"}, {2023, 2, 29, "20230301"}, {10000, 1, 1, ""},
  };
  for (const Compose& c : composes) {
    SCOPED_TRACE(c.expected);
    char date[9] = "xxxxxxxx";
    HostDateCompose(date, c.y, c.m, c.d, 0);
    EXPECT_STREQ(date, c.expected);
  }

  struct Add {
    const char* date;
    int days;
    const char* expected;
  };
  const Add adds[] = {
      {"20240301", -1, "20240229"},
      {"20230301", -1, "20230228"},
      {"20241231", 1, "20250101"},
      {"20240115", 365, "20250114"},
      {"", 5, ""},
  };
  // HostDateAddDays crosses month and year ends. 2024 has 366 days, so 365 days after 15 January
  // 2024 is 14 January 2025. An empty date stays empty.
  for (const Add& a : adds) {
    SCOPED_TRACE(a.date);
    char date[9];
    std::strcpy(date, a.date);
    HostDateAddDays(date, a.days);
    EXPECT_STREQ(date, a.expected);
  }

  struct Derive {
    const char* to;
    const char* expected;
  };
  const Derive derives[] = {
      {"20240315", "20240201"}, {"20240131", "20231201"}, {"", "20240101"},  // today's month
  };
  // HostDeriveDate writes a start date for the given end date. With an empty end it works from
  // today, 20240215, which gives 20240101.
  for (const Derive& d : derives) {
    SCOPED_TRACE(d.to);
    char from[9] = "";
    HostDeriveDate(d.to, from, 0);
    EXPECT_STREQ(from, d.expected);
  }
}

// HostDateCompare orders dates as text, and an empty date comes before any other; only the sign of
// the result is checked.
TEST(HostDates, CompareInTextOrderWithEmptyFirst) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"20240301", "20240301", 0}, {"20240301", "20240302", -1}, {"20250101", "20241231", 1},
      {"", "20240101", -1},        {"20240101", "", 1},          {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int r = HostDateCompare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

// HostParseBuildDate reads a three-letter English month, a day padded to two columns with a blank,
// and a four-digit year, and packs them as year << 16, month << 8 and day. Any other layout, an
// unknown month included, gives 0.
TEST(HostDates, ParseBuildDate) {
  struct Case {
    const char* text;
    int day, month, year;
  };
  const Case cases[] = {
      {"Mar  5 2024", 5, 3, 2024}, {"Dec 31 1999", 31, 12, 1999}, {"Jan 10 2026", 10, 1, 2026},
      {"Foo  5 2024", 0, 0, 0},    {"Mar 5 2024", 0, 0, 0},       {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t packed = HostParseBuildDate(c.text);
    EXPECT_EQ(packed & 0xFF, c.day);
    EXPECT_EQ((packed >> 8) & 0xFF, c.month);
    EXPECT_EQ(packed >> 16, c.year);
  }
}

}  // namespace
