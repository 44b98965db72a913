// The lists to choose from: a list of lines with a jump by typed text, and on it the file
// chooser (HostChooseFile) and the goods chooser (HostChooseRecord).
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "abi/codepage.h"
#include "dialog/dialogs.h"
#include "dialog/window_frame.h"
#include "platform/files.h"
#include "store/store.h"

namespace host::dialog {
namespace fs = std::filesystem;

namespace {
// Caps the lines of one list. The file chooser stops reading a folder once folders plus files
// reach it, and the goods chooser shows only the first this many goods.
constexpr std::size_t kMaxListLines = 20000;
}  // namespace

// Shows the lines in a framed, centred window and loops over keys until a choice is made. Returns
// the chosen line's index. Returns -1 when there is no screen, on Esc, or on a failed read. When
// `typed` is given, Enter with a non-empty name stores that name in *typed and returns -2. Without
// `typed` no name row is drawn, and typed characters jump through the list instead.
int Dialogs::RunList(const std::string& titleUtf8, const std::vector<std::string>& lines,
                     int initial, std::string* typed) {
  if (ExplainNoScreen(Mz(titleUtf8))) return -1;
  EndProgress();
  // On an empty list the selection is -1, so Enter chooses nothing. Otherwise `initial` is held
  // inside the list: 5 on three lines gives 2.
  int selected = lines.empty() ? -1 : std::clamp(initial, 0, static_cast<int>(lines.size()) - 1);
  int top = 0;
  std::string search;
  std::string entry;
  // The layer is rebuilt on every Present, so size and scrolling follow the grid's current size
  // and the current selection.
  Layer layer = [&](Grid& grid, int& cx, int& cy) {
    int widest = Utf8Width(titleUtf8) + 4;
    for (const std::string& line : lines) widest = std::max(widest, Utf8Width(line) + 4);
    // Widest line plus 4 columns for the border and margins. It is at least 30 and at most the
    // screen width less 4, but never below 30.
    const int width = std::clamp(widest, 30, std::max(30, grid.width() - 4));
    // One row per line, at least one so "(pusto)" has room, and at most the screen height less 8.
    // The window adds two border rows, plus two for the name row.
    const int rows = std::clamp(static_cast<int>(lines.size()), 1, std::max(1, grid.height() - 8));
    const int height = rows + 2 + (typed ? 2 : 0);
    // `top` moves only as far as needed to keep the selection in view: with 10 rows and selection
    // 12, top becomes 3.
    if (selected >= 0) {
      if (selected < top) top = selected;
      if (selected >= top + rows) top = selected - rows + 1;
    }
    Grid window;
    FrameWindow(window, width, height, titleUtf8);
    for (int r = 0; r < rows && top + r < static_cast<int>(lines.size()); ++r) {
      const int i = top + r;
      const std::uint8_t attr = i == selected ? kAttrFocus : kAttrNormal;
      for (int x = 1; x < width - 1; ++x) window.Put(x, 1 + r, U' ', attr);
      window.PutUtf8(2, 1 + r, lines[i], attr, width - 4);
    }
    if (lines.empty()) window.PutUtf8(2, 1, "(pusto)", kAttrNormal, width - 4);
    int wx = -1, wy = -1;
    if (typed) {
      window.PutUtf8(2, height - 2, "Nazwa: " + entry, kAttrField, width - 4);
      // The cursor goes after "Nazwa: " (7 columns) and the entry, but never onto the right
      // border.
      wx = std::min(width - 2, 2 + 7 + Utf8Width(entry));
      wy = height - 2;
    }
    DrawCentered(grid, window, cx, cy, wx, wy);
  };
  LayerScope scope(*this, &layer);
  for (;;) {
    Present();
    const Key key = screen_->ReadKey();
    const int count = static_cast<int>(lines.size());
    switch (key.code) {
      // A failed key read counts as Esc, so a lost terminal cannot hold the loop.
      case KeyCode::kNone:
      case KeyCode::kEsc:
        Leave();
        return -1;
      case KeyCode::kEnter:
        // A typed name wins over the highlighted line.
        if (typed && !entry.empty()) {
          *typed = entry;
          Leave();
          return -2;
        }
        if (selected >= 0) {
          Leave();
          return selected;
        }
        break;
      case KeyCode::kDown:
        if (selected + 1 < count) ++selected;
        break;
      case KeyCode::kUp:
        if (selected > 0) --selected;
        break;
      case KeyCode::kPageDown:
        // On an empty list min(-1, …) keeps the selection at -1. PageUp from 4 goes to max(0, -6)
        // = 0.
        selected = std::min(count - 1, selected + 10);
        break;
      case KeyCode::kPageUp:
        selected = std::max(count > 0 ? 0 : -1, selected - 10);
        break;
      case KeyCode::kHome:
        selected = count > 0 ? 0 : -1;
        break;
      case KeyCode::kEnd:
        selected = count - 1;
        break;
      case KeyCode::kBackspace:
        if (typed && !entry.empty()) {
          // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so one whole
          // character is removed.
          std::size_t cut = entry.size() - 1;
          while (cut > 0 && (static_cast<unsigned char>(entry[cut]) & 0xC0) == 0x80) --cut;
          entry.erase(cut);
        }
        // The jump prefix is cleared only here, so after a miss every later letter keeps extending
        // the same prefix until Backspace.
        search.clear();
        break;
      case KeyCode::kChar: {
        char buffer[4];
        // The byte count that EncodeUtf8 returns sets how much of `buffer` forms the text.
        const std::string text(buffer,
                               codepage::EncodeUtf8(static_cast<std::int32_t>(key.ch), buffer));
        if (typed) {
          entry += text;
          break;
        }
        // Typing jumps to the first line that starts with what was typed, whatever the case.
        search += text;
        const std::string wanted = LowerCaseUtf8(search);
        for (int i = 0; i < count; ++i) {
          const std::string line = LowerCaseUtf8(lines[i]);
          if (line.compare(0, wanted.size(), wanted) == 0) {
            selected = i;
            break;
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

// `buffer` holds a Mazovia-coded path of at most `size` bytes with its terminator, and on success
// gets the chosen path back. Returns 0 when written and -1 on bad arguments or cancel. The list
// starts in the folder of the current path, else in exportDir, else in the working folder.
int Dialogs::ChooseFile(char* buffer, const char* pattern, int size) {
  if (buffer == nullptr || size <= 1) return -1;
  const std::string current =
      MazoviaToUtf8(std::string(buffer, strnlen(buffer, static_cast<std::size_t>(size))));
  std::error_code ec;
  fs::path folder = current.empty() ? fs::path() : platform::Utf8Path(current).parent_path();
  if (folder.empty() || !fs::is_directory(folder, ec))
    folder = platform::Utf8Path(host_.options.exportDir);
  if (folder.empty()) folder = fs::current_path(ec);
  const std::string patternUtf8 = MazoviaToUtf8(pattern ? pattern : "*");
  for (;;) {
    std::vector<std::string> dirs, files;
    // A folder that cannot be read leaves only "[..]" in the list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (dirs.size() + files.size() >= kMaxListLines) break;
      const std::string name = platform::PathUtf8(it->path().filename());
      if (it->is_directory(ec))
        dirs.push_back(name);
      else if (fnmatch(patternUtf8.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
        files.push_back(name);
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    lines.push_back("[..]");
    for (const std::string& d : dirs) lines.push_back("[" + d + "]");
    for (const std::string& f : files) lines.push_back(f);
    std::string typed;
    // Highlights the first file, or "[..]" when there are none.
    const int initial = files.empty() ? 0 : static_cast<int>(1 + dirs.size());
    const int chosen =
        RunList("Wybierz plik: " + platform::PathUtf8(folder), lines, initial, &typed);
    if (chosen == -1) return -1;
    fs::path picked;
    if (chosen == -2) {
      const fs::path typedPath = platform::Utf8Path(typed);
      // A relative name is taken inside the folder shown. A name that is a folder opens it instead
      // of choosing it.
      picked = typedPath.is_absolute() ? typedPath : folder / typedPath;
      if (fs::is_directory(picked, ec)) {
        folder = picked;
        continue;
      }
    } else if (chosen == 0) {
      // A folder with no parent stays where it is.
      folder = folder.parent_path().empty() ? folder : folder.parent_path();
      continue;
    } else if (chosen <= static_cast<int>(dirs.size())) {
      folder /= platform::Utf8Path(dirs[static_cast<std::size_t>(chosen - 1)]);
      continue;
    } else {
      picked =
          folder / platform::Utf8Path(files[static_cast<std::size_t>(chosen - 1) - dirs.size()]);
    }
    std::string mazovia;
    // The normalised path must convert back to Mazovia. If it cannot, the list reopens with a
    // warning.
    if (!Utf8ToMazovia(platform::PathUtf8(picked.lexically_normal()), mazovia)) {
      ShowBox(Mz("Uwaga"), Mz("Nazwa pliku zawiera znaki, których program nie obsługuje."), 1);
      continue;
    }
    // The terminator needs a byte of its own: size 80 allows 79 path bytes.
    if (mazovia.size() + 1 > static_cast<std::size_t>(size)) {
      ShowBox(Mz("Uwaga"),
              Mz("Ścieżka pliku jest za długa (najwyżej " + std::to_string(size - 1) + " znaków)."),
              1);
      continue;
    }
    std::memcpy(buffer, mazovia.c_str(), mazovia.size() + 1);
    return 0;
  }
}

// Answers only for table 49 and view 147 when a store is open. It shows the goods' names, loads
// the chosen record, keeps its key in chosenKey_ and returns the line index. In every other case
// it returns -1.
int Dialogs::ChooseGoods(HostTable* table, int view) {
  if (table == nullptr || table->number != 49 || view != 147 || !host_.store) return -1;
  const std::vector<store::GoodsEntry> goods = host_.store->ListGoods();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < goods.size() && i < kMaxListLines; ++i)
    lines.push_back(goods[i].name);
  const int chosen = RunList("Towary", lines, 0);
  if (chosen < 0) return -1;
  // Lines were built from `goods` in order, so the line index is the goods index.
  const store::GoodsEntry& entry = goods[static_cast<std::size_t>(chosen)];
  if (!host_.store->LoadGoodsRecord(entry.key)) return -1;
  chosenKey_ = static_cast<std::int16_t>(entry.key);
  return chosen;
}

}  // namespace host::dialog
