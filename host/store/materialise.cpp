// Rows into the byte-exact records that the plug-in reads: texts from UTF-8 into Mazovia within
// their field's width, control characters as blanks, dates as they are stored, money as the
// double of its ten-thousandths, integers little-endian in the field's width. Whatever another
// program stored, a value that does not fit its field by the rules of store/fields.h (a text
// longer than its field, a date that is no calendar day, a number that is not an integer or lies
// outside its field's range) is refused with the field named, never cut or wrapped.
#include <array>
#include <charconv>
#include <cstring>

#include "abi/codepage.h"
#include "core/encoding.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

// The Mazovia bytes that Windows-1250 (the export file) also holds; control bytes count as
// held (they are replaced by blanks before this is asked).
constexpr std::array<bool, 256> MakeExportable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = codepage::UnicodeToWindows1250(
                   codepage::MazoviaToUnicode(static_cast<unsigned char>(b))) >= 0;
  return table;
}
constexpr std::array<bool, 256> kExportable = MakeExportable();

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

std::string_view ColumnText(sqlite3_stmt* stmt, int col) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  int length = sqlite3_column_bytes(stmt, col);
  return std::string_view(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
}

// Copies `view` into a field of `width` bytes, never reading or writing beyond it.
void PutField(unsigned char* at, std::string_view view, std::size_t width) {
  const std::size_t n = std::min(view.size(), width);
  if (n > 0) std::memcpy(at, view.data(), n);
  std::memset(at + n, 0, width - n);
}

// A text field. Whatever another program stored, a value stays on its line of the export file
// and holds only what the export file's code page can carry. `mazovia` is room for the
// converted text, kept from field to field.
Status PutText(const FieldDef& f, std::string_view view, unsigned char* at, std::string& mazovia) {
  Status problem;
  // ASCII is the same in UTF-8 and Mazovia, and the export's code page holds all of it: most
  // texts are copied as they are.
  const bool ascii = IsAscii(view);
  if (!ascii) {
    std::size_t bad = 0;
    if (!Utf8ToMazovia(view, mazovia, &bad)) {
      problem = Status::Invalid("pole \"" + std::string(f.name) +
                                "\": tekst w bazie nie jest zapisem UTF-8 znaków strony kodowej "
                                "Mazovia (bajt " +
                                std::to_string(bad) + ")");
      mazovia.clear();
    }
    view = mazovia;
  }
  if (problem.ok()) problem = CheckRecordText(f, view);
  PutField(at, view, f.width);
  const std::size_t n = std::min<std::size_t>(view.size(), f.width);
  for (std::size_t k = 0; k < n; ++k)
    if (at[k] < 0x20 || at[k] == 0x7F) at[k] = ' ';
  if (!ascii && problem.ok()) {
    for (std::size_t k = 0; k < n; ++k) {
      if (kExportable[at[k]]) continue;
      Status exportable = CheckExportableMazovia(std::string(reinterpret_cast<const char*>(at), n));
      return exportable.Prefixed("pole \"" + std::string(f.name) + "\": ");
    }
  }
  return problem;
}

// A date field: a calendar day as eight digits, or empty, copied as it is; anything else leaves
// it empty.
Status PutDate(const FieldDef& f, std::string_view view, unsigned char* at) {
  Status checked = CheckRecordDate(f, view);
  PutField(at, checked.ok() ? view : std::string_view(), f.width);
  return checked;
}

// A number field's stored value: an integer inside the field's range. SQLite hands out 0 for a
// text and a clamped integer for a large real, so the stored type is asked first.
Status StoredNumber(const FieldDef& f, sqlite3_stmt* stmt, int col, std::int64_t* value) {
  *value = 0;
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      *value = sqlite3_column_int64(stmt, col);
      return CheckRecordNumber(f, *value);
    case SQLITE_FLOAT: {
      // The shortest text that gives the stored double back.
      char text[64];
      const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_double(stmt, col));
      return Status::Invalid("pole \"" + std::string(f.name) + "\": liczba " +
                             std::string(text, end.ptr) + " zamiast liczby całkowitej");
    }
    case SQLITE_TEXT: {
      std::string text(ColumnText(stmt, col).substr(0, 20));
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
      return Status::Invalid("pole \"" + std::string(f.name) + "\": tekst \"" + text +
                             "\" zamiast liczby");
    }
    default:
      return Status::Invalid("pole \"" + std::string(f.name) + "\": brak liczby");
  }
}

}  // namespace

Status Store::Impl::Materialise(const RecordDef& def, sqlite3_stmt* stmt, int firstColumn,
                                unsigned char* record) {
  Status first;  // the first problem is told; the record is filled all the same
  std::string mazovia;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    if (!f.inRecord) continue;
    const int col = firstColumn + static_cast<int>(i);
    unsigned char* at = record + f.offset;
    Status put;
    switch (f.kind) {
      case FieldKind::kText:
        put = PutText(f, ColumnText(stmt, col), at, mazovia);
        break;
      case FieldKind::kDate:
        put = PutDate(f, ColumnText(stmt, col), at);
        break;
      case FieldKind::kMoney: {
        std::int64_t stored = 0;
        put = StoredNumber(f, stmt, col, &stored);
        double v = put.ok() ? static_cast<double>(stored) : 0.0;
        std::memcpy(at, &v, sizeof v);
        break;
      }
      case FieldKind::kInt:
      case FieldKind::kQuantity:
      case FieldKind::kMarks:
      case FieldKind::kGtu: {
        std::int64_t stored = 0;
        put = StoredNumber(f, stmt, col, &stored);
        // Little-endian: the value in as many bytes as the field has (it fits them).
        std::uint64_t v = put.ok() ? static_cast<std::uint64_t>(stored) : 0;
        for (int b = 0; b < f.width; ++b) at[b] = static_cast<unsigned char>(v >> (8 * b));
        break;
      }
    }
    if (first.ok() && !put.ok()) first = std::move(put);
  }
  return first;
}

}  // namespace host::store
