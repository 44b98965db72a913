// A file system for SQLite that stands in for the default one and fails the n-th operation on a
// database file, its WAL (with the WAL index in shared memory) or its rollback journal: opens,
// reads, writes, truncations, syncs, size queries, locks and the shared-memory map and locks.
// Every other file (temporary files, the host's own files) and every other call pass through.
//
// Install() registers it once per process as SQLite's default, so every connection opened
// afterwards (the host's and the test's own) goes through it; while nothing is armed it only
// passes calls on. Arm(n, mode) counts operations from then on and fails the n-th: kOnce with
// the error the real system would give for it, kForGood that one and every later one of the
// counted files (a disk that stays broken; writes fail as a full disk), kBusy the n-th only
// when it takes a lock, as held by another program for a moment. Arm(0, ...) only counts.
// The state is the process's; the operations of every thread are counted in the order they
// come (an export checks its database on a thread of its own), under a lock.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class FaultVfs {
 public:
  enum class Op { kNone, kOpen, kRead, kWrite, kTruncate, kSync, kSize, kLock, kShmMap, kShmLock };
  enum class Mode { kOnce, kForGood, kBusy };

  // Registers the shim as SQLite's default file system (once; later calls only return it).
  static FaultVfs& Install() {
    static FaultVfs vfs;
    return vfs;
  }

  void Arm(long n, Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    failAt_ = n;
    mode_ = mode;
    fired_ = Op::kNone;
    firedCode_ = SQLITE_OK;
    failures_ = 0;
    trace_.clear();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_ = -1;
  }

  // Operations counted since Arm, and their kinds in order when armed with 0.
  long counted() const { return count_; }
  const std::vector<Op>& trace() const { return trace_; }
  // The first operation failed since Arm (kNone when none was), its error, and how many failed.
  Op fired() const { return fired_; }
  int firedCode() const { return firedCode_; }
  long failures() const { return failures_; }

  static const char* Name(Op op) {
    static const char* const kNames[] = {"none", "open", "read", "write",   "truncate",
                                         "sync", "size", "lock", "shm-map", "shm-lock"};
    return kNames[static_cast<int>(op)];
  }

 private:
  // A file of the shim: its methods, then the real file in the same allocation.
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool counted;
  };
  static constexpr std::size_t kRealOffset = (sizeof(File) + 15) / 16 * 16;

  FaultVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.szOsFile = static_cast<int>(kRealOffset) + real_->szOsFile;
    vfs_.zName = "vostra-faults";
    vfs_.pAppData = this;
    vfs_.xOpen = &Open;
    vfs_.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
      return Real()->xDelete(Real(), name, syncDir);
    };
    vfs_.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
      return Real()->xAccess(Real(), name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
      return Real()->xFullPathname(Real(), name, n, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs*, const char* name) { return Real()->xDlOpen(Real(), name); };
    vfs_.xDlError = [](sqlite3_vfs*, int n, char* out) { Real()->xDlError(Real(), n, out); };
    vfs_.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
      return Real()->xDlSym(Real(), handle, symbol);
    };
    vfs_.xDlClose = [](sqlite3_vfs*, void* handle) { Real()->xDlClose(Real(), handle); };
    vfs_.xRandomness = [](sqlite3_vfs*, int n, char* out) {
      return Real()->xRandomness(Real(), n, out);
    };
    vfs_.xSleep = [](sqlite3_vfs*, int micros) { return Real()->xSleep(Real(), micros); };
    vfs_.xCurrentTime = [](sqlite3_vfs*, double* out) { return Real()->xCurrentTime(Real(), out); };
    vfs_.xGetLastError = [](sqlite3_vfs*, int n, char* out) {
      return Real()->xGetLastError(Real(), n, out);
    };
    if (vfs_.iVersion >= 2) {
      vfs_.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
        return Real()->xCurrentTimeInt64(Real(), out);
      };
    }
    if (vfs_.iVersion >= 3) {
      vfs_.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
        return Real()->xSetSystemCall(Real(), name, call);
      };
      vfs_.xGetSystemCall = [](sqlite3_vfs*, const char* name) {
        return Real()->xGetSystemCall(Real(), name);
      };
      vfs_.xNextSystemCall = [](sqlite3_vfs*, const char* name) {
        return Real()->xNextSystemCall(Real(), name);
      };
    }
    // Version 2 of the file methods: no memory-mapped reads, so every read is an xRead.
    methods_ = sqlite3_io_methods{};
    methods_.iVersion = 2;
    methods_.xClose = &Close;
    methods_.xRead = &Read;
    methods_.xWrite = &Write;
    methods_.xTruncate = &Truncate;
    methods_.xSync = &Sync;
    methods_.xFileSize = &FileSize;
    methods_.xLock = &Lock;
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      return R(f)->pMethods->xUnlock(R(f), level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return R(f)->pMethods->xCheckReservedLock(R(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return R(f)->pMethods->xFileControl(R(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return R(f)->pMethods->xDeviceCharacteristics(R(f));
    };
    methods_.xShmMap = &ShmMap;
    methods_.xShmLock = &ShmLock;
    methods_.xShmBarrier = [](sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); };
    methods_.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
      return R(f)->pMethods->xShmUnmap(R(f), deleteFlag);
    };
    sqlite3_vfs_register(&vfs_, 1);
  }

  static FaultVfs& Self() { return Install(); }
  static sqlite3_vfs* Real() { return Self().real_; }
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // Whether this operation of `f` fails; counts it when the file is one of those counted.
  static bool Fails(sqlite3_file* f, Op op, int code) {
    return reinterpret_cast<File*>(f)->counted && Self().Next(op, code);
  }
  bool Next(Op op, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failAt_ < 0) return false;
    ++count_;
    if (failAt_ == 0) trace_.push_back(op);
    if (failAt_ == 0 || count_ < failAt_ || (count_ > failAt_ && mode_ != Mode::kForGood))
      return false;
    if (mode_ == Mode::kBusy && op != Op::kLock && op != Op::kShmLock) return false;
    if (fired_ == Op::kNone) {
      fired_ = op;
      firedCode_ = code;
    }
    ++failures_;
    return true;
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* shim = reinterpret_cast<File*>(file);
    std::memset(shim, 0, sizeof(File));
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    shim->counted =
        (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    if (shim->counted && Self().Next(Op::kOpen, SQLITE_CANTOPEN)) return SQLITE_CANTOPEN;
    int rc = Real()->xOpen(Real(), name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
      // SQLite closes nothing of a failed open: the shim's file carries no methods.
      if (shim->real->pMethods) shim->real->pMethods->xClose(shim->real);
      return rc;
    }
    file->pMethods = &Self().methods_;
    return SQLITE_OK;
  }
  static int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
  static int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    if (Fails(f, Op::kRead, SQLITE_IOERR_READ)) return SQLITE_IOERR_READ;
    return R(f)->pMethods->xRead(R(f), out, n, at);
  }
  static int Write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    // A disk that stays broken is a full one; a passing fault an error of the device.
    const int code = Self().mode_ == Mode::kForGood ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    if (Fails(f, Op::kWrite, code)) return code;
    return R(f)->pMethods->xWrite(R(f), data, n, at);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (Fails(f, Op::kTruncate, SQLITE_IOERR_TRUNCATE)) return SQLITE_IOERR_TRUNCATE;
    return R(f)->pMethods->xTruncate(R(f), size);
  }
  // A sync is counted and may fail, but never reaches the disk: no test here cuts the power,
  // and a thousand commands that each wait for the disk would take minutes.
  static int Sync(sqlite3_file* f, int) {
    if (Fails(f, Op::kSync, SQLITE_IOERR_FSYNC)) return SQLITE_IOERR_FSYNC;
    return SQLITE_OK;
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (Fails(f, Op::kSize, SQLITE_IOERR_FSTAT)) return SQLITE_IOERR_FSTAT;
    return R(f)->pMethods->xFileSize(R(f), size);
  }
  static int Lock(sqlite3_file* f, int level) {
    const int code = Self().mode_ == Mode::kBusy ? SQLITE_BUSY : SQLITE_IOERR_LOCK;
    if (Fails(f, Op::kLock, code)) return code;
    return R(f)->pMethods->xLock(R(f), level);
  }
  static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    if (Fails(f, Op::kShmMap, SQLITE_IOERR_SHMMAP)) return SQLITE_IOERR_SHMMAP;
    return R(f)->pMethods->xShmMap(R(f), region, size, extend, out);
  }
  static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    // Only taking a lock fails: SQLite gives its locks back without looking at the result.
    const int code = Self().mode_ == Mode::kBusy ? SQLITE_BUSY : SQLITE_IOERR_SHMLOCK;
    if ((flags & SQLITE_SHM_LOCK) && Fails(f, Op::kShmLock, code)) return code;
    return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  long failAt_ = -1;
  long count_ = 0;
  Mode mode_ = Mode::kOnce;
  Op fired_ = Op::kNone;
  int firedCode_ = SQLITE_OK;
  long failures_ = 0;
  std::vector<Op> trace_;
  std::mutex mutex_;
};

}  // namespace testing_support
