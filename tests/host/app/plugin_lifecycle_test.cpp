// The plug-in's lifecycle for real: the module ExportZantoriaV3Towary.so, loaded by the host's
// plug-in manager in a child process that finds one build of TOVRAN first (testhosts/<case>).
#include <gtest/gtest.h>

#include <string>

#include "abi/codepage.h"
#include "process_support.h"

namespace app_test {
namespace {

// The module's display name: the host copies it from the buffer the module fills, and it names the
// one command and appears inside the refusal reports below.
const std::string kDisplay = "Eksport Zantoria 3.0 (towary)";
const std::string kBase = kModule;

// Expected report when the host lacks functions the module imports: list names the function
// numbers and pronoun must agree with it, "jej" for one function and "ich" for several; the pieces
// are joined so the result equals the module's message byte for byte.
std::string MissingText(const std::string& list, const char* pronoun) {
  return "Wtyczka \"" + kDisplay + "\" potrzebuje zaimportować\n"_mz + list +
         " z modułu głównego,\njednak moduł główny "_mz + pronoun +
         " nie posiada. Aby naprawić tę sytuację\nzainstaluj aktualizację programu oraz "
         "wtyczki.\n\nWTYCZKA NIE ZOSTANIE ZAŁADOWANA!!!\n"_mz;
}

// Expected report of record sizes that do not match. Each row passed in carries its own leading
// control-byte sequence and tab-separated columns: table name, size in the module, size in the
// program, with "brak" where the program has no such table.
std::string SizesText(const std::string& rows) {
  return "Rozmiary rekordów niektórych tabel nie zgadzają się\nmiędzy programem a wtyczką '"_mz +
         kDisplay + "' (moduł '"_mz + kBase +
         "'):\n\n\x01tl18l33\x01TABELA\tWE WTYCZCE\tW PROGRAMIE\n" + rows + "\nModuł \x02"_mz +
         kBase + "\x01\nNIE zostanie załadowany!"_mz;
}

// Expected report when the module and the program are of different versions; it names the module
// file twice.
std::string VersionText() {
  return "Moduł \""_mz + kBase +
         "\" i program występują w różnych wersjach!\n\nZostał zakualizowany tylko program "
         "albo tylko moduł,\na nie oba jednocześnie! Aby naprawić tę sytuację\nzainstaluj "
         "aktualizację programu wraz z modułem \""_mz +
         kBase + "\".\n\nMODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"_mz;
}

// Runs plugin_probe, built for the given host variant, in a child process over a temporary work
// folder, and parses its standard output. The status and streams go to result for the caller to
// check; a parse error fails the test here, but the parsed plug-ins are still returned.
std::vector<ProbedPlugin> Probe(const std::string& variant, ProcessResult* result) {
  TempDir work;
  Program probe = BuiltProgram("plugin_probe", variant);
  *result = app_test::Run({probe.path, kPlugins, work.path()}, probe.env, work.path());
  std::string error;
  auto plugins = ParseProbe(result->out, &error);
  EXPECT_EQ(error, "");
  return plugins;
}

// Every variant here must end with the module refused after its name is copied, no command
// registered and exactly one message, titled "STOP!!!", whose text is the case's report.
TEST(PluginLifecycle, EachKindOfHostThatDoesNotFitGetsItsOwnReport) {
  struct Case {
    const char* variant;
    std::string report;  // the one message the module showed, Mazovia, byte for byte
  };
  const Case cases[] = {
      {"missing_one", MissingText("funkcję o numerze 52030"_mz, "jej")},
      {"missing_two", MissingText("funkcje o numerach 30018, 52156", "ich")},
      {"missing_nine",
       MissingText("funkcje o numerach 30005, 30018, 32300, 38417, 40008, 40101, 41611, 41613",
                   "ich")},
      {"table47_255", SizesText("\x01tp25p40\x01Tspr_kor_dok\t256\t255\n")},
      {"tables_44_59", SizesText("\x01tp25p40\x01Tspr\t1469\t1470\n\x01tp25p40\x01"
                                 "d_dek\t2750\tbrak\n")},
      {"table59_unknown", SizesText("\x01tp25p40\x01"
                                    "d_dek\t2750\tbrak\n")},
      {"version111", VersionText()},
      {"rejects", "Licencja modułu wygasła (100% stanowisk zajętych)."_mz},
      {"features4", "Program nie obsługuje cech 0x00000004,\nktóre są niezbędne dla modułu '"_mz +
                        kDisplay + "'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    ProcessResult result;
    std::vector<ProbedPlugin> plugins = Probe(c.variant, &result);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(plugins.size(), 1u);
    const ProbedPlugin& p = plugins[0];
    EXPECT_EQ(p.file, kBase);
    EXPECT_EQ(p.state, "refused");
    EXPECT_TRUE(p.announced);
    EXPECT_EQ(p.name, kDisplay);  // copied before the module refused
    EXPECT_TRUE(p.commands.empty());
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].title, "STOP!!!");
    EXPECT_EQ(p.messages[0].text, c.report);
    // Shutdown asks to unregister 31028 and leaves the buffer alone, also when the host
    // lacks the unregistering function (missing_nine).
    EXPECT_EQ(p.shutdown, "0 0 1");
  }
}

// An empty variant is the host that fits: no report is announced and command 31028 is registered
// under the display name.
TEST(PluginLifecycle, AFittingHostGetsTheCommandUntilShutdown) {
  ProcessResult result;
  std::vector<ProbedPlugin> plugins = Probe("", &result);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(plugins.size(), 1u);
  const ProbedPlugin& p = plugins[0];
  EXPECT_EQ(p.state, "loaded");
  EXPECT_FALSE(p.announced);
  EXPECT_EQ(p.name, kDisplay);
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].first, 31028);
  EXPECT_EQ(p.commands[0].second, kDisplay);
  // Messages may still be shown at start, but none of them may be a refusal.
  for (const ProbedMessage& m : p.messages) EXPECT_NE(m.title, "STOP!!!");
  EXPECT_EQ(p.shutdown, "0 0 1");
}

// A host that passes the first check but fails a later one: the module stays loaded yet registers
// no command.
TEST(PluginLifecycle, AnOldHostGetsTheErrorAndNoCommand) {
  ProcessResult result;
  std::vector<ProbedPlugin> plugins = Probe("hostword257", &result);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(plugins.size(), 1u);
  const ProbedPlugin& p = plugins[0];
  EXPECT_EQ(p.state, "loaded");  // 30001 accepted the host; 30008 found it too old
  EXPECT_TRUE(p.commands.empty());
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].text, "Wtyczka wymaga nowszego programu (klasa CIdentDokZaznacz)!");
}

// The real program, built against the table47_255 host, must print the refusal for a person: the
// control bytes of the message markup are consumed, not echoed.
TEST(PluginLifecycle, PluginsCommandRendersTheReportForAPerson) {
  TempDir work;
  Program vostra = BuiltProgram("vostra", "table47_255");
  ProcessResult result = app_test::Run({vostra.path, "--db", work.path() + "/db", "--config-dir",
                                        work.path() + "/cfg", "--plugins", kPlugins, "plugins"},
                                       vostra.env, work.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(kModule + ": odrzucona"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("STOP!!!"), std::string::npos);
  EXPECT_NE(result.out.find("Rozmiary rekordów niektórych tabel"), std::string::npos);
  EXPECT_NE(result.out.find("NIE zostanie załadowany!"), std::string::npos);
  EXPECT_EQ(result.out.find('\x01'), std::string::npos);
  EXPECT_EQ(result.out.find('\x02'), std::string::npos);
  // The table's columns stand where its tab stops put them.
  EXPECT_NE(result.out.find("TABELA"), std::string::npos);
  std::size_t row = result.out.find("Tspr_kor_dok");
  ASSERT_NE(row, std::string::npos);
  // If no line end comes before the row, rfind gives npos and adding one wraps to zero, the start
  // of the output.
  std::size_t lineStart = result.out.rfind('\n', row) + 1;
  // If no line end follows, find gives npos and substr takes the rest of the output.
  std::string line = result.out.substr(lineStart, result.out.find('\n', row) - lineStart);
  EXPECT_NE(line.find("256"), std::string::npos) << line;
  EXPECT_NE(line.find("255"), std::string::npos) << line;
}

}  // namespace
}  // namespace app_test
