// Rows into the byte-exact records that the plug-in reads: texts from UTF-8 into Mazovia within
// their field's width, control characters as blanks, dates as they are stored, money as the
// double of its ten-thousandths, integers little-endian in the field's width.
#include <array>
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

// A date field: eight digits or empty, copied as it is; anything else leaves it empty.
Status PutDate(const FieldDef& f, std::string_view view, unsigned char* at) {
  if (view.empty() || (view.size() == 8 && view.find_first_not_of("0123456789") == view.npos)) {
    PutField(at, view, f.width);
    return Status();
  }
  PutField(at, {}, f.width);
  return Status::Invalid("pole \"" + std::string(f.name) + "\": \"" +
                         std::string(view.substr(0, 20)) + "\" nie jest datą w postaci RRRRMMDD");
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
        double v = static_cast<double>(sqlite3_column_int64(stmt, col));
        std::memcpy(at, &v, sizeof v);
        break;
      }
      case FieldKind::kInt:
      case FieldKind::kQuantity:
      case FieldKind::kMarks:
      case FieldKind::kGtu: {
        // Little-endian: the low bytes of the value, as many as the field has.
        std::uint64_t v = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, col));
        for (int b = 0; b < f.width; ++b) at[b] = static_cast<unsigned char>(v >> (8 * b));
        break;
      }
    }
    if (first.ok() && !put.ok()) first = std::move(put);
  }
  return first;
}

}  // namespace host::store
