// One line of standard error rewritten in place, written only to a terminal.
#include "services/status_line.h"

#include "abi/codepage.h"
#include "platform/files.h"

namespace host::services {

StatusLine::StatusLine(std::FILE* out, std::function<int()> columns)
    : out_(out), columns_(std::move(columns)) {}

StatusLine::StatusLine() : StatusLine(stderr, [] { return platform::StandardErrorColumns(); }) {}

void StatusLine::Show(const std::string& utf8) {
  const int columns = this->columns();
  if (columns <= 1) return;
  // Characters, not bytes, decide the width; the text is cut at a character's end.
  std::size_t end = 0;
  int width = 0;
  for (std::size_t i = 0; i < utf8.size() && width < columns - 1; ++width) {
    codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    end = i;
  }
  std::string out = "\r";
  out.append(utf8, 0, end);
  // Blanks over what a longer line before left.
  if (shownWidth_ > width) out.append(static_cast<std::size_t>(shownWidth_ - width), ' ');
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
  shownWidth_ = width;
}

void StatusLine::Clear() {
  if (shownWidth_ == 0) return;
  std::string out = "\r";
  out.append(static_cast<std::size_t>(shownWidth_), ' ');
  out += '\r';
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
  shownWidth_ = 0;
}

}  // namespace host::services
