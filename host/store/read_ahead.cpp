/*
 * Reads an export's documents ahead of the walk, on a connection and thread of their own. Run
 * materialises each document's header and position rows into a ring of kSlots slots, bounded in
 * count and in image bytes. Take hands them out one by one, in the order they were read, under one
 * mutex. Each side waits on its own condition variable. The destructor stops the reading at any
 * point.
 */
#include "store/read_ahead.h"

#include <cstring>
#include <optional>

namespace host::store {

ReadAhead::ReadAhead(const std::string& path, int headerTable, int kind, std::size_t headerSize,
                     std::size_t rowSize)
    : headerTable_(headerTable),
      kind_(kind),
      headerSize_(headerSize),
      rowSize_(rowSize),
      slots_(kSlots) {
  // The thread starts last, once every member it uses is set.
  thread_ = std::thread([this, path] { Run(path); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // A statement still stepping returns a failure, so Run leaves its loop without waiting for the
    // walk to end.
    if (running_) sqlite3_interrupt(running_);
  }
  // A reading thread blocked in WaitForRoom sees stopped_ and gets no slot.
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Each side wakes the other only when it waits, and the reading only once half the slots are
// free again: a wake-up costs a system call, and most documents need none.
ReadAhead::Next ReadAhead::Take(std::int64_t index, unsigned char* header, Document* document,
                                PositionsCache& rows, std::vector<unsigned char>& images) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (used_ > 0) {
      Slot& slot = slots_[first_];
      // Slots are published in index order, so a mismatch means the document asked for is not the
      // next one read.
      if (slot.index != index) return Next::kNone;
      std::memcpy(header, slot.header.data(), headerSize_);
      *document = slot.document;
      // A slot whose rows were not kept leaves `rows` and `images` as they were; the caller must
      // not rely on them.
      if (slot.document.rowsKept) {
        images.assign(slot.images.begin(), slot.images.end());
        rows.documentId = slot.rows.documentId;
        rows.headerTable = slot.rows.headerTable;
        rows.docRow = slot.rows.docRow;
        rows.summaryExact = slot.rows.summaryExact;
        rows.recordSize = slot.rows.recordSize;
        rows.summaryRows.assign(slot.rows.summaryRows.begin(), slot.rows.summaryRows.end());
      }
      bytes_ -= slot.images.size();
      first_ = (first_ + 1) % kSlots;
      --used_;
      WakeReading();
      return Next::kDocument;
    }
    // end_ is the index after the last document, set only when the walk ended without error. For
    // example, after documents 1 to 3, Take(4) gives kEnd. After a failure end_ stays 0, and since
    // indices start at 1 every later call gives kNone.
    if (finished_) return end_ == index ? Next::kEnd : Next::kNone;
    walkWaits_ = true;
    filled_.wait(lock);
    walkWaits_ = false;
  }
}

void ReadAhead::WakeReading() {
  // Waking only below half keeps the reading from being woken once for every slot taken.
  if (readingWaits_ && used_ <= kSlots / 2 && bytes_ < kMaxBytes / 2) room_.notify_one();
}

ReadAhead::Slot* ReadAhead::WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A full ring or kMaxBytes of images makes the reading wait until both are under half.
  if (!stopped_ && (used_ >= kSlots || bytes_ >= kMaxBytes)) {
    readingWaits_ = true;
    room_.wait(lock, [&] { return stopped_ || (used_ <= kSlots / 2 && bytes_ < kMaxBytes / 2); });
    readingWaits_ = false;
  }
  return stopped_ ? nullptr : &slots_[(first_ + used_) % kSlots];
}

void ReadAhead::Publish(std::int64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = slots_[(first_ + used_) % kSlots];
  slot.index = index;
  bytes_ += slot.images.size();
  ++used_;
  if (walkWaits_) filled_.notify_one();
}

void ReadAhead::Run(const std::string& path) {
  const bool correction = headerTable_ == kTableTsprKor;
  const RecordDef& headerDef = correction ? kCorrectionDef : kInvoiceDef;
  const RecordDef& rowDef = correction ? kCorrectionPositionDef : kInvoicePositionDef;
  // Columns 0 and 1 hold the row and the summary flag, so the record's fields start at column 2.
  const int documentColumn = 2 + FieldIndex(headerDef, "documentId");

  Database db;
  bool opened = db.Open(path, Database::Access::kRead).ok();
  if (opened) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened = !stopped_;
    if (opened) running_ = db.handle();
  }
  // One read transaction: the walk's documents and their rows in one state of the file. The
  // first failure ends the reading: SQLite may have ended the transaction with it.
  std::optional<Transaction> tx;
  std::optional<Statement> walk, positions;
  if (opened) {
    Result<Transaction> began = Transaction::Begin(db, Transaction::Kind::kRead);
    Result<Statement> w = db.Prepare(HotSql(correction ? Hot::kCorrectionWalk : Hot::kInvoiceWalk));
    Result<Statement> p =
        db.Prepare(HotSql(correction ? Hot::kCorrectionPositions : Hot::kInvoicePositions));
    if (began.ok() && w.ok() && p.ok()) {
      tx.emplace(std::move(*began));
      walk.emplace(std::move(*w));
      positions.emplace(std::move(*p));
    }
  }
  std::int64_t end = 0;
  if (tx) {
    walk->Bind(1, kind_);
    std::vector<unsigned char> record(rowSize_);
    std::int64_t index = 1;
    for (;; ++index) {
      if (!walk->Step()) {
        if (walk->status().ok()) end = index;
        break;
      }
      Slot* slot = WaitForRoom();
      if (!slot) break;
      // Only this thread touches a slot that is not in use yet.
      slot->header.assign(headerSize_, 0);
      if (!Store::Impl::Materialise(headerDef, walk->get(), 2, slot->header.data()).ok()) break;
      slot->document.row = sqlite3_column_int64(walk->get(), 0);
      slot->document.hasSummary = sqlite3_column_int(walk->get(), 1) != 0;

      PositionsCache& rows = slot->rows;
      rows.documentId =
          static_cast<std::int32_t>(sqlite3_column_int64(walk->get(), documentColumn));
      rows.headerTable = headerTable_;
      rows.recordSize = rowSize_;
      rows.docRow = 0;
      rows.summaryExact = true;
      rows.summaryRows.clear();
      // Drops a buffer that a large document grew, so one such document does not hold its memory
      // in the slot for the rest of the run.
      if (slot->images.capacity() > kSlotBytes) std::vector<unsigned char>().swap(slot->images);
      slot->images.clear();
      positions->Bind(1, rows.documentId).Bind(2, kind_);
      bool kept = true;
      while (kept && positions->Step()) {
        std::memset(record.data(), 0, record.size());
        kept = Store::Impl::Materialise(rowDef, positions->get(), 2, record.data()).ok() &&
               KeepPositionRow(rowDef, positions->get(), record.data(), record.size(), rows,
                               slot->images);
      }
      const bool failed = !positions->status().ok();
      // Reset before the next Bind, whether the rows ended or failed.
      sqlite3_reset(positions->get());
      // SQLite may have ended the read transaction. Later documents would then come from another
      // state of the file, so the reading stops.
      if (failed || !db.InTransaction()) break;
      slot->document.rowsKept = kept;
      // Only kept images count towards bytes_ in Publish.
      if (!kept) slot->images.clear();
      Publish(index);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = nullptr;
  finished_ = true;
  end_ = end;
  // Wakes a walk waiting in Take, so it sees finished_.
  filled_.notify_one();
}

}  // namespace host::store
