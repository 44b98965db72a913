// Exact decimals of the imports: money, quantities and rates are stored as whole numbers of a
// scale (ten-thousandths, thousandths), so a decimal text is read digit by digit into that whole
// number, never through a double.
//
// One syntax for every import: an optional sign, digits, and a point followed by digits ("12",
// "-0.5", ".25", "+7.5"); at least one digit; no exponent, no blank, no point without digits
// after it. Digits beyond the scale are rounded half away from zero (Excess::kRound, the
// host-data document) or refused unless they are zeros (Excess::kRefuse, FA(3): an amount is
// never rounded on its way in). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace host::store {

enum class Excess { kRound, kRefuse };

// `text` as a whole number of 10^-scale units whose magnitude is at most `limit`. A refusal is
// kInvalid and says why in Polish, naming the text (and `what`, "kwota", before it where the
// text is a number): not a number, more decimals than `scale`, beyond `limit`.
Result<std::int64_t> ParseDecimal(std::string_view text, int scale, std::int64_t limit,
                                  Excess excess, std::string_view what = {});

// a × b / c rounded half away from zero (c != 0), in 64 bits on every platform. A result beyond
// 64 bits (amounts far past what the database takes) saturates instead of overflowing.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c);

// Ten-thousandths as "1234.56" (or with four decimals when the value has them), for messages.
std::string AmountText(std::int64_t units);

// A whole number of 10^-digits units as the exact decimal text ("-12.3400").
std::string ExactDecimalText(std::int64_t units, int digits);

}  // namespace host::store
