// What a text must be to be stored in the host's database. Every import calls the same check
// (the host-data document, the FA(3) import and whatever comes next), so that they all refuse
// the same texts in the same words, before anything is written.
//
// A stored text ends up in the export file, which is Windows-1250: a character that the
// host's code page (Mazovia) holds but Windows-1250 does not (box drawing, "∞", Greek
// letters) would make every later export fail, so it is refused here, where the person who
// typed it can still see which record it is in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/status.h"

namespace host::store {

// Checks a UTF-8 text for a record field of `width` bytes: every character must exist in
// Mazovia and in Windows-1250, no control character, and the Mazovia form must fit `width`.
// Refused (kInvalid) with the reason in Polish, naming the character, its code and its
// position (counted in characters from 1), or the length and the limit.
Status CheckStoredText(std::string_view utf8, std::size_t width);

// Refused (kInvalid) when a Mazovia text cannot go into the export file, naming a character
// Windows-1250 lacks. For texts that reached the database by another route.
Status CheckExportableMazovia(std::string_view mazovia);

}  // namespace host::store
