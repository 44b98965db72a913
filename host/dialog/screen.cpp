#include "dialog/screen.h"

#include "services/whole_file.h"

namespace host::dialog {

ScriptScreen::ScriptScreen(std::deque<Key> keys, std::string dumpPath, int width, int height)
    : keys_(std::move(keys)),
      dumpPath_(std::move(dumpPath)),
      width_(width),
      height_(height),
      last_(width, height) {}

ScriptScreen::~ScriptScreen() = default;

void ScriptScreen::Present(const Grid& grid, int, int) { last_ = grid; }

void ScriptScreen::WriteDump() const {
  if (dumpPath_.empty()) return;
  // A dump is a help for whoever reads it later, not a result of the run: one that cannot be
  // written leaves the previous one, and the run goes on.
  Status written = services::WriteFileWhole(dumpPath_, last_.Text());
  (void)written;
}

Key ScriptScreen::ReadKey() {
  // The dump keeps the screen on which the script ran out; later windows that close at once
  // for want of keys do not overwrite it.
  if (!ranOut_) WriteDump();
  if (keys_.empty()) {
    ranOut_ = true;
    return Key{};
  }
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace host::dialog
