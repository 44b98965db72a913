// The program's "db" commands: exit status and the message for a person.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/db_command.h"
#include "store/store.h"
#include "test_host.h"

namespace {

TEST(DbCommandTest, StatusAndMessagesOfTheCommands) {
  testing_support::TestHost h;
  std::string good = h.dir + "/good.json";
  std::string bad = h.dir + "/bad.json";
  std::ofstream(good) << R"({"contractors":[{"id":1,"name":"A"}]})";
  std::ofstream(bad) << R"({"contractors":[{"id":1,"name":"A\nB"}]})";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // part of standard error
  };
  const Case cases[] = {
      {{"sample", "--invoices", "3", "--seed", "9"}, 0, "3 faktur"},
      {{"sample", "--invoices", "-1"}, 2, "Błędna opcja"},
      {{"sample", "--invoices"}, 2, "Użycie"},
      {{"sample", "--pages", "3"}, 2, "Błędna opcja"},
      {{"import", good}, 0, "Zaimportowano"},
      {{"import", bad}, 1, "contractors[0] (id 1), pole \"name\": znak sterujący"},
      {{"import", h.dir + "/none.json"}, 1, "Nie można otworzyć pliku"},
      {{"import"}, 2, "Użycie"},
      {{"restore"}, 2, "Nieznane polecenie: db restore"},
      {{}, 2, "Użycie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + std::to_string(c.args.size()));
    testing::internal::CaptureStderr();
    int status = host::ExitStatus(host::app::RunDbCommand(h.host(), c.args));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The refused import left the good one in place; dump prints it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::ExitStatus(host::app::RunDbCommand(h.host(), {"dump"})), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(R"("id":1,"code":"","name":"A")"), std::string::npos) << out;
}

// A name with an escape sequence must not erase its own refusal and print a forged success:
// every name and value echoed shows its control bytes as "\xNN".
const std::string kSchema = std::string(VOSTRA_SOURCE_DIR) + "/host/store/fa3";
const std::string kSample =
    std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/FA_3_Przyklad_1.xml";

TEST(DbCommandTest, NamesAndValuesAreEchoedWithTheirControlBytesEscaped) {
  testing_support::TestHost h;
  const std::string forged = "a\x1B[2K\rzaimportowano\n";
  const std::string shown = "a\\x1B[2K\\x0Dzaimportowano\\x0A";
  const std::string folder = h.dir + "/ksef";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + forged + ".xml") << "<nie xml";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* before;  // standard error holds before + shown + after
    const char* after;
  };
  const Case cases[] = {
      {"a KSeF file's name", {"import-ksef", "--schema", kSchema, folder}, "ksef/", ".xml, "},
      {"a KSeF number",
       {"import-ksef", "--schema", kSchema, "--adopt-firm", "--ksef-number", forged, kSample},
       "\"",
       "\" nie jest numerem KSeF"},
      {"a path that is not there", {"import-ksef", h.dir + "/" + forged}, "/", "\n"},
      {"a file to import", {"import", h.dir + "/" + forged}, "/", "\n"},
      {"an option", {"import-ksef", "--" + forged, "x"}, "Błędna opcja: --", "\n"},
      {"a command", {forged}, "Nieznane polecenie: db ", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // A Windows file name cannot hold control bytes: no such file can be there to import.
    if (&c == &cases[0]) continue;
#endif
    testing::internal::CaptureStderr();
    EXPECT_NE(host::ExitStatus(host::app::RunDbCommand(h.host(), c.args)), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.before + shown + c.after), std::string::npos) << err;
    EXPECT_EQ(err.find_first_of("\x1B\r"), std::string::npos) << err;
  }
}

}  // namespace
