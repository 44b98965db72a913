// What the host's own windows share: the frame of a window, centring it on the screen, the
// width of a UTF-8 text, and Polish texts of the source turned into the engine's Mazovia.
// For the files of the windows in this folder only.
#pragma once

#include <string>
#include <string_view>

#include "core/encoding.h"
#include "dialog/grid.h"

namespace host::dialog {

// A text of the source (UTF-8) in Mazovia; a character Mazovia cannot hold becomes "?".
inline std::string Mz(std::string_view utf8) { return Utf8ToMazoviaLossy(utf8); }

// Characters of a UTF-8 text.
int Utf8Width(const std::string& text);

// A window with a double border and a caption (UTF-8), for the host's own boxes.
void FrameWindow(Grid& window, int width, int height, const std::string& titleUtf8);

// Draws a window in the middle of the screen; the terminal cursor goes to (wx, wy) of the
// window, or nowhere (-1) when wx is negative.
void DrawCentered(Grid& screen, const Grid& window, int& cursorX, int& cursorY, int wx, int wy);

}  // namespace host::dialog
