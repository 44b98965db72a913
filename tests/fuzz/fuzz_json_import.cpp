// Fuzz target of the exchange document import: every input must end in success or in one
// clean message, and a refused input must leave the database as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "core/host.h"
#include "store/store.h"
#include "test_host.h"

// The fuzz program links the host's code without TOVRAN's export directory, which defines the
// build's answers; these are the real host's.
namespace host {
const TovranVariant kTovranVariant = kRealTovranVariant;
}

namespace {

std::string DumpOf(host::store::Store& store) {
  std::ostringstream out;
  if (!store.Dump(out).ok()) std::abort();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::TestHost fuzz;  // one database for the run; each input replaces it
  host::store::Store& store = *fuzz.host().store;
  static const std::string empty = [&] {
    if (!store.ImportText("{}").ok()) std::abort();
    return DumpOf(store);
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  host::Status imported = store.ImportText(text);
  if (imported.ok()) {
    // What was taken comes back through the dump and imports again.
    std::string dump = DumpOf(store);
    if (!store.ImportText(dump).ok() || DumpOf(store) != dump) std::abort();
    if (!store.ImportText("{}").ok()) std::abort();
  } else {
    if (imported.message().empty()) std::abort();
    if (DumpOf(store) != empty) std::abort();
  }
  return 0;
}
