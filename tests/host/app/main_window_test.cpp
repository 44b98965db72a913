// The main window on a host of the test's own, driven by key scripts: the menu of the plug-ins'
// commands, a run from it, and the preview of the export file.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/plugins.h"
#include "core/encoding.h"
#include "export_check.h"
#include "recording_sink.h"
#include "test_host.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void Keys(const std::string& keys) {
    test.host().options.keys = keys;
    test.host().options.screenDump = test.dir + "/screen.txt";
  }
  std::string Screen() { return testing_support::TestHost::ReadFile(test.dir + "/screen.txt"); }

  testing_support::TestHost test;
  testing_support::RecordingSink messages;
  host::MessageSinkScope sinkScope{test.host(), &messages};
};

// One invoice of the month of the tests' today, so that an export has something to write.
constexpr const char* kOneInvoice = R"({"format": "vostra-host-data/1",
    "invoices": [{"documentId": 1, "kind": 811, "number": "FV 1/03/2024",
                  "issueDate": "2024-03-05", "saleDate": "2024-03-05"}]})";

TEST_F(MainWindowTest, MainWindowRunsACommandFromAKeyScript) {
  test.host().options.pluginsDir = VOSTRA_PLUGIN_DIR;
  test.host().options.unattended = false;
  test.host().unattendedFlag = 0;
  ASSERT_TRUE(test.Import(kOneInvoice));
  test.host().plugins->LoadAll();
  ASSERT_FALSE(test.host().plugins->Commands().empty());
  // Enter opens the options dialog, the box "s" is ticked, F12 runs the export and Enter
  // closes the summary box; q leaves the main window.
  Keys("Enter Alt+s F12 Enter q");
  EXPECT_TRUE(host::app::RunMainWindow(test.host()).ok());
  EXPECT_TRUE(testing_support::FilePassesCheck(test.host().options.exportDir + "/VOSTRA.TXT"));
  const std::string ini = host::MazoviaToUtf8(
      testing_support::TestHost::ReadFile(test.host().options.configDir + "/WtyczkiG.ini"));
  EXPECT_NE(ini.find("Opcje=1,"), std::string::npos) << ini;
  EXPECT_EQ(test.host().messages, &messages);  // the window's own sink is gone again
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Eksport Zantoria 3.0 (towary)"), std::string::npos) << screen;
}

TEST_F(MainWindowTest, InTheMainWindowThePreviewShowsTheExportFileWithItsTabsExpanded) {
  test.host().options.pluginsDir = VOSTRA_PLUGIN_DIR;
  test.host().unattendedFlag = 0;
  std::ofstream(test.host().options.configDir + "/WtyczkiG.ini")
      << "[EksportZantoriaTowary]\nPytaj=1\n[ZantoriaMK]\nOpcje=1,0,4,0,0\n";
  ASSERT_TRUE(test.Import(kOneInvoice));
  test.host().plugins->LoadAll();
  Keys("Enter F12");  // the script ends in the viewer
  EXPECT_TRUE(host::app::RunMainWindow(test.host()).ok());
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Podgląd pliku — "), std::string::npos) << screen;
  EXPECT_NE(screen.find("║INFO{"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║        Nazwa programu ="), std::string::npos) << screen;
}

// The main window's own entry after the plug-ins' commands checks a file chosen in the file
// chooser and shows the report.
TEST_F(MainWindowTest, TheMenuChecksAChosenExportFileAndShowsTheReport) {
  test.host().options.pluginsDir = VOSTRA_PLUGIN_DIR;
  test.host().plugins->LoadAll();
  ASSERT_EQ(test.host().plugins->Commands().size(), 1u);
  std::ofstream(test.host().options.exportDir + "/VOSTRA.TXT", std::ios::binary)
      << "INFO{\r\n}\r\nkoniec\r\n";
  Keys("Down Enter Enter");  // the check, then the file the chooser offers; the script ends
  EXPECT_TRUE(host::app::RunMainWindow(test.host()).ok());
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Sprawdzenie pliku"), std::string::npos) << screen;
  EXPECT_NE(screen.find("VOSTRA.TXT:3: błąd: wiersz \"koniec\""), std::string::npos) << screen;
  EXPECT_NE(screen.find("Wynik: plik z błędami: błędy: 1"), std::string::npos) << screen;
}

}  // namespace
