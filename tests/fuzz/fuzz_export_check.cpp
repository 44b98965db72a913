// Fuzzes the reader of export files ("vostra check"): any input ends in a summary, every finding
// is counted in it with a line inside the input and a text, and the findings do not depend on
// where the input is cut into pieces (the reader streams).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "services/export_check.h"

// The fuzz targets link the host's objects without TOVRAN's export directory, where the host's
// answers are defined; a weak stand-in lets the link succeed and yields to the real one.
namespace host {
__attribute__((weak)) extern const TovranVariant kTovranVariant = kRealTovranVariant;
}

using host::services::CheckFinding;
using host::services::ExportChecker;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Run {
  std::vector<std::string> findings;
  host::services::CheckSummary summary;
};

// Feeds the input in pieces of `piece` bytes (0: whole).
Run Read(std::string_view input, std::size_t piece) {
  Run run;
  ExportChecker checker([&](const CheckFinding& f) {
    Check(!f.text.empty());
    run.findings.push_back(host::services::FormatFinding("f", f));
  });
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece)
    checker.Feed(input.data() + at, std::min(piece, input.size() - at));
  run.summary = checker.Finish();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Run whole = Read(input, 0);
  Check(whole.summary.bytes == size);
  Check(whole.summary.errors + whole.summary.warnings == whole.findings.size());
  Check(whole.summary.registers.size() <= ExportChecker::kMaxRegisters);
  std::size_t lines = 0;
  for (char c : input) lines += c == '\n';
  Check(whole.summary.lines == lines + (size > 0 && input.back() != '\n' ? 1 : 0));
  for (const std::string& line : host::services::FormatSummary(whole.summary)) Check(!line.empty());
  // The same findings from pieces cut at a size the input chooses.
  const std::size_t piece = size > 0 ? 1 + data[0] % 13 : 1;
  const Run pieces = Read(input, piece);
  Check(pieces.findings == whole.findings);
  return 0;
}
