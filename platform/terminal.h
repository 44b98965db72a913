// The code set of the terminal in which a user types the program's arguments and reads its
// output, and the conversions between it and the program's UTF-8. On Linux the locale's code
// set (LC_ALL, LC_CTYPE, LANG); the plain C locale names no code set a user types in, so there the
// program's UTF-8 holds, as for every other text of the program. On Windows UTF-8: the
// arguments are read from the system's UTF-16 command line and the console shows UTF-8 while the
// program runs (program.h). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The code set's name as the system spells it ("UTF-8", "ISO-8859-2").
std::string TerminalCodeSet();

// Converts a text typed in the terminal to UTF-8; false (and *utf8 undefined) when a byte does
// not belong to the code set.
bool TerminalToUtf8(std::string_view text, std::string* utf8);

// Converts UTF-8 to the terminal's code set; false when a character has no place in it.
bool Utf8ToTerminal(std::string_view utf8, std::string* text);

}  // namespace platform
