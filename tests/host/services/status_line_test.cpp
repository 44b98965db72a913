// The progress line on standard error: written only to a terminal, rewritten in place within
// the terminal's width, and taken away before a message is printed.
#include "services/status_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "abi/codepage.h"
#include "services/services.h"

namespace {

// What was written into a temporary file.
std::string Written(std::FILE* file) {
  std::fflush(file);
  std::string out;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
  std::fseek(file, 0, SEEK_END);
  return out;
}

TEST(StatusLine, NothingIsWrittenWhereTheStreamIsNoTerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  host::services::StatusLine line(file, [] { return 0; });
  line.Show("Dokumenty: 1 z 2 (50%)");
  line.Clear();
  EXPECT_EQ(Written(file), "");
  EXPECT_FALSE(line.shown());
  std::fclose(file);
}

TEST(StatusLine, ALineIsRewrittenInPlaceWithinTheWidthAndClearedOnce) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  host::services::StatusLine line(file, [] { return 12; });
  struct Step {
    const char* show;  // null: Clear
    const char* adds;  // what the step writes
  };
  const Step steps[] = {
      {"abcdef", "\rabcdef"},
      {"abc", "\rabc   "},                    // blanks over what the longer line left
      {"łódź", "\rłódź"},                     // characters, not bytes, count
      {"Dokumenty: 12345", "\rDokumenty: "},  // cut to 11 columns: the line never wraps
      {nullptr, "\r           \r"},
      {nullptr, ""},  // nothing shown, nothing to clear
  };
  std::string expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.show ? s.show : "Clear");
    if (s.show)
      line.Show(s.show);
    else
      line.Clear();
    expected += s.adds;
    EXPECT_EQ(Written(file), expected);
  }
  std::fclose(file);
}

TEST(StatusLine, TheConsoleSinkTakesTheLineAwayBeforeAMessage) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  host::services::StatusLine line(file, [] { return 40; });
  host::services::ConsoleMessageSink sink(&line);
  line.Show("Dokumenty: 5 z 10 (50%)");
  testing::internal::CaptureStderr();
  sink.Show("Uwaga", "Koniec", 1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(line.shown());
  EXPECT_EQ(Written(file), "\rDokumenty: 5 z 10 (50%)\r" + std::string(23, ' ') + "\r");
  std::fclose(file);
}

}  // namespace
