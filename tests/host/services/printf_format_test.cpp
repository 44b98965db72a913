// The host's own printf against the C library's: the same bytes and the same count for the
// conversions it formats itself, for the ones it hands over, and for formats it cannot take
// apart. Cases from a table, a template of the export, and a sweep of generated conversions.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "services/printf_format.h"

namespace {

using host::services::AppendFormatted;
using host::services::CopyBytes;
using host::services::FormatCache;
using host::services::TextBuffer;

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Formats through every way of this file: without a cache, and through a cache twice (the
// second time from the format taken apart the first time), without and with CR LF line ends.
// Each way must give the same text and count; the text without CR LF is returned.
std::string Ours(const char* format, ...) {
  va_list args;
  va_start(args, format);
  auto run = [&](auto&& append) {
    va_list copy;
    va_copy(copy, args);
    TextBuffer out;
    out.Append("head", 4);  // appended after what the buffer holds
    const int count = append(out, copy);
    va_end(copy);
    if (count < 0) {
      EXPECT_EQ(out.size(), 4u) << format;  // a failure appends nothing
      return std::make_pair(-1, std::string("(failed)"));
    }
    return std::make_pair(count, std::string(out.data() + 4, out.size() - 4));
  };
  const auto plain =
      run([&](TextBuffer& out, va_list a) { return AppendFormatted(out, format, a); });
  FormatCache cache(false), crlfCache(true);
  for (int pass = 0; pass < 2; ++pass) {
    const auto cached =
        run([&](TextBuffer& out, va_list a) { return cache.Append(out, format, a); });
    EXPECT_EQ(cached, plain) << format << " (cache, pass " << pass << ")";
  }
  const auto crlf =
      run([&](TextBuffer& out, va_list a) { return AppendFormatted(out, format, a, true); });
  const auto crlfCached =
      run([&](TextBuffer& out, va_list a) { return crlfCache.Append(out, format, a); });
  const auto expected =
      plain.first < 0 ? plain : std::make_pair(plain.first, WithCrLf(plain.second));
  EXPECT_EQ(crlf, expected) << format << " (CR LF)";
  EXPECT_EQ(crlfCached, expected) << format << " (CR LF, cache)";
  va_end(args);
  if (plain.first >= 0) {
    EXPECT_EQ(static_cast<std::size_t>(plain.first), plain.second.size()) << format;
  }
  return plain.second;
}

std::string Library(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int count = std::vsnprintf(nullptr, 0, format, args);
  if (count < 0) {
    va_end(again);
    va_end(args);
    return "(failed)";
  }
  std::string text(static_cast<std::size_t>(count > 0 ? count : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  va_end(args);
  text.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  return text;
}

template <class... Args>
void ExpectSame(const char* format, Args... args) {
  EXPECT_EQ(Ours(format, args...), Library(format, args...)) << "format \"" << format << "\"";
}

TEST(PrintfFormatTest, ConversionsOfTheTemplatesAndTheirRelatives) {
  ExpectSame("");
  ExpectSame("no conversion at all\n");
  ExpectSame("100%% and %%%%");
  ExpectSame("id =%ld|%d|%i|%u", 65501L, -7, INT_MIN, UINT_MAX);
  ExpectSame("%lld %llu %hd %hhd %hu %hhu", LLONG_MIN, ULLONG_MAX, 70000, 300, 70000, 300);
  // Either side of 2^32, where the digits change from 32-bit to 64-bit division.
  ExpectSame("%llu %llu %lld %lld", 4294967295ull, 4294967296ull, -4294967295ll, -4294967296ll);
  ExpectSame("%jd %zd %td %zu %ju %tu", INTMAX_MIN, static_cast<ssize_t>(-5),
             static_cast<std::ptrdiff_t>(-6), SIZE_MAX, UINTMAX_MAX,
             static_cast<std::ptrdiff_t>(-1));
  ExpectSame("[%5d][%-5d][%05d][%+d][% d][%+ d][%-+05d][%.3d][%08.3d][%.0d][%5.0d]", 42, 42, -42,
             42, 42, 42, 42, -7, -7, 0, 0);
  ExpectSame("[%*d][%-*d][%*d][%.*d][%.*d]", 6, 1, 6, 1, -6, 1, 4, 3, -4, 3);
  ExpectSame("[%+u][% u][%07u]", 5u, 5u, 5u);
  ExpectSame("kod =%s|%9.9s|%9.9s|%9.9s|%-6s|%.2s|%.0s|%s", "abc", "123456789012", "1234", "", "ab",
             "abc", "abc", "\x86\xa2 z\nnowa linia");
  ExpectSame("[%c][%3c][%-3c]", 'x', 'y', 0x86);
  ExpectSame("%0.4f %0.3f %.2f %.12f %f %F", 1.23456, -0.0005, 2.675, 0.1, 1e300, -2.5);
  ExpectSame("[%10.2f][%-10.2f][%010.2f][%+.2f][% .2f][%+010.2f][%.0f][%.0f]", -3.14159, 2.5, -2.5,
             0.0, 0.0, 7.0, 0.5, 1.5);
  ExpectSame("%.2f %.2f %.4f", -0.0, -0.001, -1e-9);
  ExpectSame("%lf %.*f", 1.0 / 3, 9, 2.0 / 3);
}

TEST(PrintfFormatTest, WhatItDoesNotFormatItselfComesFromTheLibrary) {
  ExpectSame("%x %X %o %e %g %a %p", 255u, 255u, 8u, 1.5, 0.0001, 1.0,
             reinterpret_cast<void*>(0x1234));
  ExpectSame("%#x %#.0f %'d", 255u, 3.0, 1234567);
  ExpectSame("%s and %.3s", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  ExpectSame("%f %f %5.1f %-6f %F", HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), HUGE_VAL);
  ExpectSame("%2$d %1$d", 1, 2);
  ExpectSame("%5% %Lf", 1.5L);
  ExpectSame("%ls", L"wide");
  ExpectSame("%d then a lone %", 5);
  // Conversions before the one it hands over are not written twice.
  ExpectSame("%d %s %x %d", 1, "two", 3u, 4);
}

TEST(PrintfFormatTest, LongTextsInBothWays) {
  const std::string long1(5000, 'a');
  const std::string long2(3000, 'b');
  ExpectSame("%s|%d|%s", long1.c_str(), 7, long2.c_str());
  ExpectSame("%s|%x|%s", long1.c_str(), 7u, long2.c_str());  // through the library
  ExpectSame("[%3000d][%-2000.3f]", 5, 1.25);
}

// The short copy of the formatted pieces: every length on both sides of its word steps, from
// any alignment, copies exactly its bytes and writes nothing before or after them.
TEST(PrintfFormatTest, ShortCopiesCopyExactlyTheirBytes) {
  char source[128];
  for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<char>('!' + i % 90);
  for (std::size_t n = 0; n <= 80; ++n) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " offset=" << offset);
      std::string target(100, '#');
      CopyBytes(target.data() + offset + 1, source + offset, n);
      EXPECT_EQ(target.substr(0, offset + 1), std::string(offset + 1, '#'));
      EXPECT_EQ(target.substr(offset + 1, n), std::string(source + offset, n));
      EXPECT_EQ(target.substr(offset + 1 + n), std::string(99 - offset - n, '#'));
    }
  }
}

TEST(PrintfFormatTest, ABlockOfTheExportFile) {
  ExpectSame(
      "\t\tPozycja dokumentu{\n\t\t\t\tkodTW =%s\n\t\t\t\tkodKH =%s\n\t\t\t\tkodMag =%d\n"
      "\t\t\t\tid =%d\n\t\t\t\tidkh =%ld\n\t\t\t\tidtw =%ld\n\t\t\t\tilosc =%0.3f\n"
      "\t\t\t\tcenabaza =%0.4f\n\t\t\t\twartnetto =%0.4f\n\t\t\t\tkwota =%.2f\n"
      "\t\t\t\tdozaplaty =%.12f\n\t\t}\n",
      "T-01", "K\x86", 1, 65501, 17L, 65501L, -1.5, 12.3456, 1234567.8912, -0.005, 99.99);
}

TEST(PrintfFormatTest, LineFeedsOfTheFormatAndOfTheTextsBecomeCrLf) {
  ExpectSame("a\nb\n\n%s|%c|%5s|%-3c|%.3s\n", "x\ny\n", '\n', "\n", '\n', "\n\n\n\n");
  ExpectSame("\n%d\n%x\n", 5, 6u);  // also when the library formats
}

// The cache knows a format by its address; a format outside a module's constants is checked
// on every use: a buffer that holds another format the next time gives that format's text.
TEST(PrintfFormatTest, TheCacheFollowsTheTextAtAnAddress) {
  auto append = [](FormatCache& cache, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TextBuffer out;
    const int count = cache.Append(out, format, args);
    va_end(args);
    EXPECT_EQ(static_cast<std::size_t>(count), out.size());
    return std::string(out.data(), out.size());
  };
  FormatCache cache(false);
  char format[32];
  std::strcpy(format, "id =%d\n");
  EXPECT_EQ(append(cache, format, 7), "id =7\n");
  std::strcpy(format, "id =%s!");
  EXPECT_EQ(append(cache, format, "a"), "id =a!");
  std::strcpy(format, "id =%s");  // a shorter text at the same address
  EXPECT_EQ(append(cache, format, "b"), "id =b");
  std::strcpy(format, "%x");
  EXPECT_EQ(append(cache, format, 255u), "ff");
  EXPECT_EQ(append(cache, format, 254u), "fe");
  std::strcpy(format, "%u");
  EXPECT_EQ(append(cache, format, 254u), "254");
  // More formats than it keeps.
  std::vector<std::string> formats;
  for (int i = 0; i < 600; ++i) formats.push_back("f" + std::to_string(i) + "=%d");
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 600; ++i)
      ASSERT_EQ(append(cache, formats[i].c_str(), i),
                "f" + std::to_string(i) + "=" + std::to_string(i));
}

// Fixed-point digits of any finite double, from the smallest to the largest, at every
// precision it formats without the library's help and beyond: exact ties round to even, as
// printf rounds them.
TEST(PrintfFormatTest, FixedPointOfAnyDouble) {
  std::mt19937_64 random(10000);
  std::vector<double> values = {0.125,
                                0.375,
                                2.5,
                                3.5,
                                1e15 + 0.5,
                                0.5,
                                1.5,
                                2.675,
                                1.005,
                                4503599627370495.5,
                                9223372036854775807.0,
                                18446744073709551616.0,
                                9.5e18,
                                1e-300,
                                5e-324,
                                0.05,
                                0.25,
                                0.75,
                                12.3456,
                                4294967295.0,
                                4294967296.0,
                                4294967295.995,
                                42949672.955};
  for (int i = 0; i < 4000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Values of every size that the export writes: stored integers scaled down.
    const long long stored = static_cast<long long>(random() >> (random() % 64));
    values.push_back(static_cast<double>(stored) / 10000.0);
    values.push_back(static_cast<double>(stored % 100000000) / 1000.0);
    // Exact halves of the last digit, for some precision.
    values.push_back(
        std::ldexp(static_cast<double>(random() % 1000000), -static_cast<int>(random() % 20)));
  }
  for (double v : values) {
    for (int precision = 0; precision <= 20; ++precision) {
      ASSERT_EQ(Ours("%.*f", precision, v), Library("%.*f", precision, v))
          << "value " << Library("%.17g", v) << " at precision " << precision;
      ASSERT_EQ(Ours("%.*f", precision, -v), Library("%.*f", precision, -v));
    }
    // The precisions of the export's templates, written into the format.
    for (const char* format : {"%.2f", "%0.3f", "%0.4f", "%.12f", "%f"})
      ASSERT_EQ(Ours(format, v), Library(format, v)) << format << " of " << Library("%.17g", v);
  }
}

// Generated conversions: random flags, widths, precisions and lengths over the conversions
// it formats and some that it hands over, with awkward values of the matching type.
TEST(PrintfFormatTest, GeneratedConversionsMatchTheLibrary) {
  std::mt19937_64 random(52541);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const long long integers[] = {
      0, 1, -1, 7, -42, 65535, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 1234567890123LL};
  const double doubles[] = {0.0,         -0.0, 0.5,      2.675,        -1.005,         1e-7,
                            123456.7891, 1e21, -DBL_MAX, DBL_TRUE_MIN, 99999999.99995, HUGE_VAL,
                            std::nan("")};
  const char* texts[] = {"", "a", "Zantoria", "\x86\xa2\x9e", "dwie\nlinie", nullptr};
  const char* conversions = "diusc fFxeg";
  for (int i = 0; i < 20000; ++i) {
    std::string spec = "<%";
    for (const char* f = "-+ 0#"; *f; ++f)
      if (pick(4) == 0 && (*f != '#' || pick(8) == 0)) spec += *f;
    const int widthKind = pick(3);  // none, digits, star
    const int width = pick(25) - (widthKind == 2 ? 12 : 0);
    if (widthKind == 1) spec += std::to_string(width < 0 ? -width : width);
    if (widthKind == 2) spec += '*';
    const int precisionKind = pick(4);  // none, ".", ".digits", ".*"
    const int precision = pick(20) - (precisionKind == 3 ? 5 : 0);
    if (precisionKind == 1) spec += '.';
    if (precisionKind == 2) spec += "." + std::to_string(precision < 0 ? -precision : precision);
    if (precisionKind == 3) spec += ".*";
    char conversion = conversions[pick(11)];
    if (conversion == ' ') conversion = 'd';
    const char* lengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t"};
    const bool integer =
        conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x';
    const char* length =
        integer ? lengths[pick(8)] : (conversion == 'f' && pick(4) == 0 ? "l" : "");
    spec += length;
    spec += conversion;
    spec += '>';
    SCOPED_TRACE(spec);

    std::vector<int> stars;
    if (widthKind == 2) stars.push_back(width);
    if (precisionKind == 3) stars.push_back(precision);
    auto check = [&](auto value) {
      if (stars.empty())
        ExpectSame(spec.c_str(), value);
      else if (stars.size() == 1)
        ExpectSame(spec.c_str(), stars[0], value);
      else
        ExpectSame(spec.c_str(), stars[0], stars[1], value);
    };
    const std::string l = length;
    const long long n = integers[pick(11)];
    if (conversion == 'd' || conversion == 'i') {
      if (l == "l")
        check(static_cast<long>(n));
      else if (l == "ll")
        check(n);
      else if (l == "j")
        check(static_cast<std::intmax_t>(n));
      else if (l == "z")
        check(static_cast<ssize_t>(n));
      else if (l == "t")
        check(static_cast<std::ptrdiff_t>(n));
      else
        check(static_cast<int>(n));
    } else if (integer) {
      const unsigned long long u = static_cast<unsigned long long>(n);
      if (l == "l")
        check(static_cast<unsigned long>(u));
      else if (l == "ll")
        check(u);
      else if (l == "j")
        check(static_cast<std::uintmax_t>(u));
      else if (l == "z")
        check(static_cast<std::size_t>(u));
      else if (l == "t")
        check(static_cast<std::ptrdiff_t>(u));
      else
        check(static_cast<unsigned>(u));
    } else if (conversion == 's') {
      check(texts[pick(6)]);
    } else if (conversion == 'c') {
      check(pick(256));
    } else {
      const double d = doubles[pick(13)];
      check(pick(2) ? d : -d);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
