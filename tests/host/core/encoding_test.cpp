// Conversions between the host's code pages.
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "abi/codepage.h"

namespace {

// Every Mazovia byte that Windows-1250 holds goes there and back unchanged, both through the
// direct byte path and through UTF-8; a byte it does not hold stops at its offset.
TEST(Encoding, EightBitPagesAgreeWithTheUnicodeRoute) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    std::string direct;
    std::size_t bad = 99;
    const bool held = host::ConvertCodePage("ab" + one, 1, 3, direct, &bad);
    std::string utf8, viaUnicode;
    ASSERT_TRUE(host::ConvertCodePage(one, 1, 5, utf8));
    const bool heldViaUnicode = host::ConvertCodePage(utf8, 5, 3, viaUnicode);
    EXPECT_EQ(held, heldViaUnicode);
    if (held) {
      EXPECT_EQ(direct, "ab" + viaUnicode);
      std::string back;
      ASSERT_TRUE(host::ConvertCodePage(direct, 3, 1, back));
      EXPECT_EQ(back, "ab" + one);
    } else {
      EXPECT_EQ(bad, 2u);
      EXPECT_TRUE(direct.empty());
    }
  }
}

// The in-place recode of the export file's blocks: long texts convert whole, the first byte
// without a match is named wherever it lies, and only the two 8-bit pages go this way.
TEST(Encoding, InPlaceRecodeOfLongTexts) {
  std::string all;  // every byte that Windows-1250 holds, many times over
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b)), ignored;
    if (host::ConvertCodePage(one, 1, 3, ignored)) all += one;
  }
  std::string text;
  while (text.size() < 5000) text += all;
  std::string expected;
  for (char c : text) {
    std::string one;
    ASSERT_TRUE(host::ConvertCodePage(std::string(1, c), 1, 3, one));
    expected += one;
  }
  std::string inPlace = text;
  ASSERT_TRUE(host::RecodeEightBitInPlace(inPlace.data(), inPlace.size(), 1, 3));
  EXPECT_EQ(inPlace, expected);
  ASSERT_TRUE(host::RecodeEightBitInPlace(inPlace.data(), inPlace.size(), 3, 1));
  EXPECT_EQ(inPlace, text);

  const char boxCorner = static_cast<char>(0xC9);  // no such character in Windows-1250
  for (std::size_t at : {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{4321}}) {
    std::string bad = text;
    bad[at] = boxCorner;
    bad[at + 300] = boxCorner;  // only the first is named
    std::size_t offset = 0;
    EXPECT_FALSE(host::RecodeEightBitInPlace(bad.data(), bad.size(), 1, 3, &offset));
    EXPECT_EQ(offset, at);
  }
  std::string utf8 = "abc";
  EXPECT_FALSE(host::RecodeEightBitInPlace(utf8.data(), utf8.size(), 1, 5));
  EXPECT_FALSE(host::RecodeEightBitInPlace(utf8.data(), utf8.size(), 1, 1));
  EXPECT_TRUE(host::RecodeEightBitInPlace(nullptr, 0, 1, 3));
}

// The conversion done ahead agrees with the recode wherever the recode converts, names the first
// byte the recode would refuse, and gives every byte back, also those without a counterpart.
TEST(Encoding, ConversionAheadAgreesWithTheRecodeAndIsUndone) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::string text;
  while (text.size() < 5000) text += every;  // long enough for the 32-byte steps

  std::string ahead = text;
  const std::size_t firstMissing = host::ConvertAheadMazoviaTo1250(ahead.data(), ahead.size());
  std::size_t bad = 0;
  std::string recoded = text;
  EXPECT_FALSE(host::RecodeEightBitInPlace(recoded.data(), recoded.size(), 1, 3, &bad));
  EXPECT_EQ(firstMissing, bad);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string one(1, text[i]);
    if (host::RecodeEightBitInPlace(one.data(), 1, 1, 3)) {
      ASSERT_EQ(ahead[i], one[0]) << "byte " << i;
    }
  }
  std::vector<bool> seen(256);
  for (int b = 0; b < 256; ++b) seen[static_cast<unsigned char>(ahead[b])] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);  // no two bytes meet

  host::UndoConvertAhead(ahead.data(), ahead.size());
  EXPECT_EQ(ahead, text);

  std::string polish = "Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_mz;
  EXPECT_EQ(host::ConvertAheadMazoviaTo1250(polish.data(), polish.size()), polish.size());
}

TEST(Encoding, PolishTextToWindows1250) {
  std::string out;
  ASSERT_TRUE(host::MazoviaToWindows1250("Zażółć gęślą jaźń"_mz, out));
  EXPECT_EQ(out, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
}

TEST(Encoding, TextsForAPersonKeepWhatMazoviaHoldsAndMarkTheRest) {
  EXPECT_EQ(host::Utf8ToMazoviaLossy("Błąd: 5 €"), "Błąd: 5 ?"_mz);
  EXPECT_EQ(host::Utf8ToMazoviaLossy("a\xC5z"), "a?z");  // a broken sequence
}

TEST(Encoding, NamesShownOnATerminalCarryNoControlBytes) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string name_shown;  // ShownName
    std::string text_shown;  // ShownText
  };
  const Case cases[] = {
      {"plain Polish", "Sprzedaż 2024/03.xml", "Sprzedaż 2024/03.xml", "Sprzedaż 2024/03.xml"},
      {"an escape sequence that erases the line", "a\x1B[2K\rzaimportowano",
       "a\\x1B[2K\\x0Dzaimportowano", "a\\x1B[2K\\x0Dzaimportowano"},
      {"a forged line", "x.xml\nFaktury KSeF: zaimportowano 1",
       "x.xml\\x0AFaktury KSeF: zaimportowano 1", "x.xml\nFaktury KSeF: zaimportowano 1"},
      {"tab, DEL and NUL", std::string_view("a\tb\x7F\0", 5), "a\\x09b\\x7F\\x00",
       "a\tb\\x7F\\x00"},
      {"a C1 control (CSI) in UTF-8",
       "a\xC2\x9B"
       "31m",
       "a\\xC2\\x9B31m", "a\\xC2\\x9B31m"},
      {"a lone 8-bit CSI byte",
       "a\x9B"
       "31m",
       "a\\x9B31m", "a\\x9B31m"},
      {"a Windows path keeps its backslashes", "C:\\Dane\\Łódź.xml", "C:\\Dane\\Łódź.xml",
       "C:\\Dane\\Łódź.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::ShownName(c.in), c.name_shown);
    EXPECT_EQ(host::ShownText(c.in), c.text_shown);
  }
}

TEST(Encoding, LowerCaseFoldsAsciiAndPolishLettersOnly) {
  EXPECT_EQ(host::LowerCaseUtf8("ŻÓŁW Ąę ŚĆŹŃ ÄÖÜÇÉ xY"), "żółw ąę śćźń äöüçé xy");
  EXPECT_EQ(host::LowerCaseUtf8("Ω\xFF"
                                "9"),
            "Ω\xFF"
            "9");  // others, and bytes of no character
}

TEST(Encoding, LinesAreSplitAtLineFeedsWithoutATrailingEmptyLine) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    const char* text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},       {"a", {"a"}},
      {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},   {"a\r\nb\n\n", {"a\r", "b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host::SplitLines(c.text), c.lines);
  }
}

}  // namespace
