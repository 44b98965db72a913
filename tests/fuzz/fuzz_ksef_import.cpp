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
#include "temp_dir.h"

// The fuzz program links the host's code without TOVRAN's export directory, which defines the
// build's answers; these are the real host's.
namespace host {
const TovranVariant kTovranVariant = kRealTovranVariant;
}

namespace {

struct FuzzHost {
  FuzzHost() : folder("vostra-fuzz"), dir(folder.path()) {
    host::HostOptions options;
    options.dbPath = dir + "/vostra.db";
    options.configDir = dir;
    options.exportDir = dir;
    options.today = "20240315";
    options.unattended = true;
    host = std::make_unique<host::Host>(options);
    host::SetCurrent(host.get());
    host::store::KsefOptions o;
    o.schemaDir = std::string(VOSTRA_SOURCE_DIR) + "/host/store/fa3";
    o.adoptFirm = true;
    importer = std::make_unique<host::store::KsefImporter>(*host->store, o);
    std::string error;
    if (!importer->Ready(&error)) std::abort();
  }
  testing_support::TempDir folder;
  std::string dir;
  std::unique_ptr<host::Host> host;
  std::unique_ptr<host::store::KsefImporter> importer;
};

std::string DumpOf(host::store::Store& store) {
  std::ostringstream out;
  std::string error;
  if (!store.Dump(out, &error)) std::abort();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzHost fuzz;  // one database for the run, emptied before each input
  host::store::Store& store = *fuzz.host->store;
  std::string error;
  if (!store.ImportText("{}", &error)) std::abort();
  static const std::string empty = DumpOf(store);
  std::string path = fuzz.dir + "/input.xml";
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
