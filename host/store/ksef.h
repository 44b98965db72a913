// Import of structured sales invoices (KSeF e-invoices, FA(3)) into the database.
//
// Each file is read, checked against the FA(3) schema and mapped into the host's records before
// anything is stored; then the whole invoice (contractor, goods, document, rows, VAT summary)
// is written in a savepoint of its own, so that a refused file changes nothing and the next file
// is still imported. Files are committed together in batches: a killed import loses at most the
// batch it was in, whose files a second run imports. A file's result is handed out only once
// the batch that holds it is committed, so nothing is reported as imported that is not stored.
// Unlike `db import`, this adds to the database.
//
// An importer belongs to one run and to the Store it was made for; it loads the schema once and
// holds the database's work lock from its first file to its end. Messages are Polish, UTF-8,
// and name the file, the line and the element. Not thread-safe: one thread calls it (reading
// ahead runs on a thread of its own, which touches nothing but the files and the reader).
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
  KsefImporter(const KsefImporter&) = delete;
  KsefImporter& operator=(const KsefImporter&) = delete;

  // Rolls back a batch that was not committed (its files were not reported) and lets the work
  // lock go.
  ~KsefImporter();

  // Loads the schema; refused with the reason when it cannot be used.
  Status Ready();

  // The files that Add will be given, in this order: they are read, validated and mapped on a
  // second thread while the files before them are stored, a few files ahead at most. Add of
  // another file than the next of them ends the reading ahead. Call once, after Ready; the list
  // is not copied and must stay as it is while the importer lives.
  void ReadAhead(const std::vector<std::string>& paths);

  // Imports one file into the open batch (Ready must have succeeded); a batch that is full
  // is committed. A failure means that the database cannot take this file nor any after it
  // (held by another program, or it cannot be opened or written at all): the message names the
  // file and the reason, and the import stops there; what was committed stays.
  Status Add(const std::string& path);
  // Commits the open batch.
  Status Flush();
  // The results of the files committed or refused so far that were not taken yet, in the
  // order the files were added.
  std::vector<KsefFileResult> TakeResults();

  // One file in a batch of its own, committed.
  KsefFileResult ImportFile(const std::string& path);

  // Files per batch at most, and how long a batch stays open at most: what a killed import
  // loses, and how long another program that writes to the database waits for it.
  static constexpr std::size_t kBatchFiles = 500;
  static constexpr int kBatchMillis = 1000;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The files a list of paths names: a file as it is; for a folder its ".xml" files and those of
// its subfolders, in name order. A path that does not exist is reported in `missing`.
std::vector<std::string> ListKsefFiles(const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing);

}  // namespace host::store
