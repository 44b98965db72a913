// The export's dialogs as the user sees them: vostra driven by key scripts over the sample
// database, each screen compared with the one kept in screens/. The same files serve every
// build, so a dialog that draws differently on one system fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "process_support.h"

namespace app_test {
namespace {

TEST(ScreenDump, TheExportDialogsLookAsKept) {
  struct Case {
    const char* screen;  // file in screens/
    const char* keys;
  };
  const Case cases[] = {
      {"options_general.txt", "Tab Space"},  // the first tab, a box ticked
      {"options_decrees.txt", "F3"},         // the decrees tab
      // schema 2, "Konfig" of the corrections, the goods chooser open over it
      {"decree_goods.txt", "F3 Right i BackTab BackTab BackTab Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    TempDir work;
    const std::string config = work.path() + "/config";
    std::filesystem::create_directories(platform::Utf8Path(config));
    // A file name of its own, so that the dialog shows no folder of this run.
    std::ofstream(platform::Utf8Path(config + "/WtyczkiG.ini"))
        << "[ZantoriaMK]\nFile=VOSTRA.TXT\n";
    const std::vector<std::string> common = {BuiltProgram("vostra").path,
                                             "--db",
                                             work.path() + "/vostra.db",
                                             "--config-dir",
                                             config,
                                             "--export-dir",
                                             work.path(),
                                             "--today",
                                             "2024-03-15"};
    std::vector<std::string> sample = common;
    sample.insert(sample.end(), {"db", "sample", "--seed", "1"});
    ProcessResult made = app_test::Run(sample, {}, work.path());
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string dump = work.path() + "/screen.txt";
    std::vector<std::string> run = common;
    run.insert(run.end(),
               {"--keys", c.keys, "--screen-dump", dump, "run", "Eksport Zantoria 3.0 (towary)"});
    ProcessResult shown = app_test::Run(run, {}, work.path());
    // The script runs out with the dialog open, which cancels it: no file, status 1.
    EXPECT_EQ(shown.status, 1) << shown.err;
    EXPECT_EQ(ReadAll(dump), ReadAll(VOSTRA_TEST_DATA "/screens/" + std::string(c.screen)));
  }
}

}  // namespace
}  // namespace app_test
