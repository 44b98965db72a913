// The program vostra as a user runs it, in child processes over a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  }
}

}  // namespace
}  // namespace app_test
