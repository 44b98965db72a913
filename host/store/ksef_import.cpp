// The KSeF importer: per file the stages of ksef_prepared.h (read, map and check, save) and
// what the file's line of the report says, the files in batches; and the files a list of
// paths names.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "platform/files.h"
#include "store/ksef.h"
#include "store/ksef_prepared.h"
#include "store/ksef_xml.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

// The KSeF number as KSeF writes it.
bool IsKsefNumber(const std::string& text) {
  static const std::regex pattern(
      "([1-9]((\\d[1-9])|([1-9]\\d))\\d{7}|M\\d{9}|[A-Z]{3}\\d{7})-"
      "(20[2-9][0-9]|2[1-9][0-9]{2}|[3-9][0-9]{3})(0[1-9]|1[0-2])(0[1-9]|[1-2][0-9]|3[0-1])-"
      "([0-9A-F]{6})-?([0-9A-F]{6})-([0-9A-F]{2})");
  return text.size() <= kKsefNumberWidth && std::regex_match(text, pattern);
}

// The KSeF number of a file: given for it, or its name when KSeF gave it that; none otherwise.
Result<std::string> KsefNumberOf(const std::string& path, const KsefOptions& options) {
  if (!options.ksefNumber.empty()) {
    if (!IsKsefNumber(options.ksefNumber))
      return ksef::Refusal({0, "", "\"" + options.ksefNumber + "\" nie jest numerem KSeF"});
    return options.ksefNumber;
  }
  std::string stem = platform::PathUtf8(platform::Utf8Path(path).stem());
  return IsKsefNumber(stem) ? stem : std::string();
}

// Why the import stops at `path`: the database cannot take it nor the files after it.
Status StopAt(const std::string& path, const Status& why) {
  return Status(why.code(), "Import zatrzymany na pliku " + path + ": " + why.message());
}

}  // namespace

// A file read, validated and mapped: everything the import knows of it before the database.
struct ReadFile {
  std::string path;
  Status refusal;  // fine, or why the file is refused
  ksef::Invoice in;
  ksef::Prepared d;
};

// Reads, validates and maps one file with `reader`; touches nothing else.
void ReadAndMap(ksef::Reader& reader, const KsefOptions& options, ReadFile& f) {
  if (Status read = reader.Read(f.path, f.in); !read.ok()) {
    f.refusal = read;
    return;
  }
  if (Status mapped = ksef::Preparer(f.in, f.d).Run(); !mapped.ok()) {
    f.refusal = mapped;
    return;
  }
  Result<std::string> number = KsefNumberOf(f.path, options);
  if (!number.ok()) {
    f.refusal = number.failure();
    return;
  }
  f.d.ksefNumber = *number;
}

// The reading ahead: a thread that reads the files in order into a short queue, so that memory
// stays flat however many files there are.
class ReadAheadQueue {
 public:
  static constexpr std::size_t kDepth = 16;

  ReadAheadQueue(ksef::Reader& reader, const KsefOptions& options,
                 const std::vector<std::string>& paths)
      : reader_(reader), options_(options), paths_(paths) {
    worker_ = std::thread([this] { Work(); });
  }
  ~ReadAheadQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    worker_.join();
  }
  ReadAheadQueue(const ReadAheadQueue&) = delete;
  ReadAheadQueue& operator=(const ReadAheadQueue&) = delete;

  // True when `path` is the next file of the list.
  bool Next(const std::string& path) const {
    return taken_ < paths_.size() && paths_[taken_] == path;
  }
  // A file the importer is done with, freed by the reading thread: its strings were allocated
  // there, and a thread that frees another thread's memory contends for that thread's heap.
  void GiveBack(std::unique_ptr<ReadFile> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    spent_.push_back(std::move(f));
  }
  // The next file, once it is read.
  std::unique_ptr<ReadFile> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    takerWaits_ = true;
    ready_.wait(lock, [&] { return !done_.empty(); });
    takerWaits_ = false;
    std::unique_ptr<ReadFile> f = std::move(done_.front());
    done_.pop_front();
    ++taken_;
    // The reader is woken when half the queue is free, not for every file: each wake-up is a
    // switch between the threads, which on a busy machine costs more than the file.
    if (readerWaits_ && done_.size() <= kDepth / 2) room_.notify_one();
    return f;
  }

 private:
  void Work() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      std::vector<std::unique_ptr<ReadFile>> spent;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        readerWaits_ = true;
        room_.wait(lock, [&] { return stop_ || done_.size() < kDepth; });
        readerWaits_ = false;
        if (stop_) return;
        spent.swap(spent_);
      }
      spent.clear();
      auto f = std::make_unique<ReadFile>();
      f->path = paths_[i];
      ReadAndMap(reader_, options_, *f);
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(std::move(f));
      // Likewise the taker: when a few files are there, or the last one.
      if (takerWaits_ && (done_.size() >= kDepth / 4 || i + 1 == paths_.size()))
        ready_.notify_one();
    }
  }

  ksef::Reader& reader_;
  const KsefOptions& options_;
  const std::vector<std::string>& paths_;
  std::size_t taken_ = 0;  // by the importer's thread only
  std::mutex mutex_;
  std::condition_variable ready_;  // a file is there for the taker
  std::condition_variable room_;   // the reader may go on
  bool takerWaits_ = false, readerWaits_ = false;
  std::deque<std::unique_ptr<ReadFile>> done_;
  std::vector<std::unique_ptr<ReadFile>> spent_;  // given back, not freed yet
  bool stop_ = false;
  std::thread worker_;
};

struct KsefImporter::Impl {
  Store& store;
  KsefOptions options;
  ksef::Reader reader;
  bool ready = false;
  // Declared after the reader it uses, so that it ends first.
  std::unique_ptr<ReadAheadQueue> ahead;
  bool locked = false;        // holds the database's work lock (until the importer goes)
  bool tempStoreSet = false;  // temp_store was tempStoreWas before the import
  std::int64_t tempStoreWas = 0;
  std::optional<Transaction> batch;
  std::chrono::steady_clock::time_point batchStarted;
  // The files of the open batch, with their results as they stand if the batch is committed.
  std::vector<KsefFileResult> pending;
  // Results whose fate is sealed, not taken yet.
  std::vector<KsefFileResult> results;

  Impl(Store& s, KsefOptions o) : store(s), options(std::move(o)) {}
  ~Impl() {
    batch.reset();  // rolled back: its files were never reported
    if (tempStoreSet)
      if (Result<Database*> db = store.impl().Db(); db.ok())
        (void)(*db)->Exec("PRAGMA temp_store = " + std::to_string(tempStoreWas));
    if (locked) store.impl().UnlockWork();
  }

  Status BeginBatch();
  Status Busy(const Status& why);
  Status CommitBatch();
  bool BatchAlive();
  KsefFileResult ImportOne(const std::string& path, Status* databaseFailure);
  Status Redo(std::vector<std::string> paths);
};

// The work lock (taken once for the whole import) and a write transaction for the next files.
Status KsefImporter::Impl::BeginBatch() {
  Store::Impl& impl = store.impl();
  if (!locked) {
    if (Status s = impl.LockWork("zapis danych do bazy"); !s.ok()) return s;
    locked = true;
  }
  Result<Database*> db = impl.Db();
  if (!db.ok()) return db.failure().Prefixed("błąd bazy danych: ");
  // Each file's savepoint keeps what it changes in a journal of its own, which SQLite writes to
  // a temporary file once it outgrows 64 KiB: a write per page and file. Kept in memory instead
  // (it is emptied when the file's savepoint ends, so it holds one file's pages at most). The
  // setting also moves temporary tables, which the import has none of, and is put back at the
  // end.
  if (!tempStoreSet) {
    Result<std::int64_t> was = (*db)->QueryInt("PRAGMA temp_store");
    if (was.ok() && (*db)->Exec("PRAGMA temp_store = MEMORY").ok()) {
      tempStoreWas = *was;
      tempStoreSet = true;
    }
  }
  impl.DropCursors();
  impl.ForgetCaches();
  Result<Transaction> tx = Transaction::Begin(**db, Transaction::Kind::kWrite);
  if (!tx.ok()) {
    if (tx.failure().code() == StatusCode::kBusy) return Busy(tx.failure());
    return tx.failure().Prefixed("błąd bazy danych: Nie można rozpocząć zapisu: ");
  }
  batch.emplace(std::move(*tx));
  batchStarted = std::chrono::steady_clock::now();
  return Status();
}

// SQLite's lock held by another program, as the user is told of it.
Status KsefImporter::Impl::Busy(const Status& why) {
  return Status::Busy("baza danych " + platform::SystemPathText(store.impl().Path()) +
                      " jest zajęta przez inny program, który do niej zapisuje (" + why.message() +
                      "). Spróbuj ponownie, gdy skończy.");
}

Status KsefImporter::Impl::CommitBatch() {
  Status committed = batch->Commit();
  batch.reset();
  store.impl().ForgetCaches();
  return committed;
}

// False when SQLite has ended the batch's transaction itself (a full disk, an I/O error): the
// files stored in it before went with it.
bool KsefImporter::Impl::BatchAlive() {
  Result<Database*> db = store.impl().Db();
  return batch && db.ok() && (*db)->InTransaction();
}

// Read, map and check, and save in a savepoint of the open batch.
KsefFileResult KsefImporter::Impl::ImportOne(const std::string& path, Status* databaseFailure) {
  KsefFileResult result;
  result.path = path;
  auto refuse = [&](const Status& why) {
    result.outcome = KsefOutcome::kRefused;
    result.message = why.message();
    return result;
  };
  if (!ready) return refuse(ksef::Refusal({0, "", "schemat FA(3) nie został wczytany"}));
  std::unique_ptr<ReadFile> f;
  if (ahead && ahead->Next(path)) {
    f = ahead->Take();
  } else {
    ahead.reset();  // the reader is this thread's again
    f = std::make_unique<ReadFile>();
    f->path = path;
    ReadAndMap(reader, options, *f);
  }
  // A file read ahead goes back to the reading thread to be freed, whatever became of it.
  struct Spent {
    ReadAheadQueue* queue;
    std::unique_ptr<ReadFile>& file;
    ~Spent() {
      if (queue) queue->GiveBack(std::move(file));
    }
  } spent{ahead.get(), f};
  if (!f->refusal.ok()) return refuse(f->refusal);
  ksef::Prepared& d = f->d;
  ksef::Saver saver(store.impl(), options, f->in, d);
  Result<ksef::Stored> stored = saver.Run();
  *databaseFailure = saver.databaseFailure();
  if (!stored.ok()) return refuse(stored.failure());
  result.message = saver.message();
  if (*stored == ksef::Stored::kAlready) {
    result.outcome = KsefOutcome::kAlreadyImported;
    return result;
  }
  result.outcome = KsefOutcome::kImported;
  result.notes = std::move(d.notes);
  return result;
}

// The files of a lost batch once more, each in a batch of its own, so that each gets the result
// it gets alone: stored, or refused with the database's reason.
Status KsefImporter::Impl::Redo(std::vector<std::string> paths) {
  for (const std::string& path : paths) {
    if (Status begun = BeginBatch(); !begun.ok()) return StopAt(path, begun);
    Status databaseFailure;
    KsefFileResult r = ImportOne(path, &databaseFailure);
    if (databaseFailure.code() == StatusCode::kBusy) {
      batch.reset();
      return StopAt(path, Busy(databaseFailure));
    }
    if (BatchAlive()) {
      if (Status c = CommitBatch(); !c.ok() && r.outcome == KsefOutcome::kImported) {
        r.outcome = KsefOutcome::kRefused;
        r.message = ksef::Refusal({0, "",
                                   "błąd bazy danych: " +
                                       c.Prefixed("Nie można zatwierdzić zapisu: ").message()})
                        .message();
        r.notes.clear();
      }
    } else {
      batch.reset();
    }
    results.push_back(std::move(r));
  }
  return Status();
}

KsefImporter::KsefImporter(Store& store, KsefOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

KsefImporter::~KsefImporter() = default;

Status KsefImporter::Ready() {
  if (impl_->ready) return Status();
  Status loaded = impl_->reader.LoadSchema(impl_->options.schemaDir);
  impl_->ready = loaded.ok();
  return loaded;
}

void KsefImporter::ReadAhead(const std::vector<std::string>& paths) {
  if (!impl_->ready || impl_->ahead) return;
  impl_->ahead = std::make_unique<ReadAheadQueue>(impl_->reader, impl_->options, paths);
}

Status KsefImporter::Add(const std::string& path) {
  Impl& m = *impl_;
  if (!m.batch)
    if (Status begun = m.BeginBatch(); !begun.ok()) return StopAt(path, begun);
  Status databaseFailure;
  KsefFileResult r = m.ImportOne(path, &databaseFailure);
  const bool busy = databaseFailure.code() == StatusCode::kBusy;
  if (!m.BatchAlive()) {
    // SQLite ended the batch: what it held once more, each file alone, and this one too unless
    // another program holds the database.
    m.batch.reset();
    std::vector<std::string> again;
    for (const KsefFileResult& p : m.pending) again.push_back(p.path);
    if (!busy) again.push_back(path);
    m.pending.clear();
    if (Status redone = m.Redo(std::move(again)); !redone.ok() || !busy) return redone;
  } else if (busy) {
    if (Status flushed = Flush(); !flushed.ok()) return flushed;
  }
  if (busy) return StopAt(path, m.Busy(databaseFailure));
  m.pending.push_back(std::move(r));
  if (m.pending.size() >= kBatchFiles ||
      std::chrono::steady_clock::now() - m.batchStarted >= std::chrono::milliseconds(kBatchMillis))
    return Flush();
  return Status();
}

Status KsefImporter::Flush() {
  Impl& m = *impl_;
  if (!m.batch) return Status();
  if (Status committed = m.CommitBatch(); !committed.ok()) {
    std::vector<std::string> again;
    for (const KsefFileResult& p : m.pending) again.push_back(p.path);
    m.pending.clear();
    return m.Redo(std::move(again));
  }
  for (KsefFileResult& r : m.pending) m.results.push_back(std::move(r));
  m.pending.clear();
  return Status();
}

std::vector<KsefFileResult> KsefImporter::TakeResults() {
  std::vector<KsefFileResult> taken;
  taken.swap(impl_->results);
  return taken;
}

KsefFileResult KsefImporter::ImportFile(const std::string& path) {
  KsefFileResult result;
  result.path = path;
  if (Status s = Flush(); !s.ok()) {
    result.message = s.message();
    return result;
  }
  std::vector<KsefFileResult> earlier = TakeResults();
  Status s = Add(path);
  if (s.ok()) s = Flush();
  std::vector<KsefFileResult> mine = TakeResults();
  impl_->results = std::move(earlier);
  if (!s.ok() || mine.empty()) {
    result.message = s.message();
    return result;
  }
  return std::move(mine.back());
}

std::vector<std::string> ListKsefFiles(const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path fsPath = platform::Utf8Path(path);
    if (fs::is_directory(fsPath, ec)) {
      std::vector<std::string> found;
      for (auto it = fs::recursive_directory_iterator(fsPath, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        std::string ext = platform::PathUtf8(it->path().extension());
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".xml" && it->is_regular_file(e))
          found.push_back(platform::GenericPathUtf8(it->path()));
      }
      std::sort(found.begin(), found.end());
      // Moved, not copied: at tens of thousands of files the names are most of the memory.
      files.insert(files.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    } else if (fs::exists(fsPath, ec)) {
      files.push_back(path);
    } else if (missing) {
      missing->push_back(path);
    }
  }
  return files;
}

}  // namespace host::store
