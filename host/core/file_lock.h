// Write locks and temporary files for files that are replaced whole.
//
// A file that the host replaces whole is written under a WriteLock on its name: the system's
// lock of one open of the file "<name>.vostra-lock" (platform::TryLockFile: an
// open-file-description lock on Linux, LockFileEx on Windows). The system drops such a lock
// when its holder ends, killed or not, so a later writer takes it over, and whoever holds it
// removes the temporary files that a killed writer left ("<name>.vostra-" followed by six
// letters or digits, see TempPattern). The lock file says who holds it, so a writer that is
// refused can name the holder; the holder removes it before it lets go. Paths are UTF-8.
// Thread-safe as far as the system calls are; one WriteLock object belongs to one owner.
#pragma once

#include <memory>
#include <string>

#include "core/status.h"

namespace host {

class WriteLock {
 public:
  enum class Wait {
    kNo,       // refuse at once when held: a second export of the same file
    kBriefly,  // wait up to a few seconds: short writes such as the settings
  };
  // Takes the lock of `path` (UTF-8). Refused with kBusy when another process holds it (the
  // message is then the holder's description: who, what, since when), with the system's
  // reason when the lock file cannot be made. `what` is recorded for those refused:
  // "eksport pliku VOSTRA.TXT" and the like.
  static Result<std::unique_ptr<WriteLock>> Take(const std::string& path, const std::string& what,
                                                 Wait wait);
  // The lock of a file that is kept, not replaced (the database), by the file rather than by
  // the name it is reached by: a symbolic link leads to the lock of the file it points to
  // (the lock file lies beside the real file, so another spelling of its folder finds it too).
  // A file with more than one name (a hard link) is refused with kInvalid: nothing tells one
  // name's users of another name's lock, and the database's journal would be kept per name.
  // A name that holds no file yet is locked as spelled.
  static Result<std::unique_ptr<WriteLock>> TakeForFile(const std::string& path,
                                                        const std::string& what, Wait wait);
  ~WriteLock();  // removes the lock file, then releases the lock
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  // The holder's description written into a lock file: process, user, machine, what, since.
  static std::string Describe(const std::string& what);

 private:
  WriteLock(std::string lockPath, int fd) : lockPath_(std::move(lockPath)), fd_(fd) {}
  std::string lockPath_;
  int fd_;
};

// The mkstemp pattern of a temporary file for `path`: "<path>.vostra-XXXXXX".
std::string TempPattern(const std::string& path);
// True for a name that TempPattern makes for `baseName` (the last part of a path).
bool IsTempNameOf(const std::string& name, const std::string& baseName);
// Removes the temporary files that a killed writer of `path` left. Only under its lock.
void RemoveLeftovers(const std::string& path);

}  // namespace host
