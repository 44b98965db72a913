// The program in a real terminal: vostra without a command runs in a detached tmux session of
// 100 x 35 cells, is driven with send-keys and read with capture-pane. Skipped where tmux is
// missing. Each step waits (bounded) until the screen shows what the step expects.
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_host.h"

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

class TmuxSession {
 public:
  TmuxSession() : name_("vostra-dialog-" + std::to_string(getpid())) {}
  ~TmuxSession() { Shell("tmux kill-session -t " + name_ + " 2>/dev/null"); }

  bool Start(const std::string& command) {
    Launch(command);
    return Wait("Polecenia");
  }
  void Launch(const std::string& command) {
    Shell("tmux new-session -d -s " + name_ + " -x 100 -y 35 \"" + command + "\" 2>&1");
  }
  // Everything the program writes to the terminal from now on, as bytes, goes into `file`.
  void Record(const std::string& file) {
    Shell("tmux pipe-pane -o -t " + name_ + " 'cat >> " + file + "'");
  }
  void Keys(const std::string& keys) { Shell("tmux send-keys -t " + name_ + " " + keys); }
  std::string Screen() { return Shell("tmux capture-pane -p -t " + name_ + " 2>/dev/null"); }
  // Waits until the screen holds the text; at most ten seconds.
  bool Wait(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitGone(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string name_;
};

TEST(Terminal, MainWindowOptionsDialogDecreeDialogAndARunInTmux) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TestHost test("20240315", false);
  const std::string vostra = VOSTRA_BINARY_DIR "/bin/vostra";
  const auto& o = test.host().options;
  const std::string global = " --db " + o.dbPath + " --config-dir " + o.configDir +
                             " --export-dir " + o.exportDir + " --today 2024-03-15";
  ASSERT_EQ(std::system((vostra + global + " db sample >/dev/null 2>&1").c_str()), 0);
  std::ofstream(o.configDir + "/WtyczkiG.ini") << "[EksportZantoriaTowary]\nPytaj=1\n";

  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start("TERM=xterm-256color " + vostra + global + "; sleep 5")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("Eksport Zantoria 3.0 (towary)"), std::string::npos);

  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.Wait("Zakres eksportu dokumentów")) << tmux.Screen();
  EXPECT_TRUE(tmux.Wait("[ ] Faktury i korekty sprzedaży")) << tmux.Screen();
  tmux.Keys("M-s");  // Alt+S ticks the sales box
  EXPECT_TRUE(tmux.Wait("[x] Faktury i korekty sprzedaży")) << tmux.Screen();

  tmux.Keys("F3");
  ASSERT_TRUE(tmux.Wait("[F3 Dekrety]")) << tmux.Screen();
  tmux.Keys("i");  // "Konf~i~g" of the correcting invoices
  ASSERT_TRUE(tmux.Wait("Konfiguracja dekretu - schemat 1:korekty.kraj:")) << tmux.Screen();
  const std::string decree = tmux.Screen();
  EXPECT_NE(decree.find("Brutto:"), std::string::npos) << decree;
  EXPECT_NE(decree.find("[ Towar ]"), std::string::npos) << decree;
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitGone("Konfiguracja dekretu")) << tmux.Screen();

  tmux.Keys("F12");
  ASSERT_TRUE(tmux.Wait("Ilość dok. sprzedaży")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitGone("Ilość dok. sprzedaży")) << tmux.Screen();
  tmux.Keys("q");
  tmux.WaitGone("Polecenia");

  EXPECT_TRUE(fs::exists(o.exportDir + "/VOSTRA.TXT"));
  const std::string ini = testing_support::TestHost::ReadFile(o.configDir + "/WtyczkiG.ini");
  EXPECT_NE(ini.find("Opcje=1,0,0,0,0"), std::string::npos) << ini;
}

// An unattended run whose standard error is a terminal shows one line of progress, rewritten in
// place, and takes it away before the summary. The bytes written to the terminal are recorded
// with pipe-pane, so the test sees every rewrite whatever the speed of the run.
TEST(Terminal, AnUnattendedRunRewritesOneProgressLineAndClearsItBeforeTheSummary) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TestHost test("20240315", true);
  const std::string vostra = VOSTRA_BINARY_DIR "/bin/vostra";
  const auto& o = test.host().options;
  const std::string global = " --db " + o.dbPath + " --config-dir " + o.configDir +
                             " --export-dir " + o.exportDir + " --today 2024-03-15";
  ASSERT_EQ(std::system((vostra + global + " db sample --invoices 2000 >/dev/null 2>&1").c_str()),
            0);
  std::ofstream(o.configDir + "/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n";

  TmuxSession tmux;
  const std::string recorded = test.dir + "/terminal.bin";
  // The run waits for Enter, so that the recording is in place before it writes anything.
  tmux.Launch("read x; " + vostra + global +
              " --unattended run 'Eksport Zantoria 3.0 (towary)'; sleep 30");
  tmux.Record(recorded);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.Wait("Zapisano plik:")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_EQ(screen.find("Dokumenty:"), std::string::npos) << screen;  // taken away
  EXPECT_NE(screen.find("Ilość dok. sprzedaży"), std::string::npos) << screen;

  const std::string bytes = testing_support::TestHost::ReadFile(recorded);
  const std::size_t first = bytes.find("\rDokumenty: ");
  ASSERT_NE(first, std::string::npos) << bytes;
  EXPECT_NE(bytes.find(" z ", first), std::string::npos);
  const std::size_t last = bytes.rfind("\rDokumenty: ");
  const std::size_t summary = bytes.find("Uwaga:");
  ASSERT_NE(summary, std::string::npos) << bytes;
  EXPECT_LT(last, summary);
  // Between the last progress line and the summary: blanks over the line, the cursor back at
  // its start, and no line feed that would leave it on the screen.
  const std::string between = bytes.substr(last + 1, summary - last - 1);
  const std::size_t clear = between.find('\r');
  ASSERT_NE(clear, std::string::npos) << between;
  EXPECT_EQ(between.find('\n'), std::string::npos) << between;
  EXPECT_EQ(between.find_first_not_of(' ', clear + 1), between.size() - 1) << between;
}

}  // namespace
