// The documents of an export's walk read ahead: on a connection and a thread of their own, the
// documents of a kind are stepped through in the walk's order and each one's header record and
// positions are materialised, as the walk would materialise them, while the program's thread
// formats the documents before them. The export holds the write lock and writes nothing before
// its marks, so the second connection reads the very state that the walk reads.
//
// It only ever saves work: from a document that could not be taken (a failed read, a value that
// does not fit its field) on, the walk reads the database itself, and tells what went wrong as
// it always does. Positions beyond the cache's bound are left to the walk alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/store_impl.h"

namespace host::store {

class ReadAhead {
 public:
  // Starts reading the documents of `kind` in header table `headerTable` (44 or 46) from the
  // database file at `path` (UTF-8), with records of `headerSize` and positions records of
  // `rowSize` bytes; throws std::system_error when no thread can be had.
  ReadAhead(const std::string& path, int headerTable, int kind, std::size_t headerSize,
            std::size_t rowSize);
  // Stops the reading (SQLite is interrupted) and waits for its thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  enum class Next {
    kDocument,  // the document is in `header`, `document`, and (when kept) `rows` and `images`
    kEnd,       // the walk has no document `index`
    kNone,      // not read: the walk reads it itself, and every one after it
  };
  // What the header walk reads of a document besides its record.
  struct Document {
    std::int64_t row = 0;
    bool hasSummary = false;
    bool rowsKept = false;  // its positions are in `rows` and `images`
  };
  // The walk's document number `index` (1 for the first, one after the other), waiting while
  // the reading has yet to reach it. `header` holds headerSize bytes; the storage of `rows`
  // and `images` is reused.
  Next Take(std::int64_t index, unsigned char* header, Document* document, PositionsCache& rows,
            std::vector<unsigned char>& images);

 private:
  // One document's place in the queue. The slots are reused from document to document, so that
  // neither thread allocates (nor frees what the other allocated) once the first few are done.
  struct Slot {
    std::int64_t index = 0;
    Document document;
    std::vector<unsigned char> header;
    PositionsCache rows;  // all but its images
    std::vector<unsigned char> images;
  };
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kMaxBytes = 4 << 20;
  // A slot whose images grew beyond this gives its room back when it is reused.
  static constexpr std::size_t kSlotBytes = 64 << 10;

  void Run(const std::string& path);
  // Waits for a free slot and gives it, or null when the reading is stopped.
  Slot* WaitForRoom();
  // The slot given last holds document `index` now.
  void Publish(std::int64_t index);
  // With the lock held: wakes a reading that waits for room once half the slots are free.
  void WakeReading();

  const int headerTable_;
  const int kind_;
  const std::size_t headerSize_;
  const std::size_t rowSize_;

  std::mutex mutex_;
  std::condition_variable filled_;  // the walk waits for a document
  std::condition_variable room_;    // the reading waits for room
  bool walkWaits_ = false;
  bool readingWaits_ = false;
  std::vector<Slot> slots_;
  std::size_t first_ = 0;  // the oldest slot in use
  std::size_t used_ = 0;   // slots in use, from first_ on (cyclically)
  std::size_t bytes_ = 0;  // of the images in the slots in use
  bool finished_ = false;  // the reading ended (the walk's end, a failure or a stop)
  std::int64_t end_ = 0;   // when the walk ended whole: the number of its documents + 1
  bool stopped_ = false;
  sqlite3* running_ = nullptr;  // the connection while it reads, for the interrupt
  std::thread thread_;
};

}  // namespace host::store
