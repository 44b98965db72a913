// The host's database: one SQLite file with the firm, VAT rates, payment forms, contractors,
// goods, invoices and corrections, and the table services that materialise its rows into the
// byte-exact record buffers that the plug-in reads (abi/host_services.h, abi/host_records.h).
//
// A Store belongs to its Host and does no I/O until first used; the file (and its folder) is
// created on first use. Texts are kept as UTF-8 and materialised as Mazovia. Import and sample
// replace the whole contents in one transaction: either everything is stored or nothing changes,
// and a refusal comes back as a Status whose Polish message names the record, the field and the
// reason.
// Cursors, queries and markers live in the plug-in's storage and point to state owned here.
// Only a database of ours is opened: one with our application id, or a file of schema version 1
// with our tables made before the id existed, or an empty file; any other file is refused before
// anything in it is changed. A text read from the database has its control characters replaced
// by blanks when it is materialised, so that it stays on its line in the export file; a text
// that the export file cannot carry ends the read with the record and field named.
// Not thread-safe: everything runs on the host's one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "abi/host_records.h"
#include "core/host.h"
#include "core/status.h"

namespace host::store {

// The code of the structured exception raised when a database read fails inside a cursor step
// (the host cannot return that fault through HostCursorNext).
inline constexpr std::uint32_t kReadFaultCode = 0xE0DB0001;

// The exchange document's format name ("format" of a host-data document).
inline constexpr std::string_view kFormatName = "vostra-host-data/1";

// One goods item for the chooser: its key (what HostGetChosenKey gives), name and attribute.
struct GoodsEntry {
  int key;
  std::string name;  // UTF-8
  int attr;
};

class Store {
 public:
  explicit Store(Host& host);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Replaces the database's contents with a host-data document (UTF-8 JSON). All or nothing;
  // a refusal names record, field and reason.
  Status ImportText(std::string_view utf8Json);
  // The same from a file; "-" reads standard input.
  Status ImportFile(const std::string& path);
  // Writes the database as a host-data document that ImportText takes back unchanged.
  Status Dump(std::ostream& out);
  // Replaces the contents with generated data: `invoices` sales invoices of kind 811 and the
  // other kinds in proportion, over the current and the previous month. Same seed, same data.
  Status Sample(int invoices, std::uint64_t seed);

  // The goods catalogue in key order, and one record materialised into table 49's buffer.
  std::vector<GoodsEntry> ListGoods();
  bool LoadGoodsRecord(int key);

  // The table object of a table number (35, 44, 45, 46, 47, 49, 51, 59); null for any other
  // number, for the table that this build of TOVRAN leaves out, and, while the work lock is
  // held (a command), after telling the user when the database cannot be opened or its firm
  // record read. Owned by the Store.
  HostTable* Table(int number);

  // The database's work lock, a WriteLock (core/file_lock.h) on the database file: a command
  // of a plug-in holds it while it runs, and an import or a sample while it writes, so that an
  // export and a writer of this program never run at once; the second is refused at once with
  // the holder named (kBusy). Nested calls of one Store count.
  Status LockForWork(const std::string& what);
  void UnlockWork();  // also ends a snapshot still open (nothing it began is kept)

  // The export's snapshot, taken when a command opens its output: from here to its marks
  // (HostMarkerCommit, which commits them with it) or to UnlockWork, the export reads one state
  // of the database and holds its write lock, so that no other program writes in between (a
  // writer waits for its busy timeout and is then refused). The firm record is read again
  // inside it. Refused when the write lock cannot be had or the database is damaged.
  Status BeginSnapshot();
  // The snapshot's database file is checked for damage beside the export's walk: waits for that
  // check before anything the export wrote is published. False, with the user told what it
  // found, when the file is damaged or could not be read; true when none ran.
  bool SnapshotSound();

  // Internals shared by the store's own source files (store_impl.h).
  class Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::store
