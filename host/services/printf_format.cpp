#include "services/printf_format.h"

#include "platform/platform.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace host::services {

void AppendLines(TextBuffer& out, const char* bytes, std::size_t n, bool crlf) {
  if (!crlf) {
    out.Append(bytes, n);
    return;
  }
  const char* const end = bytes + n;
  while (bytes < end) {
    const char* lf = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
    if (lf == nullptr) {
      out.Append(bytes, static_cast<std::size_t>(end - bytes));
      return;
    }
    const std::size_t run = static_cast<std::size_t>(lf - bytes);
    char* at = out.Reserve(run + 2);
    CopyBytes(at, bytes, run);
    at[run] = '\r';
    at[run + 1] = '\n';
    out.Commit(run + 2);
    bytes = lf + 1;
  }
}

void TextBuffer::Grow(std::size_t n) {
  const std::size_t want = std::max({capacity_ * 2, size_ + n, std::size_t{256}});
  std::unique_ptr<char[]> bigger(new char[want]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = want;
}

namespace {

// Bounds beyond which a conversion is left to vsnprintf (which also knows the limit of int).
constexpr int kMaxWidth = 1 << 20;
constexpr int kMaxPrecision = 100;

enum class Length { kNone, kHH, kH, kL, kLL, kJ, kZ, kT };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
  Length length = Length::kNone;
};

void Pad(TextBuffer& out, char c, std::size_t n) {
  if (n == 0) return;
  std::memset(out.Reserve(n), c, n);
  out.Commit(n);
}

// The field of one conversion: sign (or prefix), then the body, padded to the width as printf
// pads (zeros after the sign where zeros are allowed); a text body has its line ends expanded
// with crlf. Returns the field's length as printf counts it.
std::size_t PutField(TextBuffer& out, const Spec& s, std::string_view sign, std::string_view body,
                     bool zerosAllowed, bool crlf = false) {
  const std::size_t length = sign.size() + body.size();
  const std::size_t pad =
      static_cast<std::size_t>(s.width) > length ? static_cast<std::size_t>(s.width) - length : 0;
  const bool zeros = s.zero && zerosAllowed && !s.left;
  if (!s.left && !zeros) Pad(out, ' ', pad);
  out.Append(sign.data(), sign.size());
  if (zeros) Pad(out, '0', pad);
  AppendLines(out, body.data(), body.size(), crlf);
  if (s.left) Pad(out, ' ', pad);
  return length + pad;
}

std::string_view SignOf(bool negative, const Spec& s) {
  if (negative) return "-";
  if (s.plus) return "+";
  if (s.space) return " ";
  return {};
}

// The decimal digits of `value` at `at` (room for 20); the end. A 32-bit machine divides a 64-bit
// value by calls of the compiler's library, two per pair of digits: a value that fits in 32 bits,
// as nearly every amount does, is divided in 32 bits.
char* PutDigits(char* at, std::uint64_t value) {
  if (value <= std::numeric_limits<std::uint32_t>::max())
    return std::to_chars(at, at + 20, static_cast<std::uint32_t>(value)).ptr;
  return std::to_chars(at, at + 20, value).ptr;
}

std::size_t PutInteger(TextBuffer& out, const Spec& s, bool negative, unsigned long long magnitude,
                       bool isSigned) {
  char body[kMaxPrecision + 32];
  char digits[32];
  std::size_t count = 0;
  if (!(s.precision == 0 && magnitude == 0)) {
    count = static_cast<std::size_t>(PutDigits(digits, magnitude) - digits);
  }
  const std::size_t zeros = s.precision > 0 && static_cast<std::size_t>(s.precision) > count
                                ? static_cast<std::size_t>(s.precision) - count
                                : 0;
  std::memset(body, '0', zeros);
  std::memcpy(body + zeros, digits, count);
  const std::string_view sign = isSigned ? SignOf(negative, s) : std::string_view{};
  // A precision asks for its digits; the 0 flag then pads with blanks.
  return PutField(out, s, sign, std::string_view(body, zeros + count), s.precision < 0);
}

// The digits of "%.<precision>f" for precisions up to 18 without the general conversion: the
// value's exact binary form M * 2^e is scaled by 10^precision in 128 bits and rounded
// as printf rounds (to nearest, a tie to even). Writes the digits without a sign at out (at
// least 48 bytes) and returns their count; 0 when the value lies beyond this way (|v| of 2^63
// and more, or more than 2^64 units of the last digit), which std::to_chars then takes.
constexpr int kFastPrecision = 18;

constexpr std::uint64_t Pow10(int n) { return n == 0 ? 1 : 10 * Pow10(n - 1); }

// "00" to "99": the digits of a fraction two at a time.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// Units of the last digit as "integer.fraction" with Precision digits after the point; one
// function per precision, so that every division is by a constant.
template <int Precision>
std::size_t PutUnits(std::uint64_t units, char* out) {
  constexpr std::uint64_t kUnit = Pow10(Precision);
  const std::uint64_t integer = units / kUnit;
  std::uint64_t fraction = units - integer * kUnit;
  char* p = PutDigits(out, integer);
  if constexpr (Precision > 0) {
    *p++ = '.';
    int i = Precision;
    for (; i >= 2; i -= 2) {
      std::memcpy(p + i - 2, &kDigitPairs[2 * (fraction % 100)], 2);
      fraction /= 100;
    }
    if (i == 1) p[0] = static_cast<char>('0' + fraction);
    p += Precision;
  }
  return static_cast<std::size_t>(p - out);
}

template <std::size_t... P>
constexpr std::array<std::size_t (*)(std::uint64_t, char*), sizeof...(P)> MakePutUnits(
    std::index_sequence<P...>) {
  return {&PutUnits<static_cast<int>(P)>...};
}
constexpr auto kPutUnits = MakePutUnits(std::make_index_sequence<kFastPrecision + 1>());

// 128 bits as two halves (not every target has a 128-bit integer).
struct Wide {
  std::uint64_t hi, lo;
};

Wide Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const std::uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
#endif
}

// x >> k for 0 < k < 128.
Wide ShiftRight(Wide x, int k) {
  if (k >= 64) return {0, x.hi >> (k - 64)};
  return {x.hi >> k, (x.lo >> k) | (x.hi << (64 - k))};
}

// Bit i of x (0 <= i < 128), and whether any of the bits below i is set.
bool Bit(Wide x, int i) { return ((i >= 64 ? x.hi >> (i - 64) : x.lo >> i) & 1) != 0; }
bool AnyBelow(Wide x, int i) {
  if (i <= 0) return false;
  if (i < 64) return (x.lo & ((std::uint64_t{1} << i) - 1)) != 0;
  if (x.lo != 0) return true;
  return i > 64 && (x.hi & ((std::uint64_t{1} << (i - 64)) - 1)) != 0;
}

std::size_t FastFixed(double v, int precision, char* out) {
  static constexpr std::uint64_t kPow10[kFastPrecision + 1] = {1ull,
                                                               10ull,
                                                               100ull,
                                                               1000ull,
                                                               10000ull,
                                                               100000ull,
                                                               1000000ull,
                                                               10000000ull,
                                                               100000000ull,
                                                               1000000000ull,
                                                               10000000000ull,
                                                               100000000000ull,
                                                               1000000000000ull,
                                                               10000000000000ull,
                                                               100000000000000ull,
                                                               1000000000000000ull,
                                                               10000000000000000ull,
                                                               100000000000000000ull,
                                                               1000000000000000000ull};
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // subnormal
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = field - 1075;
  }
  std::uint64_t units;  // |v| * 10^precision, rounded
  if (exponent >= 0) {
    if (exponent > 10) return 0;
    const Wide x = Multiply(mantissa << exponent, kPow10[precision]);
    if (x.hi != 0) return 0;
    units = x.lo;
  } else if (-exponent >= 128) {
    units = 0;  // below 2^-75 of a unit: less than half of the last digit
  } else {
    // x / 2^k, rounded: up when the first bit shifted out is set and either a later one is
    // set (more than a half) or the result is odd (a tie goes to even).
    const int k = -exponent;
    const Wide x = Multiply(mantissa, kPow10[precision]);
    Wide whole = ShiftRight(x, k);
    if (Bit(x, k - 1) && (AnyBelow(x, k - 1) || (whole.lo & 1) != 0) && ++whole.lo == 0) ++whole.hi;
    if (whole.hi != 0) return 0;
    units = whole.lo;
  }
  return kPutUnits[precision](units, out);
}

// Reads the signed argument of a length modifier.
long long SignedArgument(Length length, va_list& ap) {
  switch (length) {
    case Length::kHH:
      return static_cast<signed char>(va_arg(ap, int));
    case Length::kH:
      return static_cast<short>(va_arg(ap, int));
    case Length::kL:
      return va_arg(ap, long);
    case Length::kLL:
      return va_arg(ap, long long);
    case Length::kJ:
      return va_arg(ap, std::intmax_t);
    case Length::kZ:
      return va_arg(ap, ssize_t);
    case Length::kT:
      return va_arg(ap, std::ptrdiff_t);
    case Length::kNone:
      break;
  }
  return va_arg(ap, int);
}

unsigned long long UnsignedArgument(Length length, va_list& ap) {
  switch (length) {
    case Length::kHH:
      return static_cast<unsigned char>(va_arg(ap, unsigned));
    case Length::kH:
      return static_cast<unsigned short>(va_arg(ap, unsigned));
    case Length::kL:
      return va_arg(ap, unsigned long);
    case Length::kLL:
      return va_arg(ap, unsigned long long);
    case Length::kJ:
      return va_arg(ap, std::uintmax_t);
    case Length::kZ:
      return va_arg(ap, std::size_t);
    case Length::kT:
      return static_cast<std::make_unsigned_t<std::ptrdiff_t>>(va_arg(ap, std::ptrdiff_t));
    case Length::kNone:
      break;
  }
  return va_arg(ap, unsigned);
}

// One conversion of a format as written there; "*" stands for an argument.
// The common shapes of the templates' conversions, run without the general path: no width,
// no flag that changes the text, no "*".
enum class Shape : std::uint8_t { kGeneral, kText, kInt, kLong, kFixed };

struct Conversion {
  Spec spec;
  bool widthStar = false;
  bool precisionStar = false;
  char type = 0;  // d, i, u, s, c, f, F, or % for "%%"
  Shape shape = Shape::kGeneral;
};

// The shape of a parsed conversion ("0" without a width pads nothing).
Shape ShapeOf(const Conversion& c) {
  const Spec& s = c.spec;
  if (c.widthStar || c.precisionStar || s.width != 0 || s.left || s.plus || s.space)
    return Shape::kGeneral;
  switch (c.type) {
    case 's':
      return s.precision < 0 ? Shape::kText : Shape::kGeneral;
    case 'd':
    case 'i':
      if (s.precision >= 0) return Shape::kGeneral;
      return s.length == Length::kNone ? Shape::kInt
             : s.length == Length::kL  ? Shape::kLong
                                       : Shape::kGeneral;
    case 'f':
    case 'F':
      return s.precision <= kFastPrecision ? Shape::kFixed : Shape::kGeneral;
    default:
      return Shape::kGeneral;
  }
}

// Reads the conversion that starts after a "%" at p and moves p past it; false for one this
// file leaves to vsnprintf.
bool ParseConversion(const char*& p, Conversion& c) {
  if (*p == '%') {
    c.type = '%';
    ++p;
    return true;
  }
  Spec& s = c.spec;
  for (;; ++p) {
    if (*p == '-')
      s.left = true;
    else if (*p == '+')
      s.plus = true;
    else if (*p == ' ')
      s.space = true;
    else if (*p == '0')
      s.zero = true;
    else
      break;  // "#", "'" and "I" end up below as unknown
  }
  if (*p == '*') {
    ++p;
    if (*p >= '0' && *p <= '9') return false;  // "*m$"
    c.widthStar = true;
  } else {
    long width = 0;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p++ - '0');
      if (width > kMaxWidth) return false;
    }
    if (*p == '$') return false;  // positional arguments
    s.width = static_cast<int>(width);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      if (*p >= '0' && *p <= '9') return false;
      c.precisionStar = true;
    } else {
      long precision = 0;
      while (*p >= '0' && *p <= '9') {
        precision = precision * 10 + (*p++ - '0');
        if (precision > kMaxPrecision) return false;
      }
      s.precision = static_cast<int>(precision);
    }
  }
  switch (*p) {
    case 'h':
      s.length = p[1] == 'h' ? Length::kHH : Length::kH;
      p += p[1] == 'h' ? 2 : 1;
      break;
    case 'l':
      s.length = p[1] == 'l' ? Length::kLL : Length::kL;
      p += p[1] == 'l' ? 2 : 1;
      break;
    case 'j':
      s.length = Length::kJ;
      ++p;
      break;
    case 'z':
      s.length = Length::kZ;
      ++p;
      break;
    case 't':
      s.length = Length::kT;
      ++p;
      break;
    default:
      break;  // "L", "q", "Z": unknown below
  }
  c.type = *p;
  switch (c.type) {
    case 'd':
    case 'i':
      break;
    case 'u':
      // "+" and " " mean nothing to an unsigned conversion; C libraries disagree on that.
      if (s.plus || s.space) return false;
      break;
    case 's':
    case 'c':
      if (s.length != Length::kNone || s.zero) return false;
      break;
    case 'f':
    case 'F':
      if (s.length != Length::kNone && s.length != Length::kL) return false;
      break;
    default:
      return false;
  }
  ++p;
  return true;
}

bool PutFloat(TextBuffer& out, const Spec& s, double v, std::size_t& count);

// Formats one conversion with its arguments from ap, adding printf's count of it to count;
// false for an argument this file leaves to vsnprintf (then the whole format goes there).
bool RunConversion(TextBuffer& out, const Conversion& c, va_list& ap, bool crlf,
                   std::size_t& count) {
  if (c.type == '%') {
    out.Append("%", 1);
    ++count;
    return true;
  }
  Spec s = c.spec;
  if (c.widthStar) {
    int width = va_arg(ap, int);
    if (width < 0) {
      if (width == INT_MIN) return false;
      s.left = true;
      width = -width;
    }
    if (width > kMaxWidth) return false;
    s.width = width;
  }
  if (c.precisionStar) {
    const int precision = va_arg(ap, int);
    if (precision > kMaxPrecision) return false;
    s.precision = precision < 0 ? -1 : precision;
  }
  switch (c.type) {
    case 'd':
    case 'i': {
      const long long v = SignedArgument(s.length, ap);
      const unsigned long long magnitude =
          v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
      count += PutInteger(out, s, v < 0, magnitude, true);
      return true;
    }
    case 'u':
      count += PutInteger(out, s, false, UnsignedArgument(s.length, ap), false);
      return true;
    case 's': {
      const char* text = va_arg(ap, const char*);
      if (text == nullptr) return false;      // the C library's own words for it
      if (s.width == 0 && s.precision < 0) {  // the templates' plain "%s"
        const std::size_t n = std::strlen(text);
        AppendLines(out, text, n, crlf);
        count += n;
        return true;
      }
      const std::size_t n = s.precision >= 0
                                ? ::strnlen(text, static_cast<std::size_t>(s.precision))
                                : std::strlen(text);
      count += PutField(out, s, {}, std::string_view(text, n), false, crlf);
      return true;
    }
    case 'c': {
      const char ch = static_cast<char>(static_cast<unsigned char>(va_arg(ap, int)));
      count += PutField(out, s, {}, std::string_view(&ch, 1), false, crlf);
      return true;
    }
    default:
      break;
  }
  // f and F
  return PutFloat(out, s, va_arg(ap, double), count);
}

// A conversion of a common shape, as RunConversion would format it.
bool RunShaped(TextBuffer& out, const Conversion& c, va_list& ap, bool crlf, std::size_t& count) {
  switch (c.shape) {
    case Shape::kText: {
      const char* text = va_arg(ap, const char*);
      if (text == nullptr) return false;
      const std::size_t n = std::strlen(text);
      AppendLines(out, text, n, crlf);
      count += n;
      return true;
    }
    case Shape::kInt:
    case Shape::kLong: {
      const long value = c.shape == Shape::kInt ? va_arg(ap, int) : va_arg(ap, long);
      char* at = out.Reserve(24);
      const std::size_t n = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
      out.Commit(n);
      count += n;
      return true;
    }
    case Shape::kFixed: {
      const double v = va_arg(ap, double);
      if (!std::isfinite(v)) return false;
      char* at = out.Reserve(64);
      const bool negative = std::signbit(v);
      *at = '-';
      const int precision = c.spec.precision < 0 ? 6 : c.spec.precision;
      if (const std::size_t n = FastFixed(v, precision, at + (negative ? 1 : 0))) {
        out.Commit(n + (negative ? 1 : 0));
        count += n + (negative ? 1 : 0);
        return true;
      }
      return PutFloat(out, c.spec, v, count);
    }
    case Shape::kGeneral:
      break;
  }
  return RunConversion(out, c, ap, crlf, count);
}

// "%f" of a finite or other value as the conversion's flags, width and precision ask.
bool PutFloat(TextBuffer& out, const Spec& s, double v, std::size_t& count) {
  if (!std::isfinite(v)) return false;
  const int precision = s.precision < 0 ? 6 : s.precision;
  char digits[48];
  if (precision <= kFastPrecision) {
    if (const std::size_t n = FastFixed(v, precision, digits)) {
      count += PutField(out, s, SignOf(std::signbit(v), s), std::string_view(digits, n), true);
      return true;
    }
  }
  char text[320 + kMaxPrecision];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return false;
  const bool negative = text[0] == '-';
  const char* body = negative ? text + 1 : text;
  count += PutField(out, s, SignOf(negative, s),
                    std::string_view(body, static_cast<std::size_t>(r.ptr - body)), true);
  return true;
}

// The whole format through vsnprintf, appended to out.
int AppendWithLibrary(TextBuffer& out, const char* format, va_list args, bool crlf) {
  va_list again;
  va_copy(again, args);
  TextBuffer text;
  constexpr std::size_t kFirstTry = 1024;
  char* at = text.Reserve(kFirstTry);
  const int count = std::vsnprintf(at, kFirstTry, format, args);
  if (count >= 0 && static_cast<std::size_t>(count) >= kFirstTry) {
    at = text.Reserve(static_cast<std::size_t>(count) + 1);
    std::vsnprintf(at, static_cast<std::size_t>(count) + 1, format, again);
  }
  va_end(again);
  if (count > 0) AppendLines(out, at, static_cast<std::size_t>(count), crlf);
  return count;
}

}  // namespace

int AppendFormatted(TextBuffer& out, const char* format, va_list args, bool crlf) {
  const std::size_t start = out.size();
  va_list ap;
  va_copy(ap, args);
  const char* p = format;
  std::size_t count = 0;
  bool ours = true;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    const std::size_t literal = percent ? static_cast<std::size_t>(percent - p) : std::strlen(p);
    AppendLines(out, p, literal, crlf);
    count += literal;
    if (percent == nullptr) break;
    p = percent + 1;
    Conversion c;
    if (!ParseConversion(p, c) || !RunConversion(out, c, ap, crlf, count)) {
      ours = false;
      break;
    }
  }
  va_end(ap);
  if (ours && count <= static_cast<std::size_t>(INT_MAX)) return static_cast<int>(count);
  out.Truncate(start);
  return AppendWithLibrary(out, format, args, crlf);
}

// --- Formats taken apart once ---------------------------------------------------------------

// A format's literal texts (line ends expanded as the cache writes them) and its conversions,
// in order: the literal text up to literalEnd, then the conversion (none after the last).
struct FormatCache::Plan {
  struct Piece {
    std::size_t literalEnd;
    Conversion conversion;
  };
  std::string text;  // the format, to recognise it again
  // The format lies in a module's constants (a string literal of the caller), which cannot
  // change while no module was unloaded: it is recognised by its address alone.
  bool constant = false;
  unsigned unloads = 0;          // platform::ModuleUnloadCount() when constant was found
  std::string literals;          // every literal text of the format, one after the other
  std::size_t literalCount = 0;  // their bytes as printf counts them (before expansion)
  std::vector<Piece> pieces;
  bool library = false;  // a conversion that vsnprintf formats: the whole format goes there
};

namespace {

// strcmp(a, b) == 0, inline: it runs on every formatted write, and the Windows C runtime's
// strcmp is a call that costs more than the comparison of a short format.
bool SameText(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace

FormatCache::FormatCache(bool crlf) : crlf_(crlf) {}
FormatCache::~FormatCache() = default;

const FormatCache::Plan& FormatCache::PlanOf(const char* format) {
  auto found = plans_.find(format);
  if (found != plans_.end()) {
    const Plan& plan = *found->second;
    // Comparing the text on every write cost more than formatting most lines.
    if (plan.constant && plan.unloads == platform::ModuleUnloadCount()) return plan;
    if (SameText(plan.text.c_str(), format)) return plan;
  }
  // Formats seen once (texts of the caller's own making) are not kept for ever.
  constexpr std::size_t kMaxPlans = 256;
  if (found == plans_.end() && plans_.size() >= kMaxPlans) plans_.clear();
  auto plan = std::make_unique<Plan>();
  plan->text = format;
  plan->unloads = platform::ModuleUnloadCount();
  plan->constant = platform::IsModuleConstant(format, plan->text.size() + 1);
  TextBuffer literals;
  const char* p = format;
  while (true) {
    const char* percent = std::strchr(p, '%');
    const std::size_t literal = percent ? static_cast<std::size_t>(percent - p) : std::strlen(p);
    AppendLines(literals, p, literal, crlf_);
    plan->literalCount += literal;
    Plan::Piece piece{literals.size(), Conversion{}};
    if (percent == nullptr) {
      plan->pieces.push_back(piece);
      break;
    }
    p = percent + 1;
    if (!ParseConversion(p, piece.conversion)) {
      plan->library = true;
      break;
    }
    piece.conversion.shape = ShapeOf(piece.conversion);
    plan->pieces.push_back(piece);
  }
  plan->literals.assign(literals.data() ? literals.data() : "", literals.size());
  auto& kept = plans_[format];
  kept = std::move(plan);
  return *kept;
}

int FormatCache::Append(TextBuffer& out, const char* format, va_list args) {
  const Plan& plan = PlanOf(format);
  if (plan.library) return AppendWithLibrary(out, format, args, crlf_);
  const std::size_t start = out.size();
  va_list ap;
  va_copy(ap, args);
  std::size_t count = plan.literalCount;
  std::size_t at = 0;
  bool ours = true;
  const std::size_t last = plan.pieces.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const Plan::Piece& piece = plan.pieces[i];
    out.Append(plan.literals.data() + at, piece.literalEnd - at);
    at = piece.literalEnd;
    if (i < last && !RunShaped(out, piece.conversion, ap, crlf_, count)) {
      ours = false;
      break;
    }
  }
  va_end(ap);
  if (ours && count <= static_cast<std::size_t>(INT_MAX)) return static_cast<int>(count);
  out.Truncate(start);
  return AppendWithLibrary(out, format, args, crlf_);
}

}  // namespace host::services
