// Import of structured sales invoices (KSeF e-invoices, FA(3)) into the database.
//
// Each file is read, checked against the FA(3) schema and mapped into the host's records before
// anything is stored; then the whole invoice (contractor, goods, document, rows, VAT summary)
// is written in one transaction of its own. A refused file changes nothing and the next file
// is still imported. Unlike `db import`, this adds to the database.
//
// An importer belongs to one run and to the Store it was made for; it loads the schema once.
// Messages are Polish, UTF-8, and name the file, the line and the element. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "store/store.h"

namespace host::store {

struct KsefOptions {
  // The folder of schemat.xsd and its type files.
  std::string schemaDir;
  // Take the seller's data into an empty firm record (a database whose firm has no NIP).
  bool adoptFirm = false;
  // The KSeF number of the one file imported; otherwise it comes from a file name in the form
  // KSeF gives it ("<NIP>-<YYYYMMDD>-<hex>-<hex>.xml").
  std::string ksefNumber;
};

enum class KsefOutcome { kImported, kAlreadyImported, kRefused };

struct KsefFileResult {
  std::string path;
  KsefOutcome outcome = KsefOutcome::kRefused;
  // Imported: what was stored; already imported: the document found; refused: the reason
  // with line and element.
  std::string message;
  // Things the user should know about an imported invoice (a missing exchange rate, a
  // rounding difference taken up, a collective correction kept with its first invoice).
  std::vector<std::string> notes;
};

class KsefImporter {
 public:
  KsefImporter(Store& store, KsefOptions options);
  ~KsefImporter();
  KsefImporter(const KsefImporter&) = delete;
  KsefImporter& operator=(const KsefImporter&) = delete;

  // Loads the schema; refused with the reason when it cannot be used.
  Status Ready();
  // Imports one file (Ready must have succeeded).
  KsefFileResult ImportFile(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The files a list of paths names: a file as it is; for a folder its ".xml" files and those of
// its subfolders, in name order. A path that does not exist is reported in `missing`.
std::vector<std::string> ListKsefFiles(const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing);

}  // namespace host::store
