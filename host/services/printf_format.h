// printf-style formatting for the host's formatted writes, without the C library's general
// machinery on the common conversions.
//
// The text and the count are exactly what vsnprintf gives for the same format and arguments;
// with `crlf` every line feed, of the format and of the inserted texts alike, is then written
// as CR LF (the count stays vsnprintf's). The conversions of the export's templates and their
// usual relatives are formatted here: d, i, u, s, c, f, F and %%, with the flags "-", "+",
// " " and "0", a width and a precision (numbers or "*") and the length modifiers hh, h, l, ll,
// j, z and t; fixed-point digits are computed exactly (integer arithmetic, or std::to_chars).
// A format holding anything else (another conversion, positional arguments, "#", ...) or an
// argument the C library words in its own way (a null text, an infinite number) is handed to
// vsnprintf whole.
//
// FormatCache keeps each format it has taken apart, recognised by its address and checked
// against its text on every use, so that the templates of an output, written again and again,
// are not parsed again. One cache belongs to one output; not thread-safe.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace host::services {

// Copies n bytes between buffers that do not overlap. The pieces of a formatted line are short
// (a few to a few dozen bytes) and are copied inline, eight bytes at a move: the Windows C
// runtime's memcpy takes a slow general path for such sizes, and a call per piece costs more
// than the copy. No loop, so that the compiler does not turn it back into a memcpy call.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
  const auto move8 = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, from + at, 8);
    std::memcpy(to + at, &word, 8);
  };
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    // Whole words from the start, the last eight bytes (overlapping) closing the run.
    move8(0);
    if (n > 16) move8(8);
    if (n > 24) move8(16);
    if (n > 32) move8(24);
    if (n > 40) move8(32);
    if (n > 48) move8(40);
    if (n > 56) move8(48);
    move8(n - 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// A growing byte buffer that keeps its memory between uses (reset with Clear).
class TextBuffer {
 public:
  const char* data() const { return data_.get(); }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  void Truncate(std::size_t n) { size_ = n < size_ ? n : size_; }
  // Room for n more bytes at the end; Commit(n) keeps the n bytes written there.
  char* Reserve(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void Commit(std::size_t n) { size_ += n; }
  void Append(const char* bytes, std::size_t n) {
    if (n == 0) return;
    CopyBytes(Reserve(n), bytes, n);
    size_ += n;
  }

 private:
  void Grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends n bytes to out, with every "\n" written as "\r\n" when crlf.
void AppendLines(TextBuffer& out, const char* bytes, std::size_t n, bool crlf);

// Appends the formatted text to out; returns vsnprintf's count, or -1 where vsnprintf fails
// (out then holds what it held before). args is left unspecified, as after vsnprintf.
int AppendFormatted(TextBuffer& out, const char* format, va_list args, bool crlf = false);

class FormatCache {
 public:
  explicit FormatCache(bool crlf);
  ~FormatCache();
  FormatCache(const FormatCache&) = delete;
  FormatCache& operator=(const FormatCache&) = delete;

  // As AppendFormatted, with the format taken apart only the first time it is seen.
  int Append(TextBuffer& out, const char* format, va_list args);

  struct Plan;

 private:
  const Plan& PlanOf(const char* format);

  bool crlf_;
  std::unordered_map<const char*, std::unique_ptr<Plan>> plans_;
};

}  // namespace host::services
