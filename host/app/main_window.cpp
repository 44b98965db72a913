// The main window: the menu of the registered commands and the check of an export file, and
// the message boxes on the screen while it runs.
#include <algorithm>

#include "app/check_command.h"
#include "app/main_window.h"
#include "app/plugins.h"
#include "core/encoding.h"
#include "dialog/dialogs.h"
#include "platform/files.h"

namespace host::app {

using namespace dialog;

namespace {

// Messages for a person while the main window runs: boxes on the screen.
class ScreenMessageSink : public MessageSink {
 public:
  explicit ScreenMessageSink(Dialogs& dialogs) : dialogs_(dialogs) {}
  int Show(const std::string& title, const std::string& text, int flags) override {
    return dialogs_.ShowBox(title, text, flags);
  }
  void CloseNotice() override { dialogs_.CloseNotice(); }
  int ShowError(const std::string& text) override {
    std::string title;
    Utf8ToMazovia("Błąd", title);
    dialogs_.ShowBox(title, text, 1);
    return 0;
  }

 private:
  Dialogs& dialogs_;
};

// The main window's mode of the dialogs for a scope; on the way out the terminal is given back.
class MainWindowScope {
 public:
  explicit MainWindowScope(Dialogs& dialogs) : dialogs_(dialogs) { dialogs_.SetMainWindow(true); }
  ~MainWindowScope() {
    dialogs_.SetMainWindow(false);
    if (dialogs_.screen()) dialogs_.screen()->Suspend();
  }
  MainWindowScope(const MainWindowScope&) = delete;
  MainWindowScope& operator=(const MainWindowScope&) = delete;

 private:
  Dialogs& dialogs_;
};

// The main window's own entry after the plug-ins' commands.
constexpr const char* kCheckEntry = "Sprawdź plik eksportu…";

// A file chosen in the file chooser, checked; the report in the viewer's window.
void CheckChosenFile(Dialogs& dialogs) {
  char path[1024] = {};
  if (dialogs.ChooseFile(path, "*.TXT", static_cast<int>(sizeof path)) < 0) return;
  const std::string file = MazoviaToUtf8(path);
  const std::string name = platform::PathUtf8(platform::Utf8Path(file).filename());
  std::vector<std::string> lines;
  std::string unreadable;
  const int status = CheckFileReport(
      file, [&lines](const std::string& line) { lines.push_back(line); }, &unreadable, 1000, &name);
  if (status == kCheckUnreadable) lines.push_back(unreadable);
  dialogs.ShowLines("Sprawdzenie pliku " + platform::SystemPathText(file), std::move(lines));
}

}  // namespace

Status RunMainWindow(Host& host) {
  Dialogs& dialogs = *host.dialogs;
  if (dialogs.screen() == nullptr) {
    const std::string why =
        "okno główne wymaga terminala albo skryptu klawiszy (--keys); polecenia: vostra --help";
    std::fprintf(stderr, "vostra: %s\n", why.c_str());
    return Status(StatusCode::kUsage, why);
  }
  ScreenMessageSink sink(dialogs);
  MessageSinkScope messages(host, &sink);
  MainWindowScope window(dialogs);

  int selected = 0;
  Dialogs::Layer layer = [&](Grid& grid, int& cx, int& cy) {
    const auto& commands = host.plugins->Commands();
    const int entries = static_cast<int>(commands.size()) + 1;
    grid.Fill(Cell{U' ', kAttrNormal});
    for (int x = 0; x < grid.width(); ++x) grid.Put(x, 0, U' ', kAttrTitle);
    grid.PutUtf8(2, 0, "Vostra — program sprzedaży", kAttrTitle);
    const int width = std::min(grid.width() - 4, 60);
    const int height = entries + 2 + (commands.empty() ? 1 : 0);
    const int x0 = std::max(0, (grid.width() - width) / 2);
    const int y0 = 3;
    grid.Box(x0, y0, width, height, true, kAttrBorder);
    grid.PutUtf8(x0 + 2, y0, " Polecenia ", kAttrTitle);
    if (commands.empty())
      grid.PutUtf8(x0 + 2, y0 + 1, "(żadna wtyczka nie zarejestrowała poleceń)", kAttrNormal,
                   width - 4);
    const int first = commands.empty() ? 1 : 0;  // below the line that says there are none
    for (int i = 0; i < entries; ++i) {
      const std::uint8_t attr = i == selected ? kAttrFocus : kAttrNormal;
      const int y = y0 + 1 + first + i;
      for (int x = 1; x < width - 1; ++x) grid.Put(x0 + x, y, U' ', attr);
      const std::string text = i < static_cast<int>(commands.size())
                                   ? MazoviaToUtf8(commands[static_cast<std::size_t>(i)].name)
                                   : kCheckEntry;
      grid.PutUtf8(x0 + 2, y, text, attr, width - 4);
    }
    grid.PutUtf8(2, grid.height() - 1, "Enter – uruchom   Strzałki – wybór   Esc, q – koniec",
                 kAttrControl5);
    cx = cy = -1;
  };
  Dialogs::LayerScope scope(dialogs, &layer);
  for (;;) {
    dialogs.Present();
    const Key key = dialogs.screen()->ReadKey();
    const auto& commands = host.plugins->Commands();
    const int count = static_cast<int>(commands.size()) + 1;  // and the check
    if (key.code == KeyCode::kNone || key.code == KeyCode::kEsc ||
        (key.code == KeyCode::kChar && (key.ch == U'q' || key.ch == U'Q')))
      break;
    if (key.code == KeyCode::kDown && selected + 1 < count) ++selected;
    if (key.code == KeyCode::kUp && selected > 0) --selected;
    if (key.code == KeyCode::kEnter && selected == count - 1) {
      CheckChosenFile(dialogs);
    } else if (key.code == KeyCode::kEnter && selected < count) {
      const std::string name = commands[static_cast<std::size_t>(selected)].name;
      host.breakRequested.store(0);
      // What failed was told in the window while the command ran.
      Status ran = host.plugins->RunCommand(name);
      (void)ran;
      dialogs.EndProgress();
      dialogs.CloseNotice();
      if (host.breakRequested.load()) {
        std::string title, text;
        Utf8ToMazovia("Uwaga", title);
        Utf8ToMazovia("Polecenie przerwane.", text);
        dialogs.ShowBox(title, text, 1);
        host.breakRequested.store(0);
      }
    }
  }
  return Status();
}

}  // namespace host::app
