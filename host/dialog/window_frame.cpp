/*
 * Shared drawing for the host's windows: FrameWindow fills and borders a grid and centres the
 * caption, and DrawCentered blits that grid to the middle of the screen and places the cursor or
 * hides it.
 */
#include "dialog/window_frame.h"

#include <algorithm>

#include "abi/codepage.h"

namespace host::dialog {

void DrawCentered(Grid& screen, const Grid& window, int& cursorX, int& cursorY, int wx, int wy) {
  // A window larger than the screen is pinned to the top-left corner.
  const int x = std::max(0, (screen.width() - window.width()) / 2);
  const int y = std::max(0, (screen.height() - window.height()) / 2);
  screen.Blit(window, x, y);
  if (wx >= 0) {
    cursorX = x + wx;
    cursorY = y + wy;
  } else {
    cursorX = cursorY = -1;
  }
}

void FrameWindow(Grid& window, int width, int height, const std::string& titleUtf8) {
  window.Resize(width, height);
  window.Fill(Cell{U' ', kAttrNormal});
  window.Box(0, 0, width, height, true, kAttrBorder);
  if (!titleUtf8.empty()) {
    const std::string caption = " " + titleUtf8 + " ";
    window.PutUtf8(std::max(1, (width - Utf8Width(caption)) / 2), 0, caption, kAttrTitle,
                   width - 2);
  }
}

// Counts code points, so a wide character counts as one column.
int Utf8Width(const std::string& text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size();) {
    codepage::DecodeUtf8(text.data(), text.size(), i);
    ++n;
  }
  return n;
}

}  // namespace host::dialog
