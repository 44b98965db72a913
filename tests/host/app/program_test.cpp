// The program vostra as a user runs it, in child processes over a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export_check.h"
#include "platform/files.h"
#include "process_support.h"

namespace app_test {
namespace {

class ProgramTest : public ::testing::Test {
 protected:
  ProcessResult Vostra(const std::vector<std::string>& args) {
    return RunVostra(work.path(), exportDir, args);
  }
  TempDir work;
  std::string exportDir = work.path() + "/out";  // UTF-8
};

TEST_F(ProgramTest, CommandsAnswerWithTheirStatusAndAPolishMessage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* stream;  // "out" or "err"
    std::string text;
  };
  const Case cases[] = {
      {{"--help"}, 0, "out", "Użycie: vostra"},
      {{"--bogus", "plugins"}, 2, "err", "Nieznana opcja: --bogus"},
      {{"--today", "2024-02-30", "plugins"}, 2, "err", "Niepoprawna data"},
      {{"eksportuj"}, 2, "err", "nieznane polecenie \"eksportuj\""},
      {{"plugins", "x"}, 2, "err", "nie przyjmuje argumentów"},
      {{"run"}, 2, "err", "wymaga jednej nazwy"},
      {{"run", "Nie ma takiego"}, 1, "err", "nie ma polecenia \"Nie ma takiego\""},
      {{"run", "€"}, 2, "err", "spoza polskiego zestawu znaków"},
      {{"plugins"}, 0, "out", kModule + ": załadowana"},
      {{}, 2, "err", "wymaga terminala"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProcessResult r = Vostra(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& stream = std::string(c.stream) == "out" ? r.out : r.err;
    EXPECT_NE(stream.find(c.text), std::string::npos) << stream;
  }
}

// The program and the module it was built with take their versions from one place: what
// --version prints is the product and product version that the module's version record names.
TEST_F(ProgramTest, VersionIsTheProductVersionThatTheModuleCarries) {
  ProcessResult version = Vostra({"--version"});
  ProcessResult plugins = Vostra({"plugins"});
  ASSERT_EQ(version.status, 0) << version.err;
  ASSERT_EQ(plugins.status, 0) << plugins.err;
  // "  wersja: <file version> (<product> <product version>, skompilowano <date>)"
  const std::size_t open = plugins.out.find(" (", plugins.out.find("wersja: "));
  const std::size_t end = plugins.out.find(", skompilowano", open);
  ASSERT_NE(end, std::string::npos) << plugins.out;
  std::string printed = version.out;
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  EXPECT_EQ(printed, plugins.out.substr(open + 2, end - open - 2));
  EXPECT_EQ(printed.rfind("Vostra Nova ", 0), 0u) << printed;
}

TEST_F(ProgramTest, InstallNoticeIsPrintedOnceOnAFreshMachine) {
  ProcessResult first = Vostra({"plugins"});
  ProcessResult second = Vostra({"plugins"});
  EXPECT_NE(first.err.find("Zainstalowano wtyczkę do programu:"), std::string::npos) << first.err;
  EXPECT_EQ(second.err.find("Zainstalowano wtyczkę"), std::string::npos) << second.err;
  EXPECT_NE(ReadAll(work.path() + "/config/WtyczkiG.ini").find("Pytaj=1"), std::string::npos);
}

TEST_F(ProgramTest, InstallNoticeFollowsTheStoredAnswer) {
  struct Case {
    const char* stored;
    bool shown;
  };
  const Case cases[] = {{"0", true}, {"1", false}, {"-1", false}, {"65536", true}, {"abc", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::filesystem::create_directories(work.path() + "/config");
    std::FILE* ini = std::fopen((work.path() + "/config/WtyczkiG.ini").c_str(), "wb");
    ASSERT_NE(ini, nullptr);
    std::fprintf(ini, "[EksportZantoriaTowary]\nPytaj=%s\n", c.stored);
    std::fclose(ini);
    ProcessResult r = Vostra({"plugins"});
    EXPECT_EQ(r.err.find("Zainstalowano wtyczkę") != std::string::npos, c.shown) << r.err;
  }
}

// The export folder may carry Polish letters (a Windows user's folder does): the program takes
// it from its command line, writes the file there and names it as the system writes paths, with
// one kind of separator (backslashes on Windows).
TEST_F(ProgramTest, UnattendedExportSaysWhereTheFileWent) {
  for (const char* folder : {"out", "Eksport Łódź żółć"}) {
    SCOPED_TRACE(folder);
    exportDir = work.path() + "/" + folder;
    const std::string db = exportDir + "/vostra.db";  // in the export folder, as the demo has it
    ASSERT_EQ(Vostra({"--db", db, "db", "sample"}).status, 0);
    std::ofstream(work.path() + "/config/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n";
    ProcessResult r = Vostra({"--db", db, "--unattended", "run", "Eksport Zantoria 3.0 (towary)"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = exportDir + "/VOSTRA.TXT";
    EXPECT_NE(r.err.find("Zapisano plik: " + platform::SystemPathText(file) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("vostra.db"), std::string::npos) << r.err;  // the host's own files
    EXPECT_NE(r.err.find("Ilość dok. sprzedaży:"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(platform::Utf8Path(file)));
    EXPECT_TRUE(testing_support::FilePassesCheck(file));
    // Standard error is a file here: no progress line is written into it.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Dokumenty:"), std::string::npos) << r.err;
  }
}

// "vostra check": the report on standard output with the line of every finding, and the exit
// status that tells a sound file (0), one with errors (1) and one that cannot be read (2).
TEST_F(ProgramTest, CheckTellsASoundFileFromADamagedOneAndOneThatCannotBeRead) {
  const std::string db = work.path() + "/data/vostra.db";
  ASSERT_EQ(Vostra({"--db", db, "db", "sample", "--invoices", "30"}).status, 0);
  std::filesystem::create_directories(work.path() + "/config");
  std::ofstream(work.path() + "/config/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n";
  ASSERT_EQ(Vostra({"--unattended", "run", "Eksport Zantoria 3.0 (towary)"}).status, 0);
  const std::string file = exportDir + "/VOSTRA.TXT";
  const std::string sound = ReadAll(file);
  // The damaged copy: the closing "}" of the first position is gone.
  std::string damaged = sound;
  const std::size_t position = damaged.find("\t\tPozycja dokumentu{");
  ASSERT_NE(position, std::string::npos);
  const std::size_t removed = damaged.find("\r\n\t\t}\r\n", position) + 2;
  damaged.erase(removed, 5);
  const std::string damagedPath = work.path() + "/uszkodzony.txt";
  std::ofstream(damagedPath, std::ios::binary) << damaged;
  // The finding stands on the line that follows the lost one.
  std::size_t line = 1;
  for (std::size_t i = 0; i < removed; ++i) line += damaged[i] == '\n';

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // in standard output
    std::string err;  // in standard error
  };
  const Case cases[] = {
      {{"check", file}, 0, "Wynik: plik poprawny", ""},
      {{"check", damagedPath}, 1, "Wynik: plik z błędami: błędy: 1,", ""},
      {{"check", work.path() + "/brak.txt"}, 2, "", "vostra: Nie można odczytać pliku "},
      {{"check", work.path()}, 2, "", "to jest folder"},
      {{"check"}, 2, "", "wymaga jednego pliku"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcessResult r = Vostra(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const ProcessResult r = Vostra({"check", damagedPath});
  const std::string finding = platform::SystemPathText(damagedPath) + ":" + std::to_string(line) +
                              ": błąd: brak \"}\" bloku Pozycja dokumentu";
  EXPECT_EQ(r.out.find(finding), 0u) << r.out;
  EXPECT_NE(r.out.find("Dokumenty: "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace app_test
