// One line on standard error that a command rewrites in place while it works (how far it is),
// for a person watching a terminal. It is shown only when standard error is a terminal (a
// console window on Windows): written into a file, a pipe or a log it would be noise, so there
// nothing is written at all. Whatever else goes to standard error takes the line away first
// (Clear), so messages never mix with it. Not thread-safe.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace host::services {

class StatusLine {
 public:
  // `columns` gives the terminal's width, 0 when the stream is no terminal.
  StatusLine(std::FILE* out, std::function<int()> columns);
  StatusLine();  // standard error, with the system's answer
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Puts `utf8` in place of the line shown (cut to the terminal's width less one column, so
  // that it never wraps); nothing when the stream is no terminal.
  void Show(const std::string& utf8);
  // Blanks the line and puts the cursor back at its start; nothing when none is shown.
  void Clear();
  bool shown() const { return shownWidth_ > 0; }
  // The terminal's width now; 0 when the stream is no terminal.
  int columns() const { return columns_ ? columns_() : 0; }

 private:
  std::FILE* out_;
  std::function<int()> columns_;
  int shownWidth_ = 0;  // characters of the line on the screen (blanks after it are not counted)
};

}  // namespace host::services
