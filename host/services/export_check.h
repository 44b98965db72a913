// Reads an export file back as the accounting import would, and says what is wrong with it:
// the structure (blocks, keys, line ends, Windows-1250 bytes) and the sums of each document
// (register entries, positions and the document's amounts; the decree's two sides).
//
// The reader streams: it is fed the file's bytes in pieces of any size and keeps only the
// state of the block it is in and of the document around it, so its memory does not grow with
// the file (a line longer than kMaxLineBytes is judged by its beginning; the register totals
// keep at most kMaxRegisters entries). Findings go to a callback as they are found, each with
// its line number and a Polish text (UTF-8); the summary comes at the end. Not thread-safe; one
// reader per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace host::services {

// An amount in ten-thousandths of the currency unit, the host's own unit.
using CheckAmount = std::int64_t;

struct CheckFinding {
  enum class Severity { kWarning, kError };
  std::uint64_t line = 0;  // 1-based; the line the finding is about
  Severity severity = Severity::kError;
  std::string text;  // Polish, UTF-8, without the line number
};

// The sums of one VAT register (the register entries' "Skrot") in one currency.
struct CheckRegisterTotal {
  std::string symbol;    // UTF-8; may be empty
  std::string currency;  // UTF-8, the document's "waluta"
  CheckAmount net = 0, vat = 0, gross = 0;
  std::uint64_t entries = 0;
};

struct CheckSummary {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  // Documents read to their end (one that the file ends inside is not counted).
  std::uint64_t invoices = 0;                 // documents without correction keys
  std::uint64_t corrections = 0;              // documents that name the corrected document
  std::uint64_t contractors = 0;              // top-level Kontrahent blocks
  std::uint64_t goods = 0;                    // Towar blocks
  std::vector<CheckRegisterTotal> registers;  // in order of first appearance
  bool registersCut = false;  // more registers than kMaxRegisters: the rest are not summed
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

class ExportChecker {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  static constexpr std::size_t kMaxRegisters = 64;

  using FindingSink = std::function<void(const CheckFinding&)>;
  explicit ExportChecker(FindingSink sink);
  ~ExportChecker();
  ExportChecker(const ExportChecker&) = delete;
  ExportChecker& operator=(const ExportChecker&) = delete;

  // The next bytes of the file.
  void Feed(const char* data, std::size_t size);
  // The end of the file: what is still open is reported; the summary of the whole file.
  CheckSummary Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks a whole text held in memory (tests, the fuzzer).
CheckSummary CheckExportText(std::string_view bytes, const ExportChecker::FindingSink& sink);

// Checks a file. A failure when it cannot be read (missing, a folder, a read error), its
// message the reason in Polish; what was found before a read error has gone to `sink`.
Result<CheckSummary> CheckExportFile(const std::string& pathUtf8,
                                     const ExportChecker::FindingSink& sink);

// The report's lines for a person (UTF-8): a finding as "NAME:LINE: błąd: TEXT", and the
// summary's lines, the verdict last.
std::string FormatFinding(const std::string& name, const CheckFinding& finding);
std::vector<std::string> FormatSummary(const CheckSummary& summary);

}  // namespace host::services
