// Conversions between the host's code pages.
#include "core/encoding.h"

#include <gtest/gtest.h>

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

TEST(Encoding, PolishTextToWindows1250) {
  std::string out;
  ASSERT_TRUE(host::MazoviaToWindows1250("Zażółć gęślą jaźń"_mz, out));
  EXPECT_EQ(out, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
}

TEST(Encoding, TextsForAPersonKeepWhatMazoviaHoldsAndMarkTheRest) {
  EXPECT_EQ(host::Utf8ToMazoviaLossy("Błąd: 5 €"), "Błąd: 5 ?"_mz);
  EXPECT_EQ(host::Utf8ToMazoviaLossy("a\xC5z"), "a?z");  // a broken sequence
}

TEST(Encoding, LowerCaseFoldsAsciiAndPolishLettersOnly) {
  EXPECT_EQ(host::LowerCaseUtf8("ŻÓŁW Ąę ŚĆŹŃ ÄÖÜÇÉ xY"), "żółw ąę śćźń äöüçé xy");
  EXPECT_EQ(host::LowerCaseUtf8("Ω\xFF" "9"), "Ω\xFF" "9");  // others, and bytes of no character
}

TEST(Encoding, LinesAreSplitAtLineFeedsWithoutATrailingEmptyLine) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    const char* text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},           {"a", {"a"}},          {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}}, {"\n", {""}}, {"a\r\nb\n\n", {"a\r", "b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host::SplitLines(c.text), c.lines);
  }
}

}  // namespace
