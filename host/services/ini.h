// The host's settings files ("WtyczkiG.ini" and the like, in the config folder) and the
// formats through which HostIniAccess reads and writes their values.
//
// Syntax: "[Section]" lines open sections; "Key=Value" lines hold values, the value being
// every byte after the first "=" (a CR before the line feed is not part of it); blanks around
// section and key names are ignored and names match without regard to ASCII letter case;
// blank lines and lines starting with ";" or "#" are kept as they are and otherwise ignored.
// Any other line, any control byte but a tab (or a CR ending a line), a byte-order mark, a
// section given twice and a key given twice in one section make the file one that is not a
// settings file: it is refused whole, with the line named, never guessed at. Values are bytes;
// IniFileRules adds what one file must hold besides (the plug-in's files: Mazovia values, and
// only the keys the export module knows in its own sections). A write changes the key's one
// line, or adds the key at the end of its section, or adds the section at the end of the file.
//
// The reader is bounded (IniLimits) and turns a file it cannot take (too large, a line too
// long, a control byte, a line that is no setting; or, on disk, a link, a FIFO, a folder) into
// an error instead of guessing. A write never leaves a half-written
// file: the whole new file is written beside the old one and renamed over it.
//
// Read formats: literal text, "%d" (or "%hd") filling an int16 (values -32768..65535, the
// 16-bit pattern of what a "%d" write of a 16-bit field stored), "%*s" taking a greatest
// length and a buffer of at least length + 1 bytes. A text takes the longest part of the value
// that leaves the rest of the format matching ("%*s,%d,%*s" reads "a, b,1,c" as "a, b", 1,
// "c"); a text longer than its length is cut to it. The whole value must match; otherwise
// nothing is filled. "%s" without a length is refused: its buffer size is unknown.
// Pure functions unless they name a file; not thread-safe for one file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/host_services.h"
#include "core/status.h"

namespace host::services {

struct IniLimits {
  std::size_t maxFileBytes = 1 << 20;  // a settings file larger than 1 MiB is refused
  std::size_t maxLineBytes = 4096;     // so is a line longer than 4 KiB
  int maxConversions = 16;             // conversions in one format
};

// A key that the owner of a section keeps. In either name "{a-b}" stands for a whole number
// from a to b written without sign or leading zeros ("Netto_{1-4}_{0-11}").
struct IniKnownKey {
  const char* section;
  const char* key;
};

// What a settings file must hold beyond its syntax.
struct IniFileRules {
  // Values are Mazovia, as the host's modules read them: a value that is well-formed UTF-8
  // with a character of more than one byte was typed in the wrong code page and is refused
  // (a Mazovia text never is such UTF-8 unless a box-drawing character stands before a letter).
  bool mazovia = false;
  // The sections that one owner keeps (every section that a pattern here names) hold no key
  // but these.
  std::span<const IniKnownKey> knownKeys;
  const char* owner = "";  // who keeps them, for messages ("wtyczki eksportu")
};

// The rules of a settings file that HostIniAccess serves by name: Mazovia values, and in
// "WtyczkiG.ini" the keys of the export module's own sections.
const IniFileRules& PluginSettingsRules(std::string_view fileName);
inline constexpr const char* kPluginSettingsFile = "WtyczkiG.ini";

// Whether two section or key names are one (ASCII letters without regard to case).
bool SameIniName(std::string_view a, std::string_view b);

// True when `value` is well-formed UTF-8 holding at least one character of several bytes.
bool IsMultiByteUtf8(std::string_view value);

class IniDocument {
 public:
  // Parses a whole file; refused (kCorrupt, the line named) when it exceeds the limits, is no
  // settings file or breaks `rules`.
  static Result<IniDocument> Parse(std::string_view bytes, const IniLimits& limits,
                                   const IniFileRules& rules = {});

  // Every key of a section in file order, with its section (as spelt), value and line.
  struct Entry {
    std::string section, key, value;
    int line = 0;
  };
  std::vector<Entry> Entries() const;

  // The value of a key; `lineNumber` (may be null) gets the line it stands on, from 1.
  std::optional<std::string> Get(std::string_view section, std::string_view key,
                                 int* lineNumber = nullptr) const;
  // The value must hold no control byte but tabs, the names must be valid (ValidSection /
  // ValidKey).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  std::string Serialize() const;

  static bool ValidSection(std::string_view section);
  static bool ValidKey(std::string_view key);

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    std::string raw;  // the line as in the file, without its line feed
    Kind kind = Kind::kOther;
    bool comment = false;      // kOther: a blank line or a comment (";" or "#")
    int number = 0;            // in the file as read, from 1; 0 for a line added since
    std::string name;          // section or key name, trimmed
    std::size_t valueAt = 0;   // kKey: offset of the value in raw
    std::size_t valueEnd = 0;  // kKey: end of the value (before a final CR)
  };
  static Line Classify(std::string raw);
  std::vector<Line> lines_;
  bool crlf_ = false;
};

// One variable that a read format fills.
struct IniTarget {
  enum class Kind { kInt16, kText } kind = Kind::kInt16;
  std::int16_t* number = nullptr;
  char* text = nullptr;
  int maxLength = 0;  // kText: greatest number of characters; the buffer holds one more
};

// The conversions of a read format in order; false for a format the reader does not take.
bool ParseReadFormat(std::string_view format, const IniLimits& limits,
                     std::vector<IniTarget::Kind>* kinds);

// Matches `value` against `format` and, only when the whole value matches, fills the
// targets (one per conversion, in order). kInvalid when the value does not match, or when the
// format or the targets are not one that the reader takes.
Status ScanIniValue(std::string_view value, std::string_view format,
                    const std::vector<IniTarget>& targets, const IniLimits& limits = {});

// Formats the arguments by a write format: literal text and the conversions d, i, u, x, X,
// c, s, f, e, g with the usual flags, width, precision and the lengths h, hh, l ("%n" and
// the like are refused). False for a format it does not take.
VOSTRA_PRINTF(1, 0) bool FormatIniValue(const char* format, va_list args, std::string* out);

// Reads a settings file whole: kNotFound when there is none, kCorrupt (with the reason) when
// it is refused. A settings file is an ordinary file, opened by its own name (never through a
// link) and without waiting (a FIFO would block), of at most `limit` bytes.
Result<std::string> ReadSettingsFile(const std::string& path, std::size_t limit);

// Reads or writes a key of a settings file at `path` (UTF-8). Writes create the file.
// kNotFound: no such file, section or key; kInvalid: a bad section, key or value (a control
// byte, too long); kCorrupt: the file exceeds the limits or is no settings file (the line named
// where there is one); a write that fails leaves the old file as it was. `line` (may be null)
// gets the line of the value read.
// A file that breaks `rules` is refused as kCorrupt; a write of a value or key that would
// break them as kInvalid, with the reason.
Result<std::string> ReadIniValue(const std::string& path, std::string_view section,
                                 std::string_view key, const IniLimits& limits = {},
                                 int* line = nullptr, const IniFileRules& rules = {});
Status WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view value, const IniLimits& limits = {},
                     const IniFileRules& rules = {});

// Reads and parses a settings file whole by `rules` (kNotFound when there is none).
Result<IniDocument> ReadIniDocument(const std::string& path, const IniLimits& limits,
                                    const IniFileRules& rules);

}  // namespace host::services
