// Failures that keep their reasons, as a user of the program meets them: standard output that
// cannot be written, and a database that cannot be written, found before the export writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_support.h"

namespace app_test {
namespace {

#ifndef _WIN32
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Every command that writes to standard output fails when the output is lost, and says so.
TEST(Reasons, StandardOutputThatCannotBeWrittenFailsTheCommand) {
  TempDir work;
  const std::string db = work.path() + "/data/vostra.db";
  ASSERT_EQ(
      RunVostra(work.path(), work.path() + "/out", {"db", "sample", "--invoices", "3"}).status, 0);
  std::ofstream(work.path() + "/some.txt") << "x";
  const std::vector<std::vector<std::string>> commands = {
      {"plugins"},
      {"--help"},
      {"--version"},
      {"db", "dump"},
      {"check", work.path() + "/some.txt"},
      {"settings", "list"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(testing::PrintToString(command));
    std::string line = "exec " + Quoted(BuiltProgram("vostra").path) + " --db " + Quoted(db) +
                       " --config-dir " + Quoted(work.path() + "/config");
    for (const std::string& arg : command) line += " " + Quoted(arg);
    ProcessResult r = app_test::Run({"/bin/sh", "-c", line + " >/dev/full"}, {}, work.path());
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("nie można pisać na standardowe wyjście"), std::string::npos) << r.err;
  }
}

// A database the program can read but not write is refused before the export writes its file,
// with the reason: a run could not mark what it exported. (Root writes any file, so the program
// then runs under the unprivileged uid 65534.)
TEST(Reasons, DatabaseThatCannotBeWrittenIsRefusedBeforeTheFile) {
  TempDir work;
  const std::string db = work.path() + "/vostra.db";
  ASSERT_EQ(
      RunVostra(work.path(), work.path() + "/out", {"--db", db, "db", "sample", "--invoices", "3"})
          .status,
      0);
  namespace fs = std::filesystem;
  std::ofstream(work.path() + "/config/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n";
  for (const std::string& folder : {work.path(), work.path() + "/config", work.path() + "/out"})
    fs::permissions(folder, fs::perms::all);
  fs::permissions(work.path() + "/config/WtyczkiG.ini", fs::perms::all);
  fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> argv = {BuiltProgram("vostra").path,
                                   "--db",
                                   db,
                                   "--config-dir",
                                   work.path() + "/config",
                                   "--export-dir",
                                   work.path() + "/out",
                                   "--unattended",
                                   "run",
                                   "Eksport Zantoria 3.0 (towary)"};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ProcessResult r = app_test::Run(argv, {}, work.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("jest tylko do odczytu (attempt to write a readonly database)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(work.path() + "/out/VOSTRA.TXT"));
}
#endif

}  // namespace
}  // namespace app_test
