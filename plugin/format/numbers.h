// Numbers and short texts written as the module's printf conversions write them, without the
// printf machinery, for the helpers that run for every document and row (dates, VAT rate texts,
// accounts, payment texts).
//
// Each function gives exactly the bytes of snprintf(out, size, <its conversion>, ...): the same
// digits (std::to_chars with a precision is defined to give printf's digits in the C locale),
// and the same cut, at size - 1 characters and a terminator, when out is short. size 0 writes
// nothing.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace plugin {

// Copies length bytes of text into out as snprintf stores its result.
inline char* PutBounded(char* out, std::size_t size, const char* text, std::size_t length) {
  if (size == 0) return out;
  const std::size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
  return out;
}

// "%.<precision>f" of value.
inline char* FormatFixed(char* out, std::size_t size, double value, int precision) {
  // The longest: a sign, 309 integer digits of the largest double, the point and the digits.
  char text[320 + 64];
  // Not a number and the infinities in the C library's own words (they differ between them).
  if (precision < 0 || precision > 64 || !std::isfinite(value)) {
    std::snprintf(out, size, "%.*f", precision, value);
    return out;
  }
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
  return PutBounded(out, size, text, static_cast<std::size_t>(r.ptr - text));
}

// "%0<width>d" of value at p (the minus sign counts towards the width); returns the end.
inline char* PutZeroPadded(char* p, int value, int width) {
  long long v = value;
  if (v < 0) {
    *p++ = '-';
    v = -v;
    --width;
  }
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  const int length = static_cast<int>(r.ptr - digits);
  for (int i = length; i < width; ++i) *p++ = '0';
  std::memcpy(p, digits, static_cast<std::size_t>(length));
  return p + length;
}

// "%04d-%02d-%02d" of year, month and day.
inline char* FormatIsoDate(char* out, std::size_t size, int year, int month, int day) {
  char text[48];
  char* p = PutZeroPadded(text, year, 4);
  *p++ = '-';
  p = PutZeroPadded(p, month, 2);
  *p++ = '-';
  p = PutZeroPadded(p, day, 2);
  return PutBounded(out, size, text, static_cast<std::size_t>(p - text));
}

// Pieces put one after the other into out (size bytes), cut as snprintf cuts its result: for
// "%s%s", "%ld", "%s %d dni" and the like.
class PiecedText {
 public:
  PiecedText(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = 0;
  }
  PiecedText& Add(const char* text, std::size_t length) {
    if (used_ + 1 < size_) {
      const std::size_t room = size_ - 1 - used_;
      const std::size_t n = length < room ? length : room;
      std::memcpy(out_ + used_, text, n);
      used_ += n;
      out_[used_] = 0;
    }
    return *this;
  }
  PiecedText& Add(const char* text) { return Add(text, std::strlen(text)); }
  // "%ld" / "%d" of value.
  PiecedText& AddDecimal(long long value) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    return Add(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  char* text() const { return out_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace plugin
