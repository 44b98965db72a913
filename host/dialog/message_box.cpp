// Message boxes on the screen: a box that waits for a key, and a notice (0x200) that stays up
// while work runs. Texts are Mazovia with the host's markup.
#include <algorithm>

#include "abi/codepage.h"
#include "dialog/dialogs.h"
#include "dialog/window_frame.h"
#include "services/markup.h"

namespace host::dialog {
namespace {

// Lays a markup text out into lines of cells: tab stops, right-aligned stops, centred rests
// and the emphasis bytes as attributes.
std::vector<std::vector<Cell>> LayoutMarkup(const std::string& mazovia) {
  std::vector<std::vector<Cell>> out;
  for (const services::MarkupLine& line : services::ParseMarkup(mazovia)) {
    std::vector<Cell> cells;
    int centreAt = -1;
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
      if (static_cast<int>(r) == line.centreFrom) centreAt = static_cast<int>(cells.size());
      const services::MarkupRun& run = line.runs[r];
      if (run.tab) {
        const int column = static_cast<int>(cells.size());
        const services::MarkupTabStop* stop = nullptr;
        for (const services::MarkupTabStop& s : line.tabStops)
          if (s.column > column) {
            stop = &s;
            break;
          }
        if (stop == nullptr) {
          cells.push_back(Cell{U' ', kAttrNormal});
          continue;
        }
        int target = stop->column;
        if (stop->rightAligned) {
          // The text up to the next tab ends just before the stop.
          int length = 0;
          for (std::size_t k = r + 1; k < line.runs.size() && !line.runs[k].tab; ++k)
            length += static_cast<int>(line.runs[k].text.size());
          target = std::max(column, stop->column - length);
        }
        while (static_cast<int>(cells.size()) < target) cells.push_back(Cell{U' ', kAttrNormal});
        continue;
      }
      for (unsigned char byte : run.text)
        cells.push_back(Cell{static_cast<char32_t>(codepage::MazoviaToUnicode(byte)),
                             static_cast<std::uint8_t>(run.attribute)});
    }
    if (centreAt >= 0) cells.insert(cells.begin(), Cell{U'\x01', kAttrNormal});  // marker
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace

int Dialogs::ShowBox(const std::string& titleMazovia, const std::string& textMazovia, int flags) {
  if (screen() == nullptr) return 0;
  EndProgress();
  const std::vector<std::vector<Cell>> lines = LayoutMarkup(textMazovia);
  const std::string title = MazoviaToUtf8(titleMazovia);
  const bool waits = (flags & 0x200) == 0;
  auto draw = [lines, title, waits](Grid& grid, int& cx, int& cy) {
    int widest = Utf8Width(title) + 4;
    for (const auto& line : lines) widest = std::max(widest, static_cast<int>(line.size()) + 4);
    const int width = std::min(widest, std::max(20, grid.width() - 2));
    const int height =
        std::min(static_cast<int>(lines.size()) + (waits ? 4 : 2), std::max(3, grid.height() - 2));
    Grid window;
    FrameWindow(window, width, height, title);
    for (std::size_t r = 0; r < lines.size() && static_cast<int>(r) < height - 2; ++r) {
      const auto& line = lines[r];
      const bool centred = !line.empty() && line[0].ch == U'\x01';
      const int length = static_cast<int>(line.size()) - (centred ? 1 : 0);
      const int x = centred ? std::max(2, (width - length) / 2) : 2;
      for (int k = 0; k < length; ++k) {
        const Cell& cell = line[static_cast<std::size_t>(k + (centred ? 1 : 0))];
        if (x + k < width - 1) window.Put(x + k, 1 + static_cast<int>(r), cell.ch, cell.attr);
      }
    }
    if (waits)
      window.PutUtf8(std::max(1, (width - 6) / 2), height - 2, "[ OK ]", kAttrFocus, width - 2);
    DrawCentered(grid, window, cx, cy, -1, -1);
  };
  if (!waits) {
    notice_ = std::make_unique<Layer>(draw);
    Present();
    return 1;
  }
  CloseNotice();
  Layer layer = draw;
  LayerScope scope(*this, &layer);
  Present();
  screen_->ReadKey();  // any key closes the box; a script that ran out too
  Leave();
  return 1;
}

void Dialogs::CloseNotice() { notice_.reset(); }

}  // namespace host::dialog
