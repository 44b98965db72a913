// printf-style formatting for the host's formatted writes, without the C library's general
// machinery on the common conversions.
//
// AppendFormatted gives exactly the bytes that vsnprintf gives for the same format and
// arguments. It formats itself the conversions of the export's templates and their usual
// relatives: d, i, u, s, c, f, F and %%, with the flags "-", "+", " " and "0", a width and a
// precision (numbers or "*") and the length modifiers hh, h, l, ll, j, z and t; the digits of
// f come from std::to_chars, which gives printf's digits in the C locale. A format holding
// anything else (another conversion, positional arguments, "#", a null text, an infinite
// number, ...) is handed to vsnprintf whole. Thread-safe; no state.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

namespace host::services {

// A growing byte buffer that keeps its memory between uses (reset with Clear).
class TextBuffer {
 public:
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  void Truncate(std::size_t n) { size_ = n < size_ ? n : size_; }
  // Room for n more bytes at the end; Commit(n) keeps the n bytes written there.
  char* Reserve(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void Commit(std::size_t n) { size_ += n; }
  void Append(const char* bytes, std::size_t n);

 private:
  void Grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends the formatted text to out; returns the number of bytes appended, or -1 where
// vsnprintf fails (out then holds what it held before). args is left unspecified, as after
// vsnprintf.
int AppendFormatted(TextBuffer& out, const char* format, va_list args);

}  // namespace host::services
