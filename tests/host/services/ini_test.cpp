// Settings files through HostIniAccess, and the reader's limits.
#include "services/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "core/encoding.h"
#include "core/host.h"
#include "recording_sink.h"
#include "services/fault_injection.h"
#include "status_assert.h"
#include "test_host.h"

namespace {

using testing_support::TestHost;
constexpr const char* kFile = "WtyczkiG.ini";

// Ini gathers its trailing arguments into a va_list and forwards them to HostIniAccess. Mode 8
// reads into the pointers that follow the format and mode 9 writes the values that follow it; in
// these tests 0 means the call succeeded and any other status means it failed.
std::int16_t Ini(int mode, const char* section, const char* key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::int16_t status = HostIniAccess(kFile, mode, section, key, format, args);
  va_end(args);
  return status;
}

class IniTest : public ::testing::Test {
 protected:
  // Path joins the file name to the config directory of this test's own TestHost, so each test
  // starts without a settings file and every Put and Contents call reaches the same file that
  // HostIniAccess opens.
  std::string Path() { return t.host().options.configDir + "/" + kFile; }
  std::string Contents() { return TestHost::ReadFile(Path()); }
  // Put writes in binary mode, so CR LF pairs and embedded NUL bytes reach the file exactly as
  // given, and Contents later compares them byte for byte.
  void Put(const std::string& bytes) { std::ofstream(Path(), std::ios::binary) << bytes; }
  TestHost t;
};

TEST_F(IniTest, MissingFileSectionOrKeyLeavesVariables) {
  char text[21] = "unchanged";
  std::int16_t number = 77;
  // Each "%*s" takes its width from the arguments before its buffer; a width of 20 leaves one byte
  // of the 21-byte buffer for the terminator.
  EXPECT_NE(Ini(8, "ZantoriaMK", "File", "%*s", 20, text), 0);  // no file
  Put("[ZantoriaMK]\nOpcje=1,2,3,4,5\n[Other]\nFile=x\n");
  EXPECT_NE(Ini(8, "ZantoriaMK", "File", "%*s", 20, text), 0);  // key in another section
  EXPECT_NE(Ini(8, "Missing", "Opcje", "%d", &number), 0);
  // Every read above failed, so neither target may have changed; a failed lookup is all or
  // nothing.
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(number, 77);
}

TEST_F(IniTest, ValueThatDoesNotMatchFillsNothing) {
  Put("[S]\nTowar_1_0=12,abc\nOpcje=1,2,3\nBig=70000\n");
  std::int16_t a = 5, b = 6, c = 7;
  // "12,abc" matches the first %d, but the second cannot match "abc", so the whole read fails.
  EXPECT_NE(Ini(8, "S", "Towar_1_0", "%d,%d", &a, &b), 0);
  EXPECT_EQ(a, 5);  // even the first number that did match is not stored
  EXPECT_EQ(b, 6);
  EXPECT_NE(Ini(8, "S", "Opcje", "%d,%d", &a, &b), 0);  // a value left over
  // 70000 lies outside the int16 range of -32768 to 32767, so the read is refused rather than
  // wrapped.
  EXPECT_NE(Ini(8, "S", "Big", "%d", &c), 0);           // no 16-bit value
  EXPECT_EQ(a, 5);
  EXPECT_EQ(c, 7);
}

TEST_F(IniTest, TextIsCutToItsLength) {
  Put("[S]\nRejestr1=ABCDEFGHIJ\n");
  char text[16];
  std::memset(text, '#', sizeof text);
  // With a width of 8 and a ten-letter value, the call stores "ABCDEFGH" and a terminator in
  // text[8]. The '#' still in text[9] shows that it writes no more than width + 1 bytes.
  ASSERT_EQ(Ini(8, "S", "Rejestr1", "%*s", 8, text), 0);
  EXPECT_STREQ(text, "ABCDEFGH");
  EXPECT_EQ(text[9], '#');
}

TEST_F(IniTest, WrittenValuesReadBackThroughTheMatchingFormat) {
  struct Case {
    const char* opis;
    int strona;
    const char* konto;
  };
  const Case cases[] = {
      {"Opis, z przecinkiem", 1, "701-1"},
      {"Sprzedaż"_mz, 1, "210-1-20"},
      {"", 0, ""},                        // a cleared row stays cleared
      {",,", 1, "a,b"},                   // commas on both sides
      {"  odstęp  "_mz, -1, " 200-1-K"},  // blanks kept, a negative side
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opis);
    // Each case gets its own key, Netto_1_0 to Netto_1_4, so an earlier row cannot satisfy a later
    // check.
    std::string key = "Netto_1_" + std::to_string(row++);
    ASSERT_EQ(Ini(9, "DekrSchema_1", key.c_str(), "%s,%d,%s", c.opis, c.strona, c.konto), 0);
    // The buffers are one byte larger than the widths 40 and 20 given below. They are filled with
    // "x" and 99 so that an empty or zero value read back is visible.
    char opis[41] = "x";
    std::int16_t strona = 99;
    char konto[21] = "x";
    // The values in the first and fourth cases contain commas, so the read relies on the scanner
    // choosing the split that lets the rest of the format match (see IniScan below).
    ASSERT_EQ(Ini(8, "DekrSchema_1", key.c_str(), "%*s,%d,%*s", 40, opis, &strona, 20, konto), 0);
    EXPECT_STREQ(opis, c.opis);
    EXPECT_EQ(strona, c.strona);
    EXPECT_STREQ(konto, c.konto);
  }
}

TEST_F(IniTest, DescriptionWithCommasReadsWhole) {
  Put("[DekrSchema_2]\nNetto_3_5=Opis, z przecinkiem,1,701-1\n");
  char opis[41], konto[21];
  std::int16_t strona = 0;
  // The scanner gives the first "%*s" the longest text after which ",%d,%*s" still matches. Here
  // that is "Opis, z przecinkiem", followed by 1 and "701-1".
  ASSERT_EQ(Ini(8, "DekrSchema_2", "Netto_3_5", "%*s,%d,%*s", 40, opis, &strona, 20, konto), 0);
  EXPECT_STREQ(opis, "Opis, z przecinkiem");
  EXPECT_EQ(strona, 1);
  EXPECT_STREQ(konto, "701-1");
}

TEST_F(IniTest, NumbersKeepTheirSign) {
  // The value is cast to int16 to match what the read side stores; through varargs it travels as
  // an int.
  ASSERT_EQ(Ini(9, "S", "N", "%d", static_cast<std::int16_t>(-12)), 0);
  EXPECT_NE(Contents().find("N=-12\n"), std::string::npos);
  // 65535 is 0xFFFF. Read back into an int16, those 16 bits are -1, which the check of v[4] below
  // relies on.
  ASSERT_EQ(Ini(9, "S", "Opcje", "%d,%d,%d,%d,%d", 1, 0, -32768, 32767, 65535), 0);
  std::int16_t v[5] = {};
  ASSERT_EQ(Ini(8, "S", "Opcje", "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], -32768);
  EXPECT_EQ(v[3], 32767);
  EXPECT_EQ(v[4], -1);  // the 16 bits of an unsigned field written with "%d"
}

TEST_F(IniTest, DatesPairWithEmptyParts) {
  // Writing two empty strings must still read back as two empty parts, and not as a missing key or
  // a single value.
  ASSERT_EQ(Ini(9, "ZantoriaMK", "Dates", "%s,%s", "", ""), 0);
  char from[9] = "x", to[9] = "x";
  ASSERT_EQ(Ini(8, "ZantoriaMK", "Dates", "%*s,%*s", 8, from, 8, to), 0);
  EXPECT_STREQ(from, "");
  EXPECT_STREQ(to, "");
  // Eight-digit dates fill a width of exactly 8, and the 9-byte buffers leave room for the
  // terminator.
  ASSERT_EQ(Ini(9, "ZantoriaMK", "Dates", "%s,%s", "20240301", "20240331"), 0);
  ASSERT_EQ(Ini(8, "ZantoriaMK", "Dates", "%*s,%*s", 8, from, 8, to), 0);
  EXPECT_STREQ(from, "20240301");
  EXPECT_STREQ(to, "20240331");
}

TEST_F(IniTest, WriteChangesOnlyItsLine) {
  // The file uses CR LF, begins with a comment line and spells its key "opcje" in lower case.
  Put("; "
      "ustawienia\r\n[ZantoriaMK]\r\nopcje=0,0,0,0,0\r\nFile=a.txt\r\n\r\n[DekrSchema_1]"
      "\r\nRejestr1=SPRZ\r\n");
  // Section and key names are matched without regard to case. The expected text shows the existing
  // line rewritten in place with its spelling kept, a new key added at the end of its section
  // before the blank line, a new section appended after a blank line, and CR LF kept throughout.
  ASSERT_EQ(Ini(9, "zantoriamk", "Opcje", "%d,%d,%d,%d,%d", 1, 2, 3, 4, 0), 0);
  ASSERT_EQ(Ini(9, "ZantoriaMK", "Dates", "%s,%s", "20240101", "20240131"), 0);
  ASSERT_EQ(Ini(9, "DekrSchema_3", "Rejestr1", "%s", "EKSP"), 0);
  EXPECT_EQ(
      Contents(),
      "; ustawienia\r\n[ZantoriaMK]\r\nopcje=1,2,3,4,0\r\nFile=a.txt\r\nDates=20240101,20240131\r\n"
      "\r\n[DekrSchema_1]\r\nRejestr1=SPRZ\r\n\r\n[DekrSchema_3]\r\nRejestr1=EKSP\r\n");
}

TEST_F(IniTest, ValueIsEverythingAfterTheFirstEquals) {
  // The blanks around the key name are dropped, but everything after the first '=' is kept,
  // including its blanks and the second '='.
  Put("[S]\n  Key = a=b \n");
  char text[32];
  ASSERT_EQ(Ini(8, "S", "Key", "%*s", 31, text), 0);
  EXPECT_STREQ(text, " a=b ");
}

TEST_F(IniTest, MazoviaBytesAreStoredAsTheyAre) {
  // The _mz literal's bytes must appear in the file unchanged, so the write does no conversion.
  ASSERT_EQ(Ini(9, "DekrSchema_1", "Vat_1", "%s,%d,%s", "Sprzedaż"_mz, 1, "210-1-20"), 0);
  EXPECT_NE(Contents().find(std::string("Vat_1=") + "Sprzedaż"_mz + ",1,210-1-20"),
            std::string::npos);
}

TEST_F(IniTest, LineBreakInValueIsRefusedAndFileKept) {
  Put("[S]\nA=1\n");
  // Each refused write must leave the file byte for byte as it was; the check below confirms this
  // after all three.
  EXPECT_NE(Ini(9, "S", "B", "%s", "two\nlines"), 0);
  EXPECT_NE(Ini(9, "S", "B", "%s", "cr\rhere"), 0);
  EXPECT_NE(Ini(9, "S", "B\n[X]", "%s", "v"), 0);  // nor may a key smuggle in a section
  EXPECT_EQ(Contents(), "[S]\nA=1\n");
}

TEST_F(IniTest, UnsafeRequestsAreRefused) {
  char text[8];
  Put("[S]\nA=1\n");
  EXPECT_NE(Ini(8, "S", "A", "%s", text), 0);   // no length: the buffer size is unknown
  EXPECT_NE(Ini(9, "S", "A", "%n", &text), 0);  // never writes through a pointer
  EXPECT_NE(Ini(7, "S", "A", "%d", 1), 0);      // unknown mode
  va_list none{};
  // A file name that leads out of the config directory is refused before anything is created; the
  // check below looks for the file in the test's directory.
  EXPECT_NE(HostIniAccess("../escape.ini", 9, "S", "A", "x", none), 0);
  EXPECT_FALSE(std::filesystem::exists(t.dir + "/escape.ini"));
}

TEST_F(IniTest, FileBeyondTheLimitsIsAnErrorAndNotRewritten) {
  // The value makes the line over 5000 bytes long. Both the read and the write are refused, the
  // file keeps its contents and the buffer keeps "keep".
  std::string longLine = "[S]\nA=" + std::string(5000, 'x') + "\n";
  Put(longLine);
  char text[8] = "keep";
  EXPECT_NE(Ini(8, "S", "A", "%*s", 7, text), 0);
  EXPECT_NE(Ini(9, "S", "B", "%s", "v"), 0);
  EXPECT_EQ(Contents(), longLine);
  EXPECT_STREQ(text, "keep");
  // The length argument keeps the NUL inside the string; a NUL byte in a line makes the whole file
  // unreadable.
  Put(std::string("[S]\nA=1\0\n", 10));
  EXPECT_NE(Ini(8, "S", "A", "%*s", 7, text), 0);
}

TEST_F(IniTest, FailedWriteLeavesTheOldFileWhole) {
  Put("[ZantoriaMK]\nFile=old.txt\n");
  ::chmod(Path().c_str(), 0640);
  // This arms the injected write failure. WriteFaultFired confirms that the write really hit it,
  // and ClearWriteFault disarms it so the later write runs normally.
  host::services::FailWriteAfter(1);
  EXPECT_NE(Ini(9, "ZantoriaMK", "File", "%s", "new.txt"), 0);
  EXPECT_TRUE(host::services::WriteFaultFired());
  host::services::ClearWriteFault();
  EXPECT_EQ(Contents(), "[ZantoriaMK]\nFile=old.txt\n");
  // No temporary file is left behind.
  int files = 0;
  // rfind(..., 0) == 0 is a prefix test, so any temporary whose name begins with the settings
  // file's name raises the count above 1.
  for (const auto& entry : std::filesystem::directory_iterator(t.host().options.configDir))
    files += entry.path().filename().string().rfind("WtyczkiG.ini", 0) == 0;
  EXPECT_EQ(files, 1);
  // The next write works and keeps the file's permissions.
  ASSERT_EQ(Ini(9, "ZantoriaMK", "File", "%s", "new.txt"), 0);
  EXPECT_EQ(Contents(), "[ZantoriaMK]\nFile=new.txt\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
#ifndef _WIN32  // Windows keeps no permission bits of this kind
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

// What makes the module's settings file one the host will not read, and how it says so: the
// message names the line and the key, and a read through HostIniAccess fills nothing and tells
// the user (with the file's path).
TEST_F(IniTest, ModuleFileThatBreaksItsRulesIsRefusedWithLineAndKey) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // UTF-8
  };
  const std::string head = "[ZantoriaMK]\nOpcje=3,2,0,0,0\n";
  // The expected messages are compared as UTF-8 substrings of the reported error, after it is
  // converted from Mazovia.
  const Case cases[] = {
      {"a misspelt key", head + "Flie=a.txt\n",
       "wiersz 3: nieznany klucz Flie w sekcji [ZantoriaMK] wtyczki eksportu (znane klucze: "
       "Opcje, Dates, File"},
      {"a key given twice, another case", head + "File=a.txt\nfile=b.txt\n",
       "wiersz 4: klucz file podany drugi raz w sekcji [ZantoriaMK] (pierwszy raz w wierszu 3)"},
      {"a section given twice", head + "[Other]\nx=1\n[zantoriamk]\nFile=a.txt\n",
       "wiersz 5: sekcja [zantoriamk] podana drugi raz (pierwszy raz w wierszu 1)"},
      {"a value typed in UTF-8", head + "File=Sprzedaż.TXT\n",
       "wiersz 3: wartość klucza File jest zapisana w UTF-8, a plik ustawień jest czytany w "
       "stronie kodowej Mazovia"},
      {"a byte-order mark", "\xEF\xBB\xBF" + head,
       "wiersz 1: plik zaczyna się znacznikiem kolejności bajtów (BOM) UTF-8"},
      {"a template beyond the four", "[DekrSchema_2]\nNetto_5_0=a,1,701\n",
       "wiersz 2: nieznany klucz Netto_5_0 w sekcji [DekrSchema_2]"},
      {"a row beyond the twelve", "[DekrSchema_4]\nTowar_1_12=1,2\n",
       "wiersz 2: nieznany klucz Towar_1_12"},
      {"a number with a leading zero", "[DekrSchema_1]\nRejestr01=SPRZ\n",
       "wiersz 2: nieznany klucz Rejestr01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.bytes);
    testing_support::RecordingSink sink;
    host::MessageSinkScope scope(t.host(), &sink);
    std::int16_t opcje[5] = {9, 9, 9, 9, 9};
    // A file that breaks the rules answers 4 and fills none of the five targets, as the unchanged
    // 9 in opcje[0] shows.
    EXPECT_EQ(Ini(8, "ZantoriaMK", "Opcje", "%d,%d,%d,%d,%d", &opcje[0], &opcje[1], &opcje[2],
                  &opcje[3], &opcje[4]),
              4);
    EXPECT_EQ(opcje[0], 9);
    // Exactly one error is reported for the refused read, and it must name the file's path as well
    // as the line.
    ASSERT_EQ(sink.errors.size(), 1u);
    const std::string shown = host::MazoviaToUtf8(sink.errors[0]);
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_NE(shown.find(Path()), std::string::npos) << shown;
    // Nor is such a file rewritten.
    EXPECT_NE(Ini(9, "ZantoriaMK", "Dates", "%s,%s", "", ""), 0);
    EXPECT_EQ(Contents(), c.bytes);
  }
}

// The module's own keys in every spelling of their names, Mazovia texts, and foreign sections
// with keys of their own are read as they are; so are UTF-8 values in a file the host keeps
// without the module's rules.
TEST_F(IniTest, WhatTheRulesAllowIsRead) {
  // A foreign section may hold keys unknown to the module. The module's key spelled "FILE" with
  // blanks around it is still found, and its value keeps the blank after '=', as the check below
  // shows.
  Put(std::string("[other module]\nFlie=1\n[zantoriamk]\n  FILE = ") + "Sprzedaż.TXT"_mz +
      "\n[DekrSchema_4]\nNetto_4_11=" + "Sprzedaż"_mz + ",1,701\nrejestr4=SPRZ\n");
  char text[41] = "";
  ASSERT_EQ(Ini(8, "ZantoriaMK", "File", "%*s", 40, text), 0);
  EXPECT_EQ(std::string(text), std::string(" ") + "Sprzedaż.TXT"_mz);
  ASSERT_EQ(Ini(8, "DekrSchema_4", "Rejestr4", "%*s", 40, text), 0);
  EXPECT_STREQ(text, "SPRZ");
  ASSERT_EQ(Ini(8, "other module", "Flie", "%*s", 40, text), 0);
  // Poczta.ini is read through ReadIniValue, which applies none of the module's rules, so its
  // UTF-8 value is accepted.
  const std::string hostFile = t.host().options.configDir + "/Poczta.ini";
  std::ofstream(hostFile, std::ios::binary) << "[Poczta]\nSender=Sprzedaż <s@example.com>\n";
  EXPECT_TRUE(testing_support::IsOk(host::services::ReadIniValue(hostFile, "Poczta", "Sender")));
}

TEST_F(IniTest, WriteThatWouldBreakTheRulesIsRefusedAndFileKept) {
  using host::services::PluginSettingsRules;
  using host::services::WriteIniValue;
  Put("[ZantoriaMK]\nFile=a.txt\n");
  // The rules are picked by file name; the name differs from kFile only in case and still selects
  // the rules that refuse the key "Flie".
  const auto& rules = PluginSettingsRules("wtyczkig.INI");
  host::Status unknown = WriteIniValue(Path(), "ZantoriaMK", "Flie", "b.txt", {}, rules);
  EXPECT_EQ(unknown.code(), host::StatusCode::kInvalid);
  EXPECT_NE(unknown.message().find("nieznany klucz Flie"), std::string::npos);
  // A Mazovia value that would read as UTF-8 ("┼ą") could not be read back.
  host::Status foreign = WriteIniValue(Path(), "ZantoriaMK", "File", "\xC5\x86", {}, rules);
  EXPECT_EQ(foreign.code(), host::StatusCode::kInvalid);
  // Both refused writes left the file unchanged.
  EXPECT_EQ(Contents(), "[ZantoriaMK]\nFile=a.txt\n");
  // Another file of the module's: Mazovia values, keys of its own.
  EXPECT_TRUE(
      testing_support::IsOk(WriteIniValue(t.host().options.configDir + "/Inne.ini", "ZantoriaMK",
                                          "Flie", "x", {}, PluginSettingsRules("Inne.ini"))));
}

TEST(IniUtf8, MultiByteUtf8IsToldFromMazoviaAndFromBrokenUtf8) {
  struct Case {
    std::string value;
    bool utf8;
  };
  // The cases show IsMultiByteUtf8 is true only for well-formed UTF-8 with at least one multi-byte
  // sequence; pure ASCII, empty text, Mazovia bytes and malformed sequences are all false.
  const Case cases[] = {
      {"Sprzedaż", true},
      {"€ 100", true},
      {"\xF0\x9F\x98\x80", true},
      {"Sprzedaż"_mz, false},
      {"ASCII only", false},
      {"", false},
      {"\xC0\xAF", false},          // an overlong "/"
      {"\xC5", false},              // cut short
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond Unicode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(host::services::IsMultiByteUtf8(c.value), c.utf8);
  }
}

TEST(IniScan, LongestTextThatLeavesTheRestMatching) {
  struct Case {
    const char* value;
    const char* format;
    const char* first;
    int number;
    const char* second;
  };
  // Take "a,1,2,c". A first text of "a,1,2" leaves only "c", so no number follows and that split
  // fails. "a,1" leaves "2,c", giving 2 and "c", and as the longest split that works it wins over
  // "a".
  const Case cases[] = {
      {"a,b,1,c", "%*s,%d,%*s", "a,b", 1, "c"}, {"a,1,b,c", "%*s,%d,%*s", "a", 1, "b,c"},
      {"a,1,2,c", "%*s,%d,%*s", "a,1", 2, "c"}, {",-7,", "%*s,%d,%*s", "", -7, ""},
      {"x, 3,y", "%*s,%d,%*s", "x", 3, "y"},  // blanks before a number, as scanf takes them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char first[16], second[16];
    std::int16_t number = 0;
    using host::services::IniTarget;
    // Each target gives a kind, an int16 destination for numbers, or a text buffer with its width;
    // 15 leaves room for the terminator in the 16-byte buffers.
    std::vector<IniTarget> targets(3);
    targets[0] = {IniTarget::Kind::kText, nullptr, first, 15};
    targets[1] = {IniTarget::Kind::kInt16, &number, nullptr, 0};
    targets[2] = {IniTarget::Kind::kText, nullptr, second, 15};
    ASSERT_TRUE(testing_support::IsOk(host::services::ScanIniValue(c.value, c.format, targets)));
    EXPECT_STREQ(first, c.first);
    EXPECT_EQ(number, c.number);
    EXPECT_STREQ(second, c.second);
  }
}

}  // namespace

namespace {

// A golden settings file, corrupted one byte at a time: each version is either taken, and
// then a write of one key reads back while every other key keeps its value, or refused as a
// whole.
TEST(IniDocumentSweep, EveryCorruptedByteIsTakenOrRefusedCleanly) {
  using host::services::IniDocument;
  using host::services::IniLimits;
  const std::string golden =
      "; ustawienia\r\n[ZantoriaMK]\r\nOpcje=1,0,4,0,2\r\nDates=20240301,20240331\r\n"
      "File=/tmp/VOSTRA.TXT\r\n\r\n[DekrSchema_1]\r\nNetto_1_0=Opis, z przecinkiem,1,701-1\r\n";
  IniLimits limits;
  // A short line limit lets corrupted bytes that join two lines produce lines that are too long.
  // The re-parse below uses the default limits.
  limits.maxLineBytes = 64;
  // The replacements include every byte that has meaning in the format (NUL, line ends, '=',
  // brackets, ';' and the blank) plus ordinary bytes.
  const char replacements[] = {'\0', '\n', '\r', '=', '[', ']', ';', ' ', 'x', '\xA7'};
  int taken = 0, refused = 0;
  for (std::size_t at = 0; at < golden.size(); ++at) {
    for (char r : replacements) {
      std::string bytes = golden;
      // Every position is tried with each of the ten bytes, so there are golden.size() * 10 parses
      // in all.
      bytes[at] = r;
      SCOPED_TRACE("byte " + std::to_string(at) + " = " +
                   std::to_string(static_cast<unsigned char>(r)));
      host::Result<IniDocument> doc = IniDocument::Parse(bytes, limits);
      if (!doc.ok()) {
        EXPECT_FALSE(doc.failure().message().empty());
        ++refused;
        continue;
      }
      ++taken;
      // Dates is captured before the Set, so the round trip can be checked against whatever the
      // corrupted file held, including an absent key.
      auto datesBefore = doc->Get("ZantoriaMK", "Dates");
      doc->Set("ZantoriaMK", "File", "C:\\EXPORT\\VOSTRA.TXT");
      // The serialized result must parse again; a document that was accepted must never serialize
      // into one that is refused.
      host::Result<IniDocument> again = IniDocument::Parse(doc->Serialize(), IniLimits{});
      ASSERT_TRUE(testing_support::IsOk(again));
      EXPECT_EQ(again->Get("ZantoriaMK", "File"),
                std::optional<std::string>("C:\\EXPORT\\VOSTRA.TXT"));
      EXPECT_EQ(again->Get("ZantoriaMK", "Dates"), datesBefore);
    }
  }
  EXPECT_GT(refused, 0);  // the NUL bytes at least
  // Most single-byte changes should still yield a document that is accepted.
  EXPECT_GT(taken, refused);
}

}  // namespace
