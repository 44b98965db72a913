// Windows implementation of platform/terminal.h: the program's arguments and its console are
// UTF-8 already (program_windows.cpp), so the conversions only check the text.
#include "platform/terminal.h"

#include "platform/utf16_windows.h"

namespace platform {

namespace {

// Well-formed UTF-8: it survives the way to UTF-16 and back unchanged.
bool WellFormed(std::string_view text) {
  const std::string copy(text);
  return utf16::Utf8(utf16::Wide(copy.c_str()).c_str()) == copy;
}

}  // namespace

std::string TerminalCodeSet() { return "UTF-8"; }

bool TerminalToUtf8(std::string_view text, std::string* utf8) {
  utf8->assign(text);
  return WellFormed(text);
}

bool Utf8ToTerminal(std::string_view utf8, std::string* text) {
  text->assign(utf8);
  return WellFormed(utf8);
}

}  // namespace platform
