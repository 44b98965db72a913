// The terminal adapter of the dialog engine on Windows: the Win32 console.
//
// The grid goes to the console's screen buffer in one WriteConsoleOutputW call (cells as UTF-16
// characters with colour attributes); keys come from ReadConsoleInputW as key events. The
// adapter works on a screen buffer of its own, made active while it lives, so the user's
// console comes back as it was. Alt+character is a character with the Alt state; Ctrl+F1..F10
// are the function keys with the Ctrl state.
#include <windows.h>

#include <cstring>
#include <vector>

#include "dialog/screen.h"

namespace host::dialog {
namespace {

// White is all three colour bits; yellow is red plus green.
constexpr WORD kFgWhite = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD kBgWhite = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
constexpr WORD kFgYellow = FOREGROUND_RED | FOREGROUND_GREEN;

// Maps the grid's attributes to console character attributes. Every attribute not listed, the
// normal one included, becomes white on blue.
WORD MapAttr(std::uint8_t attr) {
  switch (attr) {
    case kAttrFocus:
      return BACKGROUND_GREEN | BACKGROUND_BLUE;  // black on cyan
    case kAttrHot:
    case kAttrControl2:
    case kAttrControl5:
      return BACKGROUND_BLUE | kFgYellow | FOREGROUND_INTENSITY;
    case kAttrControl3:
      return BACKGROUND_BLUE | kFgWhite | COMMON_LVB_UNDERSCORE;
    case kAttrControl4:
      return kBgWhite;
    case kAttrField:
      return kBgWhite;  // black on white
    case kAttrSelected:
      return kFgWhite | FOREGROUND_INTENSITY;  // white on black
    case kAttrTitle:
      return BACKGROUND_BLUE | kFgWhite | FOREGROUND_INTENSITY;
    default:
      return BACKGROUND_BLUE | kFgWhite;
  }
}

// The console adapter. The constructor switches to a screen buffer of its own and saves the input
// mode; the destructor restores both. ok() reports whether that buffer was created.
class ConsoleScreen : public Screen {
 public:
  ConsoleScreen(HANDLE input, HANDLE previous) : input_(input), previous_(previous) {
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(previous_, &info)) {
      // srWindow bounds are inclusive: Left 0 and Right 79 give 80 columns.
      width_ = info.srWindow.Right - info.srWindow.Left + 1;
      height_ = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    // A failed query leaves both sizes 0, so the console falls back to 80×25.
    if (width_ <= 0 || height_ <= 0) {
      width_ = 80;
      height_ = 25;
    }
    COORD size{static_cast<SHORT>(width_), static_cast<SHORT>(height_)};
    SetConsoleScreenBufferSize(buffer_, size);
    SetConsoleActiveScreenBuffer(buffer_);
    // The saved mode is what the destructor puts back.
    GetConsoleMode(input_, &inputMode_);
    // Keys as keys: no line editing, no echo, Ctrl+C as a key (it ends a dialog like Esc).
    SetConsoleMode(input_, ENABLE_EXTENDED_FLAGS);
  }
  ~ConsoleScreen() override {
    SetConsoleMode(input_, inputMode_);
    SetConsoleActiveScreenBuffer(previous_);
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
  }
  bool ok() const { return buffer_ != INVALID_HANDLE_VALUE; }

  int width() const override { return width_; }
  int height() const override { return height_; }

  void Present(const Grid& grid, int cursorX, int cursorY) override {
    // Only the overlap of grid and console is written; a larger grid is clipped.
    const int w = grid.width() < width_ ? grid.width() : width_;
    const int h = grid.height() < height_ ? grid.height() : height_;
    if (w <= 0 || h <= 0) return;
    // Cells are row by row, index y*w + x, matching the size and area passed below: with w 80,
    // cell (3,2) is at index 163.
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Cell& cell = grid.At(x, y);
        CHAR_INFO& out = cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                               static_cast<std::size_t>(x)];
        // Every character of the dialogs lies in the Basic Multilingual Plane.
        out.Char.UnicodeChar = cell.ch <= 0xFFFF ? static_cast<WCHAR>(cell.ch) : L'?';
        out.Attributes = MapAttr(cell.attr);
      }
    COORD size{static_cast<SHORT>(w), static_cast<SHORT>(h)};
    COORD origin{0, 0};
    SMALL_RECT area{0, 0, static_cast<SHORT>(w - 1), static_cast<SHORT>(h - 1)};
    WriteConsoleOutputW(buffer_, cells.data(), size, origin, &area);
    CONSOLE_CURSOR_INFO cursor{};
    cursor.dwSize = 25;
    // A negative cursorX hides the cursor; dwSize is the cursor's height as a percentage of the
    // cell.
    cursor.bVisible = cursorX >= 0;
    SetConsoleCursorInfo(buffer_, &cursor);
    if (cursorX >= 0)
      SetConsoleCursorPosition(buffer_,
                               COORD{static_cast<SHORT>(cursorX), static_cast<SHORT>(cursorY)});
  }

  Key ReadKey() override {
    for (;;) {
      INPUT_RECORD record;
      DWORD read = 0;
      // A failed read gives kNone, which the dialogs treat as Esc.
      if (!ReadConsoleInputW(input_, &record, 1, &read) || read == 0)
        return Key::Named(KeyCode::kNone);
      Key key;
      // Records that translate to nothing (key releases, mouse and size events, bare modifiers)
      // are skipped.
      if (Translate(record, key)) return key;
    }
  }

  // Never blocks: it reads only events already queued and returns false once the queue is empty.
  bool PollKey(Key& key) override {
    for (;;) {
      DWORD waiting = 0;
      if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return false;
      INPUT_RECORD record;
      DWORD read = 0;
      if (!ReadConsoleInputW(input_, &record, 1, &read) || read == 0) return false;
      if (Translate(record, key)) return true;
    }
  }

  // Shows the user's own console buffer again; the adapter's buffer is kept.
  void Suspend() override { SetConsoleActiveScreenBuffer(previous_); }

 private:
  // Takes key-down events only. It tries named keys first, then function keys, then typed
  // characters.
  static bool Translate(const INPUT_RECORD& record, Key& key) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const bool ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool shift = (k.dwControlKeyState & SHIFT_PRESSED) != 0;
    switch (k.wVirtualKeyCode) {
      case VK_UP:
        key = Key::Named(KeyCode::kUp);
        return true;
      case VK_DOWN:
        key = Key::Named(KeyCode::kDown);
        return true;
      case VK_LEFT:
        key = Key::Named(KeyCode::kLeft);
        return true;
      case VK_RIGHT:
        key = Key::Named(KeyCode::kRight);
        return true;
      case VK_HOME:
        key = Key::Named(KeyCode::kHome);
        return true;
      case VK_END:
        key = Key::Named(KeyCode::kEnd);
        return true;
      case VK_PRIOR:
        key = Key::Named(KeyCode::kPageUp);
        return true;
      case VK_NEXT:
        key = Key::Named(KeyCode::kPageDown);
        return true;
      case VK_DELETE:
        key = Key::Named(KeyCode::kDelete);
        return true;
      case VK_BACK:
        key = Key::Named(KeyCode::kBackspace);
        return true;
      case VK_RETURN:
        key = Key::Named(KeyCode::kEnter);
        return true;
      case VK_ESCAPE:
        key = Key::Named(KeyCode::kEsc);
        return true;
      case VK_TAB:
        key = Key::Named(shift ? KeyCode::kBackTab : KeyCode::kTab);
        return true;
      default:
        break;
    }
    if (k.wVirtualKeyCode >= VK_F1 && k.wVirtualKeyCode <= VK_F12) {
      // n is 0 for F1. Ctrl with F1..F10 gives kCtrlF1 + n, e.g. Ctrl+F3 → kCtrlF1 + 2; F11, F12
      // and unmodified keys give kF1 + n. Both KeyCode runs are used as consecutive values.
      const int n = k.wVirtualKeyCode - VK_F1;
      if (ctrl && n < 10)
        key = Key::Named(static_cast<KeyCode>(static_cast<int>(KeyCode::kCtrlF1) + n));
      else
        key = Key::Named(static_cast<KeyCode>(static_cast<int>(KeyCode::kF1) + n));
      return true;
    }
    const WCHAR ch = k.uChar.UnicodeChar;
    if (ch == 3) {  // Ctrl+C: the same as Esc
      key = Key::Named(KeyCode::kEsc);
      return true;
    }
    // Other control characters, and keys with no character such as a bare Shift (0), are dropped.
    if (ch < 0x20) return false;
    // AltGr (right Alt with Ctrl) types Polish letters; only a plain Alt makes Alt+character.
    key = Key::Char(static_cast<char32_t>(ch), alt && !ctrl);
    return true;
  }

  HANDLE input_;
  HANDLE previous_;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  DWORD inputMode_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

// GetConsoleMode succeeds only on console handles, so a redirected input or output means no
// terminal.
bool TerminalAvailable() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// Returns null when there is no console or the screen buffer could not be created.
std::unique_ptr<Screen> OpenTerminalScreen() {
  if (!TerminalAvailable()) return nullptr;
  auto screen = std::make_unique<ConsoleScreen>(GetStdHandle(STD_INPUT_HANDLE),
                                                GetStdHandle(STD_OUTPUT_HANDLE));
  if (!screen->ok()) return nullptr;
  return screen;
}

}  // namespace host::dialog
