// The text viewer (HostViewFile): the export file, or any text, in a window that scrolls; also
// the window of lines that the host's own reports use (ShowLines).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "abi/codepage.h"
#include "dialog/dialogs.h"
#include "dialog/window_frame.h"
#include "platform/files.h"
#include "services/services.h"

namespace host::dialog {
namespace fs = std::filesystem;

namespace {

// Reads at most 16 MiB of the file, and any lines past a million are dropped.
constexpr std::uintmax_t kMaxViewBytes = 16u << 20;
constexpr std::size_t kMaxViewLines = 1000000;

// A line of the viewer: tabs become blanks up to the next multiple of four columns.
std::string ExpandTabs(const std::string& utf8) {
  // Counts one column per code point. Example: "ab\tc" becomes "ab  c", because the tab at column
  // 2 pads to column 4. A tab at column 0 gives four blanks.
  std::string out;
  int column = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    if (cp == '\t') {
      do {
        out += ' ';
        ++column;
      } while (column % 4 != 0);
      continue;
    }
    out.append(utf8, start, i - start);
    ++column;
  }
  return out;
}

}  // namespace

// Without a main window or a screen, it clears the status line and prints the title and path to
// standard error, so the text is not mixed into a progress line. It returns 1 here, and 0 only
// when the file cannot be sized or opened.
int Dialogs::ViewFile(const char* pathUtf8, const char* titleMazovia) {
  const std::string path = pathUtf8 ? pathUtf8 : "";
  const std::string title = MazoviaToUtf8(titleMazovia ? titleMazovia : "");
  if (!mainWindow_ || screen() == nullptr) {
    if (host_.services) host_.services->statusLine().Clear();
    std::fprintf(stderr, "%s: %s\n", title.empty() ? "Podgląd pliku" : title.c_str(), path.c_str());
    return 1;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(platform::Utf8Path(path), ec);
  std::ifstream in(platform::Utf8Path(path), std::ios::binary);
  if (ec || !in) {
    ShowBox(Mz("Uwaga"), Mz("Nie można otworzyć pliku " + path + "."), 1);
    return 0;
  }
  std::string bytes(static_cast<std::size_t>(std::min(size, kMaxViewBytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount trims the buffer when the file turns out shorter than its reported size.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The export file is Windows-1250; anything that is valid UTF-8 is shown as such.
  std::string text;
  bool utf8 = true;
  // A single invalid sequence, where the decoder returns a negative value, sends the whole text to
  // conversion. If conversion fails, the bytes are treated as Mazovia.
  for (std::size_t i = 0; i < bytes.size() && utf8;)
    utf8 = codepage::DecodeUtf8(bytes.data(), bytes.size(), i) >= 0;
  if (utf8)
    text = bytes;
  else if (!ConvertCodePage(bytes, 3, 5, text))
    text = MazoviaToUtf8(bytes);
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(text)) {
    if (lines.size() >= kMaxViewLines) break;
    // Removes the carriage return of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(std::string(line));
  }
  ShowLines(title + " — " + path, lines);
  return 1;
}

void Dialogs::ShowLines(const std::string& titleUtf8, std::vector<std::string> lines) {
  if (ExplainNoScreen(Mz(titleUtf8))) return;
  for (std::string& line : lines) line = ExpandTabs(line);
  int top = 0;
  // The layer captures top and lines by reference, so each Present draws the position set by the
  // last key. LayerScope removes the layer on every return.
  Layer layer = [&](Grid& grid, int& cx, int& cy) {
    const int width = grid.width();
    const int height = grid.height();
    Grid window;
    FrameWindow(window, width, height, titleUtf8);
    // Rows 1 to height-3 hold text, the border takes rows 0 and height-1, and the hint takes row
    // height-2.
    for (int r = 0; r < height - 3 && top + r < static_cast<int>(lines.size()); ++r)
      window.PutUtf8(1, 1 + r, lines[static_cast<std::size_t>(top + r)], kAttrNormal, width - 2);
    window.PutUtf8(2, height - 2, "Strzałki, PgUp/PgDn – przewijanie   Esc – koniec", kAttrControl5,
                   width - 4);
    DrawCentered(grid, window, cx, cy, -1, -1);
  };
  LayerScope scope(*this, &layer);
  for (;;) {
    Present();
    // The page size comes from the screen on every pass, so a resize is followed. Example: 100
    // lines on a 25-row screen give page 22 and maxTop 78.
    const int page = std::max(1, screen_->height() - 3);
    const int maxTop = std::max(0, static_cast<int>(lines.size()) - page);
    const Key key = screen_->ReadKey();
    switch (key.code) {
      // A key with code kNone also closes the viewer, just as Esc and Enter do.
      case KeyCode::kNone:
      case KeyCode::kEsc:
      case KeyCode::kEnter:
        return;
      case KeyCode::kDown:
        top = std::min(maxTop, top + 1);
        break;
      case KeyCode::kUp:
        top = std::max(0, top - 1);
        break;
      case KeyCode::kPageDown:
        top = std::min(maxTop, top + page);
        break;
      case KeyCode::kPageUp:
        top = std::max(0, top - page);
        break;
      case KeyCode::kHome:
        top = 0;
        break;
      case KeyCode::kEnd:
        top = maxTop;
        break;
      case KeyCode::kChar:
        if (key.ch == U'q') return;
        break;
      default:
        break;
    }
  }
}

}  // namespace host::dialog
