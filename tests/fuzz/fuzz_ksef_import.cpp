// Fuzz target of the KSeF import (FA(3) XML): every input must end imported, already imported
// or refused with a message; a refused input leaves the database as it was, and an imported one
// is found again when imported a second time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/host.h"
#include "store/ksef.h"
#include "store/store.h"
#include "test_host.h"

// The fuzz program links the host's code without TOVRAN's export directory, which defines the
// build's answers; these are the real host's.
namespace host {
const TovranVariant kTovranVariant = kRealTovranVariant;
}

namespace {

// The test host, and the importer over its store.
struct FuzzHost {
  FuzzHost() {
    host::store::KsefOptions o;
    o.schemaDir = std::string(VOSTRA_SOURCE_DIR) + "/host/store/fa3";
    o.adoptFirm = true;
    importer = std::make_unique<host::store::KsefImporter>(*test.host().store, o);
    if (!importer->Ready().ok()) std::abort();
  }
  testing_support::TestHost test;
  std::unique_ptr<host::store::KsefImporter> importer;
};

std::string DumpOf(host::store::Store& store) {
  std::ostringstream out;
  if (!store.Dump(out).ok()) std::abort();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzHost fuzz;  // one database for the run, emptied before each input
  host::store::Store& store = *fuzz.test.host().store;
  if (!store.ImportText("{}").ok()) std::abort();
  static const std::string empty = DumpOf(store);
  std::string path = fuzz.test.dir + "/input.xml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using host::store::KsefOutcome;
  host::store::KsefFileResult r = fuzz.importer->ImportFile(path);
  if (r.message.empty()) std::abort();
  if (r.outcome == KsefOutcome::kRefused) {
    if (DumpOf(store) != empty) std::abort();
  } else if (r.outcome == KsefOutcome::kImported) {
    std::string dump = DumpOf(store);
    if (fuzz.importer->ImportFile(path).outcome != KsefOutcome::kAlreadyImported) std::abort();
    if (DumpOf(store) != dump) std::abort();
  } else {
    std::abort();  // nothing was there to find again
  }
  return 0;
}
