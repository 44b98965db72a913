// Conversions between the host's code pages: Mazovia (texts of the database, the plug-in and
// every exchange with it), Windows-1250 (the export file) and UTF-8 (terminal, file system,
// JSON, mail), and the few text rules every layer shares: case folding and line splitting.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Every Mazovia byte has a character, so this never fails.
std::string MazoviaToUtf8(std::string_view mazovia);

// Fails (false) at the first character that Mazovia cannot hold or at malformed UTF-8;
// `badOffset` (may be null) then receives the byte offset of the offending sequence.
bool Utf8ToMazovia(std::string_view utf8, std::string& out, std::size_t* badOffset = nullptr);

// Fails at the first Mazovia byte that Windows-1250 cannot hold (box drawing and the like).
bool MazoviaToWindows1250(std::string_view mazovia, std::string& out,
                          std::size_t* badOffset = nullptr);
bool Windows1250ToMazovia(std::string_view cp1250, std::string& out,
                          std::size_t* badOffset = nullptr);

// UTF-8 to Mazovia for texts shown to a person: a character that Mazovia cannot hold (or a
// malformed sequence) becomes "?" instead of failing the whole text.
std::string Utf8ToMazoviaLossy(std::string_view utf8);

// A name or value from outside (a file name, an argument, a value read from a file) as it may
// be shown on a terminal: every byte of a control character (C0, DEL, C1) and every byte of a
// malformed UTF-8 sequence is written as "\xNN", so that an escape sequence or a line feed in a
// name can neither move the cursor nor forge a line of its own. Everything else stays.
std::string ShownName(std::string_view utf8);
// The same for a message of several lines: line feeds and tabs stay.
std::string ShownText(std::string_view utf8);

// Letters with both cases in Mazovia, as (lower, upper) Unicode pairs beyond ASCII: the Polish
// ones and the few others the code page holds. The one list that case folding works from.
inline constexpr std::int32_t kCasePairs[][2] = {
    {0x0105, 0x0104}, {0x0107, 0x0106}, {0x0119, 0x0118}, {0x0142, 0x0141}, {0x0144, 0x0143},
    {0x00F3, 0x00D3}, {0x015B, 0x015A}, {0x017A, 0x0179}, {0x017C, 0x017B}, {0x00E4, 0x00C4},
    {0x00F6, 0x00D6}, {0x00FC, 0x00DC}, {0x00E7, 0x00C7}, {0x00E9, 0x00C9},
};
// The lower case of a character: ASCII letters and the pairs above; anything else is itself.
std::int32_t LowerCase(std::int32_t codePoint);
// A UTF-8 text with every character in lower case; malformed bytes stay as they are.
std::string LowerCaseUtf8(std::string_view utf8);

// The lines of a text, split at every '\n'; a text that ends in '\n' has no empty line after
// it, and an empty text has no lines. The views point into the text.
std::vector<std::string_view> SplitLines(std::string_view text);

// Converts n bytes in place between the two 8-bit code pages (1 Mazovia, 3 Windows-1250),
// which map one byte to one byte. False for another pair of code pages, or at the first byte
// that the target cannot hold (`badOffset` may be null); the bytes before it are then
// converted and the rest are not.
bool RecodeEightBitInPlace(char* bytes, std::size_t n, int fromCodePage, int toCodePage,
                           std::size_t* badOffset = nullptr);

// The Mazovia → Windows-1250 conversion done ahead, before anyone asks for it, in a form that
// can be undone: every byte the recode converts becomes what RecodeEightBitInPlace makes of it,
// and each byte that Windows-1250 cannot hold becomes one of the bytes that no Mazovia byte
// turns into, so that no two bytes meet. Returns the offset of the first byte that the recode
// would refuse, or n when there is none.
std::size_t ConvertAheadMazoviaTo1250(char* bytes, std::size_t n);
// Gives back the bytes that ConvertAheadMazoviaTo1250 was given.
void UndoConvertAhead(char* bytes, std::size_t n);

// Converts between the host's code page numbers (1 Mazovia, 3 Windows-1250, 5 UTF-8).
// Returns false for an unknown code page or a character the target cannot hold.
bool ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage, std::string& out,
                     std::size_t* badOffset = nullptr);

}  // namespace host
