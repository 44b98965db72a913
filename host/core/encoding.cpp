/*
 * Converts text between Mazovia, Windows-1250 and UTF-8, escapes control characters for display,
 * folds case and splits lines. Each 8-bit page is held as a compile-time table from byte to
 * Unicode character, and byte-to-byte maps between the two pages are derived from those tables. A
 * one-to-one form of the Mazovia-to-1250 map lets that conversion be done ahead and undone.
 * ForEachHighByte drives every in-place pass and visits only bytes at or above 0x80, which is
 * correct because the static_asserts prove both pages keep ASCII as it is.
 */
#include "core/encoding.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "abi/codepage.h"

namespace host {

namespace {

// Unicode characters of the 256 bytes of an 8-bit code page (-1: none).
using ByteTable = std::array<std::int32_t, 256>;

// Built at compile time, so toUnicode must be usable in a constant expression; a byte without a
// character keeps the negative value toUnicode returns for it.
constexpr ByteTable MakeTable(std::int32_t (*toUnicode)(unsigned char)) {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) table[b] = toUnicode(static_cast<unsigned char>(b));
  return table;
}
constexpr ByteTable kMazovia = MakeTable(codepage::MazoviaToUnicode);
constexpr ByteTable kWindows1250 = MakeTable(codepage::Windows1250ToUnicode);

// Only code pages 1 and 3 have a byte table; any other number, UTF-8 (5) included, gives null,
// which callers must handle themselves.
const ByteTable* TableOf(int codePage) {
  if (codePage == 1) return &kMazovia;
  if (codePage == 3) return &kWindows1250;
  return nullptr;
}

// Any target other than 1 is treated as Windows-1250, so callers first make sure the target is 1
// or 3; a negative result means the target cannot hold cp.
int ByteOf(int codePage, std::int32_t cp) {
  return codePage == 1 ? codepage::UnicodeToMazovia(cp) : codepage::UnicodeToWindows1250(cp);
}

// Byte-to-byte tables between the two 8-bit code pages: the target byte, and 1 where the
// target has no such character.
struct ByteMap {
  unsigned char to[256];
  unsigned char missing[256];
};

// A byte with no character, or whose character the target lacks, maps to itself with missing set;
// callers decide from missing whether to stop.
constexpr ByteMap MakeByteMap(const ByteTable& from, int (*toByte)(std::int32_t)) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) {
    const int to = from[b] < 0 ? -1 : toByte(from[b]);
    map.to[b] = static_cast<unsigned char>(to < 0 ? b : to);
    map.missing[b] = to < 0 ? 1 : 0;
  }
  return map;
}
constexpr ByteMap kMazoviaTo1250 = MakeByteMap(kMazovia, codepage::UnicodeToWindows1250);
constexpr ByteMap k1250ToMazovia = MakeByteMap(kWindows1250, codepage::UnicodeToMazovia);

// Always returns false, so a caller can write return Fail(...); a null badOffset simply gets no
// report.
bool Fail(std::size_t* badOffset, std::size_t at) {
  if (badOffset) *badOffset = at;
  return false;
}

}  // namespace

// Both 8-bit pages are ASCII below 0x80: such bytes stay as they are, in both directions.
constexpr bool AsciiStays(const ByteMap& map) {
  for (int b = 0; b < 0x80; ++b)
    if (map.to[b] != b || map.missing[b]) return false;
  return true;
}
// ForEachHighByte never visits bytes below 0x80, so every in-place pass relies on these holding.
static_assert(AsciiStays(kMazoviaTo1250) && AsciiStays(k1250ToMazovia));

namespace {

// Calls visit(at) for every byte at or above 0x80, in order, until it returns false; returns
// the offset it stopped at, or n. Texts are mostly ASCII: 32 bytes at a time are tested and,
// when all are below 0x80, skipped (on a little-endian machine the lowest byte of a word comes
// first in memory).
template <typename Visit>
std::size_t ForEachHighByte(const char* bytes, std::size_t n, Visit visit) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Written as n - i so the test cannot overflow; i never exceeds n.
    for (; n - i >= 32; i += 32) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) continue;
      for (std::size_t w = 0; w < 4; ++w) {
        for (std::uint64_t high = words[w] & kHighBits; high != 0; high &= high - 1) {
          // countr_zero finds bit 7 of the first flagged byte, and dividing by 8 gives the byte's
          // index in the word: the third byte in memory sets bit 23, and 23 / 8 is 2.
          const std::size_t at = i + 8 * w + static_cast<std::size_t>(std::countr_zero(high) / 8);
          if (!visit(at)) return at;
        }
      }
    }
  }
  // Covers the tail of fewer than 32 bytes, and the whole text on a big-endian machine.
  for (; i < n; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80 && !visit(i)) return i;
  return n;
}

// The Mazovia → Windows-1250 table made one to one: the bytes without a counterpart take, in
// order, the Windows-1250 bytes that no Mazovia character becomes; and its inverse.
struct AheadTables {
  unsigned char forward[256];
  unsigned char back[256];
};

constexpr AheadTables MakeAheadTables() {
  AheadTables t{};
  // taken marks each Windows-1250 byte that some convertible Mazovia byte already becomes.
  bool taken[256] = {};
  for (int b = 0; b < 256; ++b)
    if (!kMazoviaTo1250.missing[b]) taken[kMazoviaTo1250.to[b]] = true;
  int free = 0;
  // Each missing byte, in byte order, takes the lowest byte not yet taken; free only moves
  // forward, so one pass is enough.
  for (int b = 0; b < 256; ++b) {
    if (kMazoviaTo1250.missing[b]) {
      while (taken[free]) ++free;
      taken[free] = true;
      t.forward[b] = static_cast<unsigned char>(free);
    } else {
      t.forward[b] = kMazoviaTo1250.to[b];
    }
  }
  // back is the inverse only if forward is one to one, which the static_assert below checks at
  // compile time.
  for (int b = 0; b < 256; ++b) t.back[t.forward[b]] = static_cast<unsigned char>(b);
  return t;
}
constexpr AheadTables kAhead = MakeAheadTables();

constexpr bool OneToOne(const AheadTables& t) {
  for (int b = 0; b < 256; ++b)
    if (t.back[t.forward[b]] != b) return false;
  return true;
}
static_assert(OneToOne(kAhead));

}  // namespace

// Other pairs fail with offset 0 before any byte changes; otherwise bytes are rewritten as they
// are visited.
bool RecodeEightBitInPlace(char* bytes, std::size_t n, int from, int to, std::size_t* badOffset) {
  if (!((from == 1 && to == 3) || (from == 3 && to == 1))) return Fail(badOffset, 0);
  const ByteMap& map = from == 1 ? kMazoviaTo1250 : k1250ToMazovia;
  const std::size_t stop = ForEachHighByte(bytes, n, [&](std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(bytes[at]);
    // Returning false ends the walk, and ForEachHighByte returns this offset as stop.
    if (map.missing[b]) return false;
    bytes[at] = static_cast<char>(map.to[b]);
    return true;
  });
  return stop == n || Fail(badOffset, stop);
}

// Unlike the recode, this never stops: a missing byte still takes its forward value, and only the
// first such offset is kept, with n meaning there is none.
std::size_t ConvertAheadMazoviaTo1250(char* bytes, std::size_t n) {
  std::size_t firstMissing = n;
  ForEachHighByte(bytes, n, [&](std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(bytes[at]);
    if (kMazoviaTo1250.missing[b] && firstMissing == n) firstMissing = at;
    bytes[at] = static_cast<char>(kAhead.forward[b]);
    return true;
  });
  return firstMissing;
}

// Visiting only high bytes is enough, because forward keeps ASCII as it is and, since every ASCII
// byte is already taken, sends high bytes only to high bytes.
void UndoConvertAhead(char* bytes, std::size_t n) {
  ForEachHighByte(bytes, n, [&](std::size_t at) {
    bytes[at] = static_cast<char>(kAhead.back[static_cast<unsigned char>(bytes[at])]);
    return true;
  });
}

bool ConvertCodePage(std::string_view text, int from, int to, std::string& out,
                     std::size_t* badOffset) {
  out.clear();
  // Between the two 8-bit code pages every byte maps to one byte: a table does it.
  if ((from == 1 && to == 3) || (from == 3 && to == 1)) {
    out.assign(text);
    if (!RecodeEightBitInPlace(out.data(), out.size(), from, to, badOffset)) {
      out.clear();
      return false;
    }
    return true;
  }
  // Every other pair goes one character at a time, including the same code page on both sides.
  const bool fromUtf8 = from == 5;
  const bool toUtf8 = to == 5;
  const ByteTable* fromTable = TableOf(from);
  if ((!fromUtf8 && !fromTable) || (!toUtf8 && !TableOf(to))) return Fail(badOffset, 0);
  out.reserve(text.size() + text.size() / 4);
  std::size_t i = 0;
  while (i < text.size()) {
    // at keeps where the character starts, which is the offset reported if it fails.
    std::size_t at = i;
    std::int32_t cp;
    if (fromUtf8) {
      cp = codepage::DecodeUtf8(text.data(), text.size(), i);
    } else {
      cp = (*fromTable)[static_cast<unsigned char>(text[i])];
      ++i;
    }
    // A negative cp is either a malformed UTF-8 sequence or a source byte that has no character.
    if (cp < 0) return Fail(badOffset, at);
    if (toUtf8) {
      char bytes[4];
      out.append(bytes, static_cast<std::size_t>(codepage::EncodeUtf8(cp, bytes)));
    } else {
      int b = ByteOf(to, cp);
      if (b < 0) return Fail(badOffset, at);
      out.push_back(static_cast<char>(b));
    }
  }
  return true;
}

// Relies on every Mazovia byte having a character, so the result is not checked.
std::string MazoviaToUtf8(std::string_view mazovia) {
  std::string out;
  ConvertCodePage(mazovia, 1, 5, out);
  return out;
}

bool Utf8ToMazovia(std::string_view utf8, std::string& out, std::size_t* badOffset) {
  return ConvertCodePage(utf8, 5, 1, out, badOffset);
}

bool MazoviaToWindows1250(std::string_view mazovia, std::string& out, std::size_t* badOffset) {
  return ConvertCodePage(mazovia, 1, 3, out, badOffset);
}

bool Windows1250ToMazovia(std::string_view cp1250, std::string& out, std::size_t* badOffset) {
  return ConvertCodePage(cp1250, 3, 1, out, badOffset);
}

std::string Utf8ToMazoviaLossy(std::string_view utf8) {
  std::string out;
  // Tries the strict conversion first; only if that fails is the text converted again, with one
  // '?' for each sequence that DecodeUtf8 consumes without a Mazovia byte.
  if (Utf8ToMazovia(utf8, out)) return out;
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    const int byte = cp < 0 ? -1 : codepage::UnicodeToMazovia(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    if (i == start) ++i;  // defensive: always advance
  }
  return out;
}

namespace {

// Copies each character unless it is a control character or malformed; such a sequence is written
// byte by byte as \xNN, so ESC becomes \x1B and U+0085, encoded C2 85, becomes \xC2\x85.
std::string Escaped(std::string_view utf8, bool keepLines) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    if (i == start) ++i;  // defensive: always advance
    // keepLines spares only line feed and tab, so a carriage return is still escaped.
    const bool kept = keepLines && (cp == '\n' || cp == '\t');
    const bool control =
        cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);  // cp < 0: malformed
    if (!control || kept) {
      out.append(utf8.substr(start, i - start));
      continue;
    }
    for (std::size_t k = start; k < i; ++k) {
      const auto byte = static_cast<unsigned char>(utf8[k]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string ShownName(std::string_view utf8) { return Escaped(utf8, false); }

std::string ShownText(std::string_view utf8) { return Escaped(utf8, true); }

// Only upper-case letters change, by a linear search of pair[1]: 0x0141 gives 0x0142, while a
// lower-case letter or an unlisted character comes back as is.
std::int32_t LowerCase(std::int32_t codePoint) {
  if (codePoint >= 'A' && codePoint <= 'Z') return codePoint - 'A' + 'a';
  for (const auto& pair : kCasePairs)
    if (codePoint == pair[1]) return pair[0];
  return codePoint;
}

std::string LowerCaseUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t cp = codepage::DecodeUtf8(utf8.data(), utf8.size(), i);
    // A malformed sequence is copied through unchanged, not dropped or replaced.
    if (cp < 0) {
      if (i == start) ++i;  // defensive: always advance
      out.append(utf8.substr(start, i - start));
      continue;
    }
    char encoded[4];
    out.append(encoded, static_cast<std::size_t>(codepage::EncodeUtf8(LowerCase(cp), encoded)));
  }
  return out;
}

// Each '\n' ends a line, and moving start past the last one ends the loop: "a\n\nb\n" gives "a",
// "", "b", and "" gives no lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace host
