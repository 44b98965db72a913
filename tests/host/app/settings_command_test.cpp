// "vostra settings": values typed and shown in the terminal's code set, kept in the settings
// file in Mazovia, and the refusals of what the file cannot take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "process_support.h"

namespace app_test {
namespace {

class SettingsCommandTest : public ::testing::Test {
 protected:
  // vostra in a terminal whose locale is `locale` (and LOCPATH, when a test made a locale).
  ProcessResult Vostra(std::vector<std::string> args, const std::string& locale = "C.UTF-8") {
    std::vector<std::string> argv = {BuiltProgram("vostra").path,
                                     "--db",
                                     work.path() + "/db",
                                     "--config-dir",
                                     config,
                                     "--export-dir",
                                     work.path() + "/out"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"LC_ALL=" + locale};
    if (!localePath.empty()) {
      env.push_back("LOCPATH=" + localePath);
      // Where LOCPATH is set, glibc loses its split list of the path at the program's start,
      // before any code of the program runs; the leak checker of a sanitizer build is told so.
      const std::string suppressions = work.path() + "/lsan.supp";
      std::ofstream(suppressions) << "leak:__argz_add_sep\n";
      env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    }
    return app_test::Run(argv, env, work.path());
  }
  std::string Settings() { return ReadAll(config + "/WtyczkiG.ini"); }
  void PutSettings(const std::string& bytes) {
    std::filesystem::create_directories(config);
    std::ofstream(config + "/WtyczkiG.ini", std::ios::binary) << bytes;
  }

  TempDir work;
  std::string config = work.path() + "/config";
  std::string localePath;
};

// The probe's case: a Polish file name typed on a UTF-8 system lands in the file as Mazovia,
// reads back as typed, and the export then writes the file under that name.
TEST_F(SettingsCommandTest, ValueTypedInUtf8IsKeptInMazoviaAndReadBackAsTyped) {
  ProcessResult set = Vostra({"settings", "set", "ZantoriaMK", "File", "Sprzedaż.TXT"});
  ASSERT_EQ(set.status, 0) << set.err;
  ASSERT_EQ(Vostra({"settings", "set", "zantoriamk", "Opcje", "3,0,0,0,0"}).status, 0);
  EXPECT_EQ(Settings(),
            std::string("[ZantoriaMK]\nFile=") + "Sprzedaż.TXT"_mz + "\nOpcje=3,0,0,0,0\n");

  ProcessResult get = Vostra({"settings", "get", "ZantoriaMK", "File"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "Sprzedaż.TXT\n");
  ProcessResult list = Vostra({"settings", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "[ZantoriaMK]\nFile=Sprzedaż.TXT\nOpcje=3,0,0,0,0\n");

  // A decree description with Polish letters, which an editor on this system could not type
  // into the file, reaches the export file (Windows-1250) as typed.
  ASSERT_EQ(
      Vostra({"settings", "set", "DekrSchema_1", "Vat_1", "Sprzedaż łódzka,1,210-1-20"}).status, 0);
  ASSERT_EQ(Vostra({"db", "sample", "--invoices", "5"}).status, 0);
  ProcessResult run = Vostra({"--unattended", "run", "Eksport Zantoria 3.0 (towary)"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string exported = ReadAll(work.path() + "/out/Sprzedaż.TXT");
  EXPECT_NE(exported.find("Sprzeda\xBF \xB3\xF3"
                          "dzka"),
            std::string::npos);
}

TEST_F(SettingsCommandTest, WhatTheFileCannotTakeIsRefusedAndTheFileKept) {
  const std::string before = "[ZantoriaMK]\nFile=a.txt\n[DekrSchema_1]\nRejestr1=SPRZ\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"settings", "set", "ZantoriaMK", "File", "€uro.txt"},
       1,
       "wartość zawiera znak \"€\", którego nie ma w stronie kodowej Mazovia"},
      {{"settings", "set", "ZantoriaMK", "File", "Sprzeda\xBF.txt"},
       1,
       "wartość nie jest tekstem w kodowaniu terminala (UTF-8)"},
      {{"settings", "set", "ZantoriaMK", "Flie", "b.txt"}, 1, "nieznany klucz Flie"},
      {{"settings", "set", "DekrSchema_1", "Netto_1_12", "a,1,701"}, 1, "nieznany klucz"},
      {{"settings", "set", "ZantoriaMK", "File", "two\nlines"}, 1, "niedozwolona"},
      {{"settings", "get", "ZantoriaMK", "Dates"}, 1, "brak ustawienia [ZantoriaMK] Dates"},
      {{"settings", "list", "Brak"}, 1, "nie ma sekcji [Brak]"},
      {{"settings"}, 2, "vostra settings list"},
      {{"settings", "get", "ZantoriaMK"}, 2, "vostra settings list"},
      {{"settings", "unset", "ZantoriaMK", "File"}, 2, "vostra settings list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
#ifdef _WIN32
    // A Windows command line is UTF-16: a byte that is not UTF-8 never reaches the program.
    if (&c == &cases[1]) continue;
#endif
    PutSettings(before);
    ProcessResult r = Vostra(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Settings(), before);
  }
}

// A value written into the file by hand in UTF-8 is refused with its line, and the message says
// how to write it; the command then writes it as the file wants it.
TEST_F(SettingsCommandTest, HandWrittenUtf8ValueIsToldWithTheWayToWriteIt) {
  PutSettings("[ZantoriaMK]\nFile=Sprzedaż.TXT\n");
  ProcessResult get = Vostra({"settings", "get", "ZantoriaMK", "File"});
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.err.find("wiersz 2: wartość klucza File jest zapisana w UTF-8"), std::string::npos)
      << get.err;
  EXPECT_NE(get.err.find("vostra settings set ZantoriaMK File WARTOŚĆ"), std::string::npos)
      << get.err;
  // The export stops on it too, before it writes anything.
  ASSERT_EQ(Vostra({"db", "sample", "--invoices", "5"}).status, 0);
  ProcessResult run = Vostra({"--unattended", "run", "Eksport Zantoria 3.0 (towary)"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("zapisana w UTF-8"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(platform::Utf8Path(work.path() + "/out/Sprzedaż.TXT")));
}

#ifndef _WIN32
// A terminal in another code set: its bytes are converted both ways. The locale is made for the
// test, since a machine need not have it.
TEST_F(SettingsCommandTest, TerminalInLatin2TypesAndReadsItsOwnBytes) {
  localePath = work.path() + "/locales";
  std::filesystem::create_directories(localePath);
  const std::string make =
      "localedef -i pl_PL -f ISO-8859-2 " + localePath + "/pl_PL.ISO-8859-2 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make pl_PL.ISO-8859-2";
  const std::string locale = "pl_PL.ISO-8859-2";
  const std::string latin2 = "Sprzeda\xBF \xB3\xF3\xE6";  // "Sprzedaż łóć" in ISO-8859-2
  ProcessResult set = Vostra({"settings", "set", "ZantoriaMK", "File", latin2}, locale);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(Settings(), std::string("[ZantoriaMK]\nFile=") + "Sprzedaż łóć"_mz + "\n");
  ProcessResult get = Vostra({"settings", "get", "ZantoriaMK", "File"}, locale);
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, latin2 + "\n");
  // A Mazovia character that Latin-2 lacks cannot be shown there.
  PutSettings(std::string("[ZantoriaMK]\nFile=") + "½"_mz + "\n");
  ProcessResult unshown = Vostra({"settings", "get", "ZantoriaMK", "File"}, locale);
  EXPECT_EQ(unshown.status, 1);
  EXPECT_NE(unshown.err.find("nie da się pokazać w kodowaniu terminala (ISO-8859-2)"),
            std::string::npos)
      << unshown.err;
}
#endif

}  // namespace
}  // namespace app_test
