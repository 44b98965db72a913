// The exact decimals of the imports: one syntax, digits beyond the scale rounded or refused,
// limits, and the integer arithmetic the KSeF import derives amounts with.
#include "store/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using host::store::Excess;

// The value is the text scaled by 10^scale: "12" at scale 4 is 120000, ".25" is 2500. kRound looks
// only at the first digit past the scale, so "1.00005" gives 10000 + 1 = 10001 and "0.00004999"
// gives 0. kRefuse turns away any nonzero digit past the scale. The limit is checked after
// rounding, so "99999.5" at scale 0 rounds to 100000 and is refused.
TEST(DecimalTest, TextsAreReadDigitByDigitUnderOneSyntax) {
  // 2^53 serves as a limit that no case here reaches.
  constexpr std::int64_t kBig = std::int64_t{1} << 53;
  struct Case {
    const char* text;
    int scale;
    std::int64_t limit;
    Excess excess;
    std::int64_t value;   // when taken
    const char* refusal;  // part of the message; null: taken
  };
  const Case cases[] = {
      {"12", 4, kBig, Excess::kRefuse, 120000, nullptr},
      {"-0.5", 4, kBig, Excess::kRefuse, -5000, nullptr},
      {".25", 4, kBig, Excess::kRefuse, 2500, nullptr},
      {"+7.5", 4, kBig, Excess::kRound, 75000, nullptr},
      {"1.00000", 4, kBig, Excess::kRefuse, 10000, nullptr},  // zeros past the scale say nothing
      {"1.00005", 4, kBig, Excess::kRound, 10001, nullptr},   // half away from zero
      {"-1.00005", 4, kBig, Excess::kRound, -10001, nullptr},
      {"0.00004999", 4, kBig, Excess::kRound, 0, nullptr},  // only the first digit past counts
      {"1.0005", 3, INT32_MAX, Excess::kRound, 1001, nullptr},
      {"1.00005", 4, kBig, Excess::kRefuse, 0, "kwota 1.00005 ma więcej miejsc po przecinku"},
      {"99999", 0, 99999, Excess::kRefuse, 99999, nullptr},
      {"100000", 0, 99999, Excess::kRefuse, 0, "kwota 100000 przekracza zakres bazy"},
      {"99999.5", 0, 99999, Excess::kRound, 0, "przekracza zakres bazy"},  // rounded past it
      {"-99999", 0, 99999, Excess::kRefuse, -99999, nullptr},
      {"5.", 4, kBig, Excess::kRound, 0, "\"5.\" nie jest liczbą"},
      {".", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {"", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {"-", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {"1e3", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {" 1", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {"1,5", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
      {"--1", 4, kBig, Excess::kRound, 0, "nie jest liczbą"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " scale " + std::to_string(c.scale));
    host::Result<std::int64_t> r =
        host::store::ParseDecimal(c.text, c.scale, c.limit, c.excess, "kwota");
    // A null refusal means the text must be taken with exactly this value.
    if (!c.refusal) {
      ASSERT_TRUE(r.ok()) << r.failure().message();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.ok()) << *r;
      EXPECT_EQ(r.failure().code(), host::StatusCode::kInvalid);
      EXPECT_NE(r.failure().message().find(c.refusal), std::string::npos) << r.failure().message();
    }
  }
}

TEST(DecimalTest, ProductsAndQuotientsRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    std::int64_t a, b, c, result;
  };
  const Case cases[] = {
      {5, 1, 10, 1},
      {-5, 1, 10, -1},
      {4, 1, 10, 0},
      {-4, 1, 10, 0},
      {100, 23, 100, 23},
      {123, 23, 123, 23},
      {7, 3, -2, -11},
      {INT64_MAX, 100, 1, INT64_MAX},
      {INT64_MIN / 2, 4, 1, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b) + " / " + std::to_string(c.c));
    EXPECT_EQ(host::store::MulDivRound(c.a, c.b, c.c), c.result);
  }
}

}  // namespace
