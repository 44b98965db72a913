// Ctrl+C, SIGTERM and SIGHUP sent to the program in the middle of its long commands: each ends
// at its next safe point with a message and the status of its row in the table of exit
// statuses (128 + the signal when nothing was published, 3 when a published file's packing,
// mail or marks were left undone), leaving no temporary or lock file and the database whole.
// Signals are sent with kill(2): these run on Linux; the Windows console's events reach the
// same handler (platform::SetBreakHandler).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include "program.h"
#include "scripted_smtp_server.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedSmtpServer;

const std::string kSettings =
    "[ZantoriaMK]\nOpcje=3,0,0,0,0\n"
    "[DekrSchema_1]\nRejestr1=SPRZ\nRejestr2=EXP\nRejestr3=KOR\nRejestr4=KEXP\n";
const char kPrevious[] = "poprzedni eksport\r\n";

std::string Fixture() {
  return std::string(VOSTRA_SOURCE_DIR) + "/tests/plugin/run/fixtures/invoices.json";
}

std::string Count(Workspace& w, const char* table) {
  std::vector<std::string> n =
      Database(w.Db()).Column(std::string("SELECT count(*) FROM ") + table);
  return n.empty() ? "?" : n[0];
}

bool HasFileStartingWith(const std::string& folder, const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) return true;
  return false;
}

struct Case {
  const char* name;
  std::function<void(Workspace&)> arrange;
  std::vector<std::string> args;
  std::function<bool(Workspace&)> underWay;  // the moment to send the signal
  int signal;
  int status;
  std::vector<std::string> said;  // pieces of standard error
  std::function<void(Workspace&)> check;
};

TEST(Break, EverySignalEndsTheCommandAtASafePointWithTheStatusOfWhatWasDone) {
  ScriptedSmtpServer silent(ScriptedSmtpServer::Script::kSilent);
  ASSERT_NE(silent.port(), 0);
  const std::string mailSettings =
      "[Poczta]\nTransport=smtp\nSmtpUrl=smtp://127.0.0.1:" + std::to_string(silent.port()) +
      "\nSender=a@b.pl\nRecipient=c@d.pl\n";
  std::string markedBefore;
  const Case cases[] = {
      {"SIGTERM while the export writes its file",
       [&](Workspace& w) {
         ASSERT_EQ(w.Vostra({"db", "sample", "--invoices", "20000"}).status, 0);
         w.Settings(kSettings);
         markedBefore = std::to_string(Database(w.Db()).Marked().size());
       },
       {"--unattended", "run", kExport},
       [](Workspace& w) { return HasFileStartingWith(w.ExportDir(), "VOSTRA.TXT.vostra-"); },
       SIGTERM,
       143,
       {"polecenie przerwane (SIGTERM), nie zapisano pliku"},
       [&](Workspace& w) {
         EXPECT_EQ(ReadFile(w.ExportPath()), kPrevious);
         EXPECT_EQ(std::to_string(Database(w.Db()).Marked().size()), markedBefore);
       }},
      {"SIGHUP while the archive is mailed",
       [&](Workspace& w) {
         ASSERT_EQ(w.Vostra({"db", "import", Fixture()}).status, 0);
         w.Settings("[ZantoriaMK]\nOpcje=3,1,0,0,0\n" + kSettings.substr(kSettings.find("[D")));
         WriteFile(w.Config() + "/Poczta.ini", mailSettings);
       },
       {"--unattended", "run", kExport},
       [](Workspace& w) { return fs::exists(w.ExportDir() + "/VOSTRA.zip"); },
       SIGHUP,
       3,
       {"polecenie przerwane (SIGHUP) po zapisaniu pliku; nie wykonano: wysyłka, zaznaczenie "
        "dokumentów.",
        "Zapisano plik: "},
       [](Workspace& w) {
         EXPECT_TRUE(fs::is_regular_file(w.ExportDir() + "/VOSTRA.zip"));
         EXPECT_TRUE(Database(w.Db()).Marked().empty());
       }},
      {"Ctrl+C while sample data is made",
       [](Workspace& w) {
         ASSERT_EQ(w.Vostra({"db", "import", Fixture()}).status, 0);
       },
       {"db", "sample", "--invoices", "300000"},
       [](Workspace& w) {
         std::error_code e;
         return fs::file_size(w.Db() + "-wal", e) > (4u << 20) && !e;
       },
       SIGINT,
       130,
       {"przerwano (Ctrl+C), nic nie zostało zapisane"},
       [](Workspace& w) { EXPECT_EQ(Count(w, "invoice"), "5"); }},
      {"SIGTERM between two KSeF files",
       [](Workspace& w) {
         fs::create_directories(w.dir + "/ksef");
         const std::string sample =
             std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/FA_3_Przyklad_1.xml";
         // The import stores its files in batches (up to 500 files or a second of work): enough
         // files that the signal comes after the first batch and well before the last.
         for (int i = 0; i < 3000; ++i)
           fs::copy_file(sample, w.dir + "/ksef/f" + std::to_string(1000 + i) + ".xml");
       },
       {},  // set below: the folder is the workspace's
       [](Workspace& w) { return fs::exists(w.Db()) && Count(w, "invoice") == "1"; },
       SIGTERM,
       143,
       {"Import przerwany (SIGTERM) przed plikiem"},
       [](Workspace& w) { EXPECT_EQ(Count(w, "invoice"), "1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    c.arrange(w);
    WriteFile(w.ExportPath(), kPrevious);
    std::vector<std::string> args = c.args;
    if (args.empty())
      args = {"db",
              "import-ksef",
              "--adopt-firm",
              "--schema",
              std::string(VOSTRA_SOURCE_DIR) + "/host/store/fa3",
              w.dir + "/ksef"};

    std::unique_ptr<Child> child = w.Start(args);
    ASSERT_TRUE(WaitFor([&] { return c.underWay(w) || !child->Running(); }, 60s));
    ASSERT_TRUE(child->Running()) << "the command ended before the signal";
    ASSERT_EQ(::kill(static_cast<pid_t>(child->pid()), c.signal), 0);
    Finished r = child->Wait();

    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& piece : c.said)
      EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    EXPECT_TRUE(HostLeftovers(w.ExportDir()).empty());
    EXPECT_TRUE(HostLeftovers(w.dir).empty());
    EXPECT_EQ(Database(w.Db()).Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    c.check(w);
  }
}

}  // namespace
}  // namespace reliability

#endif  // _WIN32
