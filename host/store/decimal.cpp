// Exact decimals of the imports (see decimal.h).
#include "store/decimal.h"

#include <algorithm>
#include <cstdio>

namespace host::store {

namespace {

// Only ASCII '0' to '9' count, so digits of other scripts end the number and make the text a
// syntax error.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads the sign, then the whole digits, then the fraction digits, all through `add` into one
// magnitude, and fills the missing fraction places with zeros at the end: "1.5" at scale 3 becomes
// 1500.
Result<std::int64_t> ParseDecimal(std::string_view text, int scale, std::int64_t limit,
                                  Excess excess, std::string_view what) {
  const std::string named =
      what.empty() ? std::string(text) : std::string(what) + " " + std::string(text);
  auto syntax = [&] { return Status::Invalid("\"" + std::string(text) + "\" nie jest liczbą"); };
  auto range = [&] { return Status::Invalid(named + " przekracza zakres bazy"); };
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // Divides instead of multiplying, so the test cannot overflow itself: with limit 1000 and value
  // 100, a next digit 1 is refused because 100 > (1000 - 1) / 10 = 99.
  auto add = [&](int d) {
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
    return true;
  };
  int whole = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (!add(text[i++] - '0')) return range();
    ++whole;
  }
  int fraction = 0;
  bool point = false;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++fraction) {
      const int d = text[i] - '0';
      // With kRound only the first digit past the scale decides and later ones are skipped:
      // "0.12349" at scale 4 reads 1234, sees 9 and ends as 1235.
      if (fraction < scale) {
        if (!add(d)) return range();
      } else if (excess == Excess::kRefuse) {
        if (d != 0)
          return Status::Invalid(named + " ma więcej miejsc po przecinku, niż baza przechowuje (" +
                                 std::to_string(scale) + ")");
      } else if (fraction == scale) {
        roundUp = d >= 5;
      }
    }
  }
  // Refuses text left after the number, a lone sign, and a point with no digit after it ("5."),
  // while ".25" passes because its fraction digits count.
  if (i != text.size() || (whole == 0 && fraction == 0) || (point && fraction == 0))
    return syntax();
  for (int k = std::min(fraction, scale); k < scale; ++k)
    if (!add(0)) return range();
  // Rounding happens on the magnitude before the sign goes on, which makes it half away from zero;
  // the `>= limit` test keeps the incremented value within the limit.
  if (roundUp) {
    if (value >= limit) return range();
    ++value;
  }
  return negative ? -value : value;
}

// a = q·c + r with q and r of a's sign, so a·b/c = q·b + r·b/c.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c < 0) {
    a = -a;
    c = -c;
  }
  // Only q·b can overflow, so it is the product that saturates, toward the sign the true result
  // would have.
  std::int64_t q = a / c, r = a % c;
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(q, b, &whole)) return (q < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  std::int64_t part = r * b;  // |r| < c, and c and b are small factors
  std::int64_t pq = part / c, pr = part % c;
  // Rounds r·b/c half away from zero: part 7 and c 2 give pq 3 and pr 1, and 2·1 >= 2 makes pq 4.
  if (2 * (pr < 0 ? -pr : pr) >= c) pq += part < 0 ? -1 : 1;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(whole, pq, &sum)) return whole < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

// The magnitude is taken in unsigned arithmetic, so INT64_MIN negates without overflow.
std::string AmountText(std::int64_t units) {
  constexpr std::uint64_t kScale = 10000;
  std::string sign = units < 0 ? "-" : "";
  std::uint64_t m =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  char text[48];
  std::uint64_t whole = m / kScale;
  std::uint64_t frac = m % kScale;
  // Two decimals when the last two of the four are zeros: 123400 gives "12.34", while 123456 gives
  // "12.3456".
  if (frac % 100 == 0) {
    std::snprintf(text, sizeof text, "%s%llu.%02llu", sign.c_str(),
                  static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(frac / 100));
  } else {
    std::snprintf(text, sizeof text, "%s%llu.%04llu", sign.c_str(),
                  static_cast<unsigned long long>(whole), static_cast<unsigned long long>(frac));
  }
  return text;
}

std::string ExactDecimalText(std::int64_t units, int digits) {
  std::uint64_t scale = 1;
  for (int k = 0; k < digits; ++k) scale *= 10;
  std::string sign = units < 0 ? "-" : "";
  std::uint64_t m =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string frac = std::to_string(m % scale);
  // Pads the remainder to `digits` places: units -5 with digits 3 give "5", padded to "005", so
  // "-0.005".
  frac.insert(0, static_cast<std::size_t>(digits) - frac.size(), '0');
  return sign + std::to_string(m / scale) + "." + frac;
}

}  // namespace host::store
