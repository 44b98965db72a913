// The module's number writers against the printf conversions they stand in for: the same bytes
// for every value the export writes (stored amounts and rates divided by 10,000, quantities by
// 1,000), the awkward doubles (halfway cases, negative zero, the largest, not a number) and the
// cut of a short buffer.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "format/numbers.h"

namespace {

// The precision comes before the value because the format takes it through "*". Each format must
// therefore hold exactly one starred conversion of a double.
std::string Printf(const char* format, double value, int precision) {
  char out[512];
  std::snprintf(out, sizeof out, format, precision, value);
  return out;
}

// A size smaller than the 512-byte buffer lets a test see how FormatFixed cuts its text.
std::string Fixed(double value, int precision, std::size_t size = 512) {
  char out[512];
  return plugin::FormatFixed(out, size, value, precision);
}

// The list covers decimal halfway values that are not exact in binary, signed zeros, subnormals,
// the extremes, infinities and NaN of both signs, each at every precision the writers use.
TEST(NumbersTest, FixedGivesPrintfsDigits) {
  const double awkward[] = {0.0,          -0.0,     0.5,       1.5,          2.5,
                            0.125,        0.375,    2.675,     1.005,        -1.005,
                            0.045,        1e-5,     -1e-7,     123456.7891,  99999999.99995,
                            1e15,         1e22,     DBL_MAX,   -DBL_MAX,     DBL_MIN,
                            DBL_TRUE_MIN, HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
  for (int precision : {0, 2, 3, 4, 12}) {
    for (double v : awkward) {
      // Seventeen significant digits identify any double exactly, so a failure names the value
      // that caused it.
      SCOPED_TRACE(Printf("%.*g", v, 17));
      EXPECT_EQ(Fixed(v, precision), Printf("%.*f", v, precision)) << precision;
    }
  }
  // What the writers divide: stored integers of ten-thousandths and thousandths.
  std::mt19937_64 random(20240305);
  // Integers up to 2^53 in size are exact as doubles, so the cast below loses nothing. Odd i draw
  // from this wide range, even i from ±10,000,000, which is ±1000 after dividing by 10,000.
  std::uniform_int_distribution<long long> stored(-(1LL << 53), 1LL << 53);
  std::uniform_int_distribution<long long> small(-10000000, 10000000);
  for (int i = 0; i < 20000; ++i) {
    const double amount = static_cast<double>(i % 2 ? stored(random) : small(random));
    for (double scaled : {amount / 10000.0, amount / 1000.0}) {
      for (int precision : {2, 3, 4, 12}) {
        // ASSERT stops at the first mismatch instead of reporting up to 160,000 failures.
        ASSERT_EQ(Fixed(scaled, precision), Printf("%.*f", scaled, precision))
            << Printf("%.*g", scaled, 17) << " at " << precision;
      }
    }
  }
}

TEST(NumbersTest, IsoDateGivesPrintfsDigits) {
  struct Case {
    int year, month, day;
  };
  // The cases cover zero padding, values wider than their padding, negative parts, and the int
  // extremes.
  const Case cases[] = {{2024, 3, 7},           {0, 0, 0},        {5, 1, 31},
                        {99999, 12, 1},         {999999, 99, 99}, {-5, -1, 3},
                        {INT_MIN, INT_MAX, -10}};
  for (const Case& c : cases) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", c.year, c.month, c.day);
    char out[64];
    EXPECT_STREQ(plugin::FormatIsoDate(out, sizeof out, c.year, c.month, c.day), expected);
  }
}

TEST(NumbersTest, AShortBufferIsCutAsSnprintfCutsIt) {
  for (std::size_t size :
       {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{10}, std::size_t{11}}) {
    SCOPED_TRACE(size);
    char expected[16], out[16];
    // Filling with 'x' makes any byte written at or past the given size visible at out[size].
    std::memset(out, 'x', sizeof out);
    // A size of 11 holds all ten characters of "2024-03-07" and the terminator; a size of 10 loses
    // the last digit, and a size of 1 leaves only the terminator.
    std::snprintf(expected, size, "%04d-%02d-%02d", 2024, 3, 7);
    EXPECT_STREQ(plugin::FormatIsoDate(out, size, 2024, 3, 7), expected);
    EXPECT_EQ(out[size], 'x');  // nothing beyond the buffer
    std::snprintf(expected, size, "%.2f", 1234.5);
    EXPECT_EQ(Fixed(1234.5, 2, size), expected);
  }
  char untouched = 'x';
  // With a size of 0 nothing may be written, not even a terminator.
  plugin::FormatFixed(&untouched, 0, 1.0, 2);
  plugin::FormatIsoDate(&untouched, 0, 2024, 3, 7);
  EXPECT_EQ(untouched, 'x');
}

// The pieced texts of the decree's accounts, the contractor numbers and the payment text.
TEST(NumbersTest, PiecedTextsAreSnprintfsTexts) {
  // Sizes 1, 3 and 8 cut "200-1-1000005" to 0, 2 and 7 characters; 64 holds it whole.
  for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{64}}) {
    SCOPED_TRACE(size);
    char expected[64], out[64];
    std::snprintf(expected, size, "%s%s", "200-1-", "1000005");
    EXPECT_STREQ(plugin::PiecedText(out, size).Add("200-1-").Add("1000005").text(), expected);
    // LONG_MIN has no positive counterpart, so it checks that the most negative value is written
    // correctly.
    for (long value : {0L, 7L, -42L, 1000005L, LONG_MAX, LONG_MIN}) {
      std::snprintf(expected, size, "%ld", value);
      EXPECT_STREQ(plugin::PiecedText(out, size).AddDecimal(value).text(), expected);
    }
    std::snprintf(expected, size, "%s %d dni", "przelew", 14);
    EXPECT_STREQ(
        plugin::PiecedText(out, size).Add("przelew").Add(" ").AddDecimal(14).Add(" dni").text(),
        expected);
  }
  char untouched = 'x';
  // Chained additions on a zero-size buffer must leave the byte untouched as well.
  plugin::PiecedText(&untouched, 0).Add("abc").AddDecimal(5);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
