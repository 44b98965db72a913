/*
 * Reads and writes settings in INI text files for a host function that modules call with a file
 * name, section, key and a scanf- or printf-like format. Reading runs ReadSettingsFile, then
 * IniDocument::Parse (which refuses the whole file on any bad line, repeated name, unknown key or
 * byte-order mark), then Get, then ScanIniValue, whose backtracking Matcher splits the value by
 * the format before any target is filled. Writing formats the arguments with FormatIniValue,
 * checks them against the same IniFileRules, reparses the existing file, edits one line with Set
 * and writes the serialized text back whole. HostIniAccess turns each Status into a small numeric
 * answer and shows an error for failures a caller cannot treat as a missing setting.
 */
#include "services/ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "services/internal.h"
#include "services/whole_file.h"

namespace host::services {

namespace {

// Only space and tab count as blanks; Trim and the format matcher share this, so a CR is never
// trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lowers ASCII letters only: bytes from 0x80 up compare exactly, so two names differing only in
// the case of a non-ASCII letter stay distinct.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Section and key names are compared this way throughout, so lookups, duplicate checks and Set all
// agree on what counts as the same name.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A control byte other than a tab: no value, section or key may hold one.
bool HasControl(std::string_view s) {
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

// The byte-order mark that `bytes` opens with, named; empty when there is none.
std::string_view ByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16";
  return {};
}

// Whether `name` is one that `pattern` stands for: letters without regard to ASCII case, and
// "{a-b}" a number from a to b without sign or leading zeros.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // `n` walks the name while `p` walks the pattern, and each "{a-b}" takes a run of digits. For
  // "Netto_{1-4}_{0-11}", "netto_2_10" matches: the letters agree without case, 2 lies in 1–4 and
  // 10 in 0–11. "netto_2_012" fails on the leading zero and "netto_5_1" on the range.
  std::size_t n = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '{') {
      if (n >= name.size() || Lower(pattern[p]) != Lower(name[n])) return false;
      ++n;
      continue;
    }
    const std::size_t close = pattern.find('}', p);
    const std::size_t dash = pattern.find('-', p);
    int low = 0, high = 0, number = 0;
    std::from_chars(pattern.data() + p + 1, pattern.data() + dash, low);
    std::from_chars(pattern.data() + dash + 1, pattern.data() + close, high);
    std::size_t digits = n;
    // At most six digits are read, which keeps the number well inside an int; a seventh digit is
    // left to be compared with the next pattern character.
    while (digits < name.size() && digits - n < 6 && name[digits] >= '0' && name[digits] <= '9')
      ++digits;
    if (digits == n || (name[n] == '0' && digits - n > 1)) return false;
    std::from_chars(name.data() + n, name.data() + digits, number);
    if (number < low || number > high) return false;
    n = digits;
    p = close;
  }
  // A name longer than what the pattern consumes is refused, so "Vat_1x" does not match
  // "Vat_{1-4}".
  return n == name.size();
}

// A name of the file as a message shows it (UTF-8).
std::string Shown(const IniFileRules& rules, std::string_view name) {
  return rules.mazovia ? MazoviaToUtf8(name) : std::string(name);
}

// Keys are checked only in sections that some entry's section pattern matches; every other section
// accepts any key.
bool OwnSection(const IniFileRules& rules, std::string_view section) {
  for (const IniKnownKey& known : rules.knownKeys)
    if (MatchesPattern(known.section, section)) return true;
  return false;
}

// Why `key` may not stand in `section` by the rules; empty when it may.
std::string UnknownKey(const IniFileRules& rules, std::string_view section, std::string_view key) {
  if (!OwnSection(rules, section)) return {};
  std::string knownKeys;
  for (const IniKnownKey& known : rules.knownKeys) {
    if (!MatchesPattern(known.section, section)) continue;
    if (MatchesPattern(known.key, key)) return {};
    // The message lists every key pattern of the matching sections, so a misspelt key is reported
    // together with what would have been accepted.
    knownKeys += (knownKeys.empty() ? "" : ", ") + std::string(known.key);
  }
  return "nieznany klucz " + Shown(rules, key) + " w sekcji [" + Shown(rules, section) + "] " +
         rules.owner + " (znane klucze: " + knownKeys + "; {a-b} to liczba od a do b)";
}

// Why a value may not be stored by the rules; empty when it may.
std::string ForeignValue(const IniFileRules& rules, std::string_view section, std::string_view key,
                         std::string_view value) {
  // Only files read in the Mazovia code page refuse a value that decodes as UTF-8 with a
  // multi-byte character; plain ASCII passes, since it reads the same either way.
  if (!rules.mazovia || !IsMultiByteUtf8(value)) return {};
  return "wartość klucza " + Shown(rules, key) +
         " jest zapisana w UTF-8, a plik ustawień jest czytany w stronie kodowej Mazovia (czytają "
         "go też inne moduły programu); wpisz ją poleceniem vostra settings set " +
         Shown(rules, section) + " " + Shown(rules, key) + " WARTOŚĆ, które ją przekoduje";
}

// The names a file has used so far: a section or a key in one section given twice is refused,
// and so is what `rules` forbids.
class NameCheck {
 public:
  // Keeps a reference, so `rules` must outlive the checker.
  explicit NameCheck(const IniFileRules& rules) : rules_(rules) {}

  std::string Section(const std::string& name, int line) {
    // Names are folded to ASCII lower case, so "[Opcje]" and "[opcje]" count as one section; the
    // map keeps the first line number for the message.
    auto [at, added] = sections_.try_emplace(Folded(name), line);
    if (!added)
      return "sekcja [" + Shown(rules_, name) + "] podana drugi raz (pierwszy raz w wierszu " +
             std::to_string(at->second) + ")";
    section_ = name;
    // Repeated keys are tracked per section, so a key may appear once in each section; keys above
    // the first section are tracked under an empty section name.
    keys_.clear();
    return {};
  }

  std::string Key(const std::string& name, std::string_view value, int line) {
    auto [at, added] = keys_.try_emplace(Folded(name), line);
    if (!added)
      return "klucz " + Shown(rules_, name) + " podany drugi raz w sekcji [" +
             Shown(rules_, section_) + "] (pierwszy raz w wierszu " + std::to_string(at->second) +
             ")";
    // Within one key, a repeat is reported before an unknown key, and an unknown key before a
    // UTF-8 value.
    if (std::string why = UnknownKey(rules_, section_, name); !why.empty()) return why;
    return ForeignValue(rules_, section_, name, value);
  }

 private:
  static std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = Lower(c);
    return folded;
  }
  const IniFileRules& rules_;
  std::map<std::string, int> sections_, keys_;
  std::string section_;
};

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) { return SameName(a, b); }

// Gives true only when the whole value is valid UTF-8 with at least one multi-byte sequence; pure
// ASCII or any invalid byte gives false. For C5 BC: 0xC5 & 0x1F = 0x05, shifted six bits and
// joined with 0xBC & 0x3F = 0x3C, gives 0x17C.
bool IsMultiByteUtf8(std::string_view value) {
  bool multiByte = false;
  for (std::size_t i = 0; i < value.size();) {
    const unsigned char lead = static_cast<unsigned char>(value[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // Leads C0 and C1 are left out of the two-byte range, which refuses two-byte overlong forms;
    // longer overlong forms are caught after decoding.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > value.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(value[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    multiByte = true;
    i += length;
  }
  return multiByte;
}

// --- Document -----------------------------------------------------------------------------

IniDocument::Line IniDocument::Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  // Classification and the value range ignore one trailing CR, while `raw` keeps it, so Serialize
  // writes the line back unchanged.
  std::string_view body = line.raw;
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  std::string_view trimmed = Trim(body);
  // Blank lines count as comments, so they pass Parse and are kept as they stand.
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
    line.comment = true;
    return line;
  }
  if (trimmed.front() == '[') {
    // A '[' line without a closing ']' stays kOther without being a comment, which Parse refuses;
    // the name is trimmed inside the brackets, so "[ A ]" names "A".
    if (trimmed.back() == ']' && trimmed.size() >= 2) {
      line.kind = Kind::kSection;
      line.name = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
    }
    return line;
  }
  // The key ends at the first '=', so a value may contain more '='. The value is not trimmed: in
  // "a = b" it is " b".
  std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = Trim(body.substr(0, eq));
  if (key.empty()) return line;
  line.kind = Kind::kKey;
  line.name = std::string(key);
  line.valueAt = eq + 1;
  line.valueEnd = body.size();
  return line;
}

Result<IniDocument> IniDocument::Parse(std::string_view bytes, const IniLimits& limits,
                                       const IniFileRules& rules) {
  auto fail = [](std::string why) { return Status::Corrupt(std::move(why)); };
  // The size is checked before any line is split, which bounds all later work.
  if (bytes.size() > limits.maxFileBytes)
    return fail("plik większy niż " + std::to_string(limits.maxFileBytes) + " bajtów");
  if (std::string_view bom = ByteOrderMark(bytes); !bom.empty())
    return fail("wiersz 1: plik zaczyna się znacznikiem kolejności bajtów (BOM) " +
                std::string(bom) + ", a plik ustawień to zwykły tekst" +
                (rules.mazovia ? " w stronie kodowej Mazovia" : "") + "; zapisz go bez znacznika" +
                (rules.mazovia ? " albo zmieniaj ustawienia poleceniem vostra settings set" : ""));
  IniDocument doc;
  NameCheck names(rules);
  std::size_t at = 0;
  bool first = true;
  // Lines end at LF; a final line without LF is still read, and a file ending in LF adds no empty
  // last line, because `at` then equals the size.
  for (int number = 1; at < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', at);
    std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    const std::string where = "wiersz " + std::to_string(number) + ": ";
    if (stop - at > limits.maxLineBytes)
      return fail(where + "dłuższy niż " + std::to_string(limits.maxLineBytes) + " bajtów");
    std::string raw(bytes.substr(at, stop - at));
    // A settings file is text: a tab is a character like any other, a CR may end a line, and
    // no other control byte has a place in it (a lone CR would end a value's line in a file
    // that the value is written to).
    for (std::size_t i = 0; i < raw.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      // A CR is allowed only as the last byte of a line; anywhere else it is a control byte and
      // the file is refused.
      if (c == '\t' || (c == '\r' && i + 1 == raw.size())) continue;
      if (c < 0x20 || c == 0x7F)
        return fail(where + "znak sterujący (kod " + std::to_string(c) + ") na pozycji " +
                    std::to_string(i + 1) + "; to nie jest plik tekstowy");
    }
    if (first) {
      // Only the first line decides whether added lines end in CR.
      doc.crlf_ = !raw.empty() && raw.back() == '\r';
      first = false;
    }
    Line line = Classify(std::move(raw));
    // A line that is neither comment, section nor "key=value" refuses the whole file rather than
    // being skipped, so nothing is ever rewritten around an unreadable line.
    if (line.kind == Kind::kOther && !line.comment)
      return fail(where + "ani sekcja \"[nazwa]\", ani \"klucz=wartość\", ani komentarz");
    line.number = number;
    if (line.kind == Kind::kSection) {
      if (std::string why = names.Section(line.name, number); !why.empty())
        return fail(where + why);
    } else if (line.kind == Kind::kKey) {
      const std::string_view value =
          std::string_view(line.raw).substr(line.valueAt, line.valueEnd - line.valueAt);
      if (std::string why = names.Key(line.name, value, number); !why.empty())
        return fail(where + why);
    }
    doc.lines_.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return doc;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key,
                                            int* lineNumber) const {
  // Keys above the first section are never found, and every section with a matching name is
  // searched; the first match in file order wins.
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Kind::kSection) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == Kind::kKey && SameName(line.name, key)) {
      if (lineNumber) *lineNumber = line.number;
      // The value comes back exactly as stored: untrimmed and in the file's own encoding.
      return line.raw.substr(line.valueAt, line.valueEnd - line.valueAt);
    }
  }
  return std::nullopt;
}

std::vector<IniDocument::Entry> IniDocument::Entries() const {
  std::vector<Entry> entries;
  std::string section;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Kind::kSection) section = line.name, inSection = true;
    // Keys above the first section are skipped, as in Get; each entry carries the section name as
    // the file spells it.
    if (line.kind != Kind::kKey || !inSection) continue;
    entries.push_back({section, line.name,
                       line.raw.substr(line.valueAt, line.valueEnd - line.valueAt), line.number});
  }
  return entries;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string cr = crlf_ ? "\r" : "";
  // Trim keeps a CR, so a blank CRLF line trims to "\r" and needs the second test.
  auto blank = [](const Line& line) { return Trim(line.raw).empty() || Trim(line.raw) == "\r"; };
  // The line that Get would answer with: replace its value, keep the key as the file spells it.
  bool inSection = false;
  for (Line& line : lines_) {
    if (line.kind == Kind::kSection) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == Kind::kKey && SameName(line.name, key)) {
      // Only the bytes after '=' change: the key's spelling, the spacing before '=' and a trailing
      // CR stay. "Opcje = 1\r" set to "2" becomes "Opcje =2\r".
      std::string raw =
          line.raw.substr(0, line.valueAt) + std::string(value) + line.raw.substr(line.valueEnd);
      // Reclassifying keeps the name and the value range in step with the new text.
      line = Classify(std::move(raw));
      return;
    }
  }
  Line added = Classify(std::string(key) + "=" + std::string(value) + cr);
  // At the end of the first section of the name, before the blank lines that close it.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::kSection || !SameName(lines_[i].name, section)) continue;
    // `insertAt` ends up after the last non-blank line of the section. With "[A]", "x=1", "",
    // "[B]", setting y in A puts "y=…" at index 2, before the blank line that separates the
    // sections.
    std::size_t insertAt = i + 1;
    for (std::size_t k = i + 1; k < lines_.size() && lines_[k].kind != Kind::kSection; ++k)
      if (!blank(lines_[k])) insertAt = k + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(added));
    return;
  }
  // No such section: add it at the end, after a blank line.
  if (!lines_.empty() && !blank(lines_.back())) lines_.push_back(Classify(cr));
  lines_.push_back(Classify("[" + std::string(section) + "]" + cr));
  lines_.push_back(std::move(added));
}

// Every line, the last included, gets an LF, so a file that lacked a final newline gains one; any
// CR is already in `raw`.
std::string IniDocument::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += '\n';
  }
  return out;
}

// These rules make a section written by Set read back the same way: no edge blanks that Classify
// would trim, no ']' closing the header early, and no control byte that Parse refuses.
bool IniDocument::ValidSection(std::string_view section) {
  return !Trim(section).empty() && Trim(section) == section &&
         section.find(']') == std::string_view::npos && !HasControl(section);
}

// An '=' would split the key, and a leading '[', ';' or '#' would make Classify read the line as a
// section or a comment.
bool IniDocument::ValidKey(std::string_view key) {
  return !Trim(key).empty() && Trim(key) == key && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';' && key.front() != '#' && !HasControl(key);
}

// --- Read formats -------------------------------------------------------------------------

namespace {

// A piece of a read format: either a conversion of some kind, or a run of literal characters.
struct FormatItem {
  bool conversion = false;
  IniTarget::Kind kind = IniTarget::Kind::kInt16;
  std::string literal;  // for literal items
};

// "%d" and "%hd" both read a 16-bit integer and "%*s" reads text, so "%d, %*s" gives int16,
// literal ", ", text. False on any other conversion or on more than maxConversions conversions.
bool SplitReadFormat(std::string_view format, const IniLimits& limits,
                     std::vector<FormatItem>* items) {
  items->clear();
  int conversions = 0;
  std::size_t i = 0;
  auto addLiteral = [&](char c) {
    // Adjacent characters, "%%" included as '%', merge into one literal item.
    if (items->empty() || items->back().conversion) items->push_back(FormatItem{});
    items->back().literal.push_back(c);
  };
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      addLiteral(c);
      ++i;
      continue;
    }
    std::string_view rest = format.substr(i + 1);
    FormatItem item;
    item.conversion = true;
    if (rest.substr(0, 1) == "%") {
      addLiteral('%');
      i += 2;
      continue;
    } else if (rest.substr(0, 1) == "d") {
      item.kind = IniTarget::Kind::kInt16;
      i += 2;
    } else if (rest.substr(0, 2) == "hd") {
      item.kind = IniTarget::Kind::kInt16;
      i += 3;
    } else if (rest.substr(0, 2) == "*s") {
      item.kind = IniTarget::Kind::kText;
      i += 3;
    } else {
      return false;
    }
    if (++conversions > limits.maxConversions) return false;
    items->push_back(std::move(item));
  }
  return true;
}

// Tests whether a value fits the items by a recursive search over (item, position) pairs,
// recording each pair that failed so none is searched twice. Spans are pushed as conversions are
// tried and popped on backtracking, so after success they hold one span per conversion, in order.
class Matcher {
 public:
  Matcher(std::string_view value, const std::vector<FormatItem>& items)
      : value_(value), items_(items), failed_(items.size() * (value.size() + 1), false) {}

  // Spans of the conversions after a successful Match().
  struct Span {
    std::size_t at, size;
    int number;
  };
  std::vector<Span> spans;

  bool Match(std::size_t item, std::size_t pos) {
    // With every item used, a match needs the whole value consumed, so trailing text is a
    // mismatch.
    if (item == items_.size()) return pos == value_.size();
    std::size_t memo = item * (value_.size() + 1) + pos;
    // The record is sound because the outcome depends only on the item and the position; spans are
    // restored on every failure.
    if (failed_[memo]) return false;
    bool ok = Try(item, pos);
    if (!ok) failed_[memo] = true;
    return ok;
  }

 private:
  bool Try(std::size_t item, std::size_t pos) {
    const FormatItem& it = items_[item];
    if (!it.conversion) return MatchLiteral(item, pos);
    if (it.kind == IniTarget::Kind::kInt16) {
      std::size_t p = pos;
      while (p < value_.size() && IsBlank(value_[p])) ++p;
      bool negative = false;
      if (p < value_.size() && (value_[p] == '-' || value_[p] == '+'))
        negative = value_[p++] == '-';
      std::size_t digits = p;
      long number = 0;
      // Digits are taken greedily, with no retry on fewer; passing 65535 fails at once, so
      // `number` cannot overflow.
      while (p < value_.size() && value_[p] >= '0' && value_[p] <= '9') {
        number = number * 10 + (value_[p] - '0');
        if (number > 65535) return false;
        ++p;
      }
      if (p == digits) return false;
      if (negative) number = -number;
      // Values from -32768 to 65535 pass; those above 32767 wrap when stored, so 40000 becomes
      // -25536.
      if (number < -32768) return false;
      spans.push_back({pos, p - pos, static_cast<int>(number)});
      if (Match(item + 1, p)) return true;
      spans.pop_back();
      return false;
    }
    // A text: the longest part that leaves the rest of the format matching.
    for (std::size_t end = value_.size() + 1; end-- > pos;) {
      spans.push_back({pos, end - pos, 0});
      if (Match(item + 1, end)) return true;
      spans.pop_back();
    }
    return false;
  }

  bool MatchLiteral(std::size_t item, std::size_t pos) {
    // A blank of the format takes any run of blanks (none included), as scanf's does.
    std::size_t p = pos;
    for (char c : items_[item].literal) {
      if (IsBlank(c)) {
        while (p < value_.size() && IsBlank(value_[p])) ++p;
        continue;
      }
      if (p >= value_.size() || value_[p] != c) return false;
      ++p;
    }
    return Match(item + 1, p);
  }

  std::string_view value_;
  const std::vector<FormatItem>& items_;
  // One flag per (item, position) pair, items × (value length + 1) in all, which ScanIniValue
  // bounds by capping the value length.
  std::vector<bool> failed_;
};

}  // namespace

// Gives the conversion kinds in format order, so a caller can fetch its variable arguments before
// any value is read.
bool ParseReadFormat(std::string_view format, const IniLimits& limits,
                     std::vector<IniTarget::Kind>* kinds) {
  std::vector<FormatItem> items;
  if (!SplitReadFormat(format, limits, &items)) return false;
  kinds->clear();
  for (const FormatItem& item : items)
    if (item.conversion) kinds->push_back(item.kind);
  return true;
}

Status ScanIniValue(std::string_view value, std::string_view format,
                    const std::vector<IniTarget>& targets, const IniLimits& limits) {
  const Status badRequest = Status::Invalid("format odczytu, którego program nie przyjmuje");
  std::vector<FormatItem> items;
  if (!SplitReadFormat(format, limits, &items)) return badRequest;
  std::size_t conversions = 0;
  for (const FormatItem& item : items) {
    if (!item.conversion) continue;
    // Targets must match the conversions one to one, in kind and order, each with its pointer; any
    // disagreement is refused before the value is looked at.
    if (conversions >= targets.size() || targets[conversions].kind != item.kind) return badRequest;
    const IniTarget& t = targets[conversions];
    if (t.kind == IniTarget::Kind::kText ? !t.text : !t.number) return badRequest;
    ++conversions;
  }
  if (conversions != targets.size()) return badRequest;
  const Status mismatch = Status::Invalid("wartość nie ma postaci formatu");
  // The length cap also bounds the matcher's table of failed pairs.
  if (value.size() > limits.maxLineBytes) return mismatch;
  Matcher matcher(value, items);
  // Targets are written only after the whole value matched, so on a mismatch the caller's
  // variables keep what they held.
  if (!matcher.Match(0, 0)) return mismatch;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const IniTarget& t = targets[k];
    const Matcher::Span& span = matcher.spans[k];
    // The number is stored in two's complement: 65535 & 0xFFFF is 0xFFFF, which becomes -1.
    if (t.kind == IniTarget::Kind::kInt16) {
      *t.number = static_cast<std::int16_t>(static_cast<std::uint16_t>(span.number & 0xFFFF));
    } else {
      // Text is cut to maxLength bytes and then terminated, so the buffer must hold maxLength + 1
      // bytes; a maxLength of zero or less writes only the terminator.
      std::size_t n =
          std::min(span.size, t.maxLength > 0 ? static_cast<std::size_t>(t.maxLength) : 0);
      std::memcpy(t.text, value.data() + span.at, n);
      t.text[n] = '\0';
    }
  }
  return Status();
}

// --- Write formats ------------------------------------------------------------------------

namespace {

// One conversion of a write format, as the C library formats it.
struct WriteConversion {
  std::string text = "%";  // flags, width, precision, lengths and the conversion
  int star[2] = {0, 0};    // widths and precisions given as "*", taken from the arguments
  // How many entries of `star` are filled: at most two, width then precision.
  int stars = 0;
  // How many 'l' letters appeared; more than one is refused.
  int longs = 0;
  char conversion = 0;
};

// The conversion after a '%': flags, width and precision (also "*"), the lengths h, hh and l,
// and d, i, u, x, X, c, s, f, e or g; false for anything else ("%n", "%p", a width of five
// digits, "%ls").
bool ReadConversion(const char*& p, va_list* args, WriteConversion* item) {
  while (*p && std::strchr("-+ #0", *p)) item->text.push_back(*p++);
  // A '*' takes its value from the next int argument at once, in the same order in which printf
  // takes star values before the converted value; otherwise up to four digits are copied.
  auto number = [&]() {
    if (*p == '*') {
      item->star[item->stars++] = va_arg(*args, int);
      item->text.push_back(*p++);
      return;
    }
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      item->text.push_back(*p++);
      ++digits;
    }
  };
  number();
  if (*p == '.') {
    item->text.push_back(*p++);
    number();
  }
  // A fifth digit is left unread, so a width or precision of 10000 or more is refused here.
  if (*p >= '0' && *p <= '9') return false;  // a width or precision too large
  int shorts = 0;
  while (*p == 'h' || *p == 'l') {
    (*p == 'h' ? shorts : item->longs)++;
    item->text.push_back(*p++);
  }
  // Only l, h and hh are accepted, never mixed, so "%lld" and "%hhhd" are refused.
  if (item->longs > 1 || shorts > 2 || (item->longs && shorts)) return false;
  const char conv = *p;
  if (!conv || !std::strchr("diuxXcsfeg", conv)) return false;
  item->text.push_back(conv);
  item->conversion = conv;
  ++p;
  // Text, character and floating conversions take no length letter, so "%lf" and "%ls" are
  // refused, and their argument is fetched as a plain double or const char*.
  return !((conv == 's' || conv == 'c' || std::strchr("feg", conv)) && (item->longs || shorts));
}

// snprintf with the conversion's own "*" values before `value`.
template <class T>
int Format(char* buffer, std::size_t size, const WriteConversion& item, T value) {
  // The rebuilt spec goes to snprintf with the star values first, in the order printf expects its
  // arguments.
  const char* f = item.text.c_str();
  if (item.stars == 2) return std::snprintf(buffer, size, f, item.star[0], item.star[1], value);
  if (item.stars == 1) return std::snprintf(buffer, size, f, item.star[0], value);
  return std::snprintf(buffer, size, f, value);
}

// Formats one conversion with the one argument of its type.
bool FormatConversion(const WriteConversion& item, va_list* args, std::string* out) {
  const char conv = item.conversion;
  if (conv == 's') {
    const char* s = va_arg(*args, const char*);
    // A null string argument formats as empty text.
    if (!s) s = "";
    // The length is measured first, and more than 65536 characters is refused.
    const int need = Format(nullptr, 0, item, s);
    if (need < 0 || need > 65536) return false;
    std::string text(static_cast<std::size_t>(need) + 1, '\0');
    Format(text.data(), text.size(), item, s);
    text.resize(static_cast<std::size_t>(need));
    out->append(text);
    return true;
  }
  // Other conversions must fit in 512 bytes, or they are refused; "%9999d" needs 9999 characters
  // and fails.
  char buffer[512];
  int written;
  if (std::strchr("feg", conv)) {
    written = Format(buffer, sizeof buffer, item, va_arg(*args, double));
  } else if (conv == 'c') {
    written = Format(buffer, sizeof buffer, item, va_arg(*args, int));
  } else if (conv == 'd' || conv == 'i') {
    // Integer arguments are fetched with their promoted type: int for none, h and hh, long for l,
    // and unsigned for u, x and X.
    written = item.longs ? Format(buffer, sizeof buffer, item, va_arg(*args, long))
                         : Format(buffer, sizeof buffer, item, va_arg(*args, int));
  } else {
    written = item.longs ? Format(buffer, sizeof buffer, item, va_arg(*args, unsigned long))
                         : Format(buffer, sizeof buffer, item, va_arg(*args, unsigned int));
  }
  if (written < 0 || written >= static_cast<int>(sizeof buffer)) return false;
  out->append(buffer, static_cast<std::size_t>(written));
  return true;
}

}  // namespace

// Each conversion is checked by ReadConversion and formatted at once, so the arguments are
// consumed in format order.
bool FormatIniValue(const char* format, va_list args, std::string* out) {
  out->clear();
  if (!format) return false;
  va_list ap;
  // Working on a copy leaves the caller's list for the caller to end.
  va_copy(ap, args);
  bool ok = true;
  // Stops at the first refused conversion and returns false; `out` may then hold the text made so
  // far.
  for (const char* p = format; ok && *p;) {
    if (*p != '%') {
      out->push_back(*p++);
    } else if (p[1] == '%') {
      out->push_back('%');
      p += 2;
    } else {
      ++p;
      WriteConversion item;
      ok = ReadConversion(p, &ap, &item) && FormatConversion(item, &ap, out);
    }
  }
  va_end(ap);
  return ok;
}

// --- Files --------------------------------------------------------------------------------

Result<std::string> ReadSettingsFile(const std::string& path, std::size_t limit) {
  // By its own name only, and without waiting on a writer (a FIFO is refused).
  platform::FileKind kind = platform::FileKind::kNone;
  // A failure is sorted by the kind the platform reports: a missing file gives NotFound so callers
  // take defaults, and a link or any other kind gives Corrupt.
  int fd = platform::OpenToRead(path.c_str(), &kind);
  if (fd < 0) {
    switch (kind) {
      case platform::FileKind::kNone:
        if (errno == ENOENT) return Status::NotFound("brak pliku");
        return Status::Corrupt(std::strerror(errno), errno);
      case platform::FileKind::kLink:
        return Status::Corrupt("to dowiązanie, a nie zwykły plik");
      default:
        return Status::Corrupt("to nie jest zwykły plik");
    }
  }
  // Closes the descriptor on every return path below.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  std::string bytes;
  char block[8192];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    // An interrupted read is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::Corrupt(std::strerror(errno), errno);
    if (got == 0) return bytes;
    // The check comes before appending, so a file of exactly `limit` bytes is read, while one more
    // byte refuses it without holding more than `limit` plus one block.
    if (bytes.size() + static_cast<std::size_t>(got) > limit)
      return Status::Corrupt("plik większy niż " + std::to_string(limit) + " bajtów");
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

namespace {

const Status& BadRequest() {
  static const Status kBad = Status::Invalid("niedozwolona sekcja, klucz albo wartość");
  return kBad;
}

}  // namespace

Result<IniDocument> ReadIniDocument(const std::string& path, const IniLimits& limits,
                                    const IniFileRules& rules) {
  // Reading with the same byte limit as Parse refuses an oversize file before it is parsed.
  Result<std::string> bytes = ReadSettingsFile(path, limits.maxFileBytes);
  if (!bytes.ok()) return bytes.failure();
  return IniDocument::Parse(*bytes, limits, rules);
}

Result<std::string> ReadIniValue(const std::string& path, std::string_view section,
                                 std::string_view key, const IniLimits& limits, int* line,
                                 const IniFileRules& rules) {
  // The request is checked before the file is opened.
  if (!IniDocument::ValidSection(section) || !IniDocument::ValidKey(key)) return BadRequest();
  Result<IniDocument> doc = ReadIniDocument(path, limits, rules);
  if (!doc.ok()) return doc.failure();
  std::optional<std::string> found = doc->Get(section, key, line);
  // A missing key and a missing file both give NotFound, which the host function answers as 1.
  if (!found) return Status::NotFound("brak klucza");
  return std::move(*found);
}

Status WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view value, const IniLimits& limits, const IniFileRules& rules) {
  if (!IniDocument::ValidSection(section) || !IniDocument::ValidKey(key) || HasControl(value))
    return BadRequest();
  // The new line is "key=value", so its length is key + 1 + value; anything longer would give a
  // file that the next Parse refuses.
  if (key.size() + 1 + value.size() > limits.maxLineBytes) return BadRequest();
  // The same rules Parse applies are checked here, so a write cannot produce a file that later
  // reads would refuse.
  if (std::string why = UnknownKey(rules, section, key); !why.empty())
    return Status::Invalid(std::move(why));
  if (rules.mazovia && IsMultiByteUtf8(value))
    return Status::Invalid(
        "wartość wyglądałaby w pliku jak tekst w UTF-8, a plik jest czytany w stronie kodowej "
        "Mazovia");
  // Never overwrite a file that could not be read whole.
  IniDocument doc;
  // A missing file starts an empty document; any other failure (too large, a link, an unreadable
  // line) returns before anything is written, leaving the file as it was.
  Result<IniDocument> parsed = ReadIniDocument(path, limits, rules);
  if (parsed.ok()) {
    doc = std::move(*parsed);
  } else if (parsed.failure().code() != StatusCode::kNotFound) {
    return parsed.failure();
  }
  doc.Set(section, key, value);
  std::string text = doc.Serialize();
  // The new line may push the whole file past the limit; refusing here keeps the file readable.
  if (text.size() > limits.maxFileBytes) return BadRequest();
  std::error_code ec;
  // The error is set aside: if the folder cannot be made, WriteFileWhole fails and reports it.
  std::filesystem::create_directories(platform::Utf8Path(path).parent_path(), ec);
  return WriteFileWhole(path, text);
}

// The keys of the export module's own sections, which it reads and writes through
// HostIniAccess: the install notice, the export options and the four decree schemas (each with
// four document templates of twelve net rows). A key misspelt there would be ignored without a
// word, so it is refused.
namespace {
// clang-format off
constexpr IniKnownKey kExportModuleKeys[] = {
    {"EksportZantoriaTowary", "Pytaj"},
    {"ZantoriaMK", "Opcje"},
    {"ZantoriaMK", "Dates"},
    {"ZantoriaMK", "File"},
    {"DekrSchema_{1-4}", "Rejestr{1-4}"},
    {"DekrSchema_{1-4}", "Netto_{1-4}_{0-11}"},
    {"DekrSchema_{1-4}", "Towar_{1-4}_{0-11}"},
    {"DekrSchema_{1-4}", "Vat_{1-4}"},
    {"DekrSchema_{1-4}", "Brutto_{1-4}"},
};
// clang-format on
}  // namespace

// Only a file whose name equals kPluginSettingsFile, ignoring ASCII case, gets the key list and
// owner text; any other file has no known keys, so UnknownKey accepts every key in it. Both are
// statics, so the returned reference outlives any NameCheck that holds it.
const IniFileRules& PluginSettingsRules(std::string_view fileName) {
  static const IniFileRules kModuleFile{true, kExportModuleKeys, "wtyczki eksportu"};
  static const IniFileRules kOtherFile{true, {}, ""};
  return SameName(fileName, kPluginSettingsFile) ? kModuleFile : kOtherFile;
}

}  // namespace host::services

// --- The host function --------------------------------------------------------------------

namespace host::services {
namespace {

// The answers of HostIniAccess: 0 done; 1 no such file, section or key; 2 the value does not
// match the format; 3 a bad request; 4 the file exceeds the limits or is no settings file; 5 the
// file could not be written. The module relies on 1 meaning "missing, take the default".
constexpr std::int16_t kIniDone = 0;
constexpr std::int16_t kIniNotFound = 1;
constexpr std::int16_t kIniMismatch = 2;
constexpr std::int16_t kIniBadRequest = 3;
constexpr std::int16_t kIniBadFile = 4;
constexpr std::int16_t kIniWriteFailed = 5;

// Any code other than these four is answered as a write failure, including errors that
// WriteFileWhole reports.
std::int16_t AnswerOf(const Status& status) {
  switch (status.code()) {
    case StatusCode::kOk:
      return kIniDone;
    case StatusCode::kNotFound:
      return kIniNotFound;
    case StatusCode::kInvalid:
      return kIniBadRequest;
    case StatusCode::kCorrupt:
      return kIniBadFile;
    default:
      return kIniWriteFailed;
  }
}

// Mode 8: reads the key and fills the variables that follow the format in `args`.
std::int16_t ReadSetting(const std::string& path, const IniFileRules& rules, const char* section,
                         const char* key, const char* format, va_list args, std::string* problem) {
  const IniLimits limits;
  std::vector<IniTarget::Kind> kinds;
  if (!ParseReadFormat(format, limits, &kinds)) return kIniBadRequest;
  std::vector<IniTarget> targets;
  // Arguments are taken in format order before the file is read: for a text, an int maximum length
  // and then the char buffer; for a number, an int16_t pointer. A caller must pass them in exactly
  // this order.
  for (IniTarget::Kind kind : kinds) {
    IniTarget t;
    t.kind = kind;
    if (kind == IniTarget::Kind::kText) {
      t.maxLength = va_arg(args, int);
      t.text = va_arg(args, char*);
    } else {
      t.number = va_arg(args, std::int16_t*);
    }
    targets.push_back(t);
  }
  int line = 0;
  Result<std::string> value = ReadIniValue(path, section, key, limits, &line, rules);
  if (!value.ok()) {
    *problem = value.failure().message();
    return AnswerOf(value.failure());
  }
  if (ScanIniValue(*value, format, targets, limits).ok()) return kIniDone;
  *problem = "wiersz " + std::to_string(line) + ": wartość \"" +
             MazoviaToUtf8(value->substr(0, 200)) + "\" nie ma postaci \"" + MazoviaToUtf8(format) +
             "\"";
  // The message quotes at most 200 bytes of the value, converted for display, with the line where
  // the key stands.
  return kIniMismatch;
}

// Mode 9: formats the arguments by the format and writes the key.
std::int16_t WriteSetting(const std::string& path, const IniFileRules& rules, const char* section,
                          const char* key, const char* format, va_list args, std::string* problem) {
  std::string value;
  // A format that FormatIniValue refuses answers 3 without touching the file.
  if (!FormatIniValue(format, args, &value)) return kIniBadRequest;
  Status written = WriteIniValue(path, section, key, value, {}, rules);
  *problem = written.message();
  return AnswerOf(written);
}

}  // namespace
}  // namespace host::services

extern "C" std::int16_t HostIniAccess(const char* file, int mode, const char* section,
                                      const char* key, const char* format, va_list args) {
  using namespace host::services;
  host::Host* host = host::Current();
  // A null argument or no current host answers 3 without any message.
  if (!host || !file || !section || !key || !format) return kIniBadRequest;
  // The file is a plain name in the config folder.
  std::string name = host::MazoviaToUtf8(file);
  // The name must be a single path component, with no separator and not "." or "..", so the path
  // stays inside configDir.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return kIniBadRequest;
  if (host->options.configDir.empty() || (mode != 8 && mode != 9)) return kIniBadRequest;
  std::string path = host->options.configDir + "/" + name;
  va_list copy;
  // The copy is the one consumed, and it is ended below.
  va_copy(copy, args);
  std::string problem;
  // Rules are chosen by the UTF-8 name, the same one the path is built from.
  const IniFileRules& rules = PluginSettingsRules(name);
  std::int16_t status = mode == 9 ? WriteSetting(path, rules, section, key, format, copy, &problem)
                                  : ReadSetting(path, rules, section, key, format, copy, &problem);
  va_end(copy);
  // The callers read defaults for what is missing; a setting that is there but cannot be used,
  // or a file that cannot be read or written, is told, with its line where it has one.
  if (status == kIniMismatch || status == kIniBadFile || status == kIniWriteFailed) {
    // Missing settings and bad requests stay silent; only a value that does not fit its format, a
    // bad file or a failed write is shown, with the full path and the reason.
    const char* doing =
        mode == 9 ? "Nie można zapisać ustawienia" : "Nie można odczytać ustawienia";
    ShowErrorUtf8(std::string(doing) + " [" + host::MazoviaToUtf8(section) + "] " +
                  host::MazoviaToUtf8(key) + " w pliku ustawień " + path + ": " + problem + ".");
  }
  return status;
}
