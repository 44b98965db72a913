// Files written whole (see whole_file.h).
#include "services/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/file_lock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/file_layer.h"

namespace host::services {

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits of the new file: the read, write and execute bits of the regular file it
// replaces when the running user owns that file, else `newMode` less the umask. A link there is
// replaced, so its target's bits do not count. Another user's bits are never taken over: in a
// shared folder that user could otherwise make the file written by us writable to all, or
// set-user-id; and set-user-id, set-group-id and sticky bits are never copied at all.
unsigned ModeFor(const std::string& path, unsigned newMode, WholeFile::Mode mode) {
  if (mode == WholeFile::Mode::kExactly) return newMode;
  platform::PathStatus old = platform::StatusOf(path.c_str());
  if (old.kind == platform::FileKind::kFile && old.ownedBySelf) return old.permissions & 0777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return newMode & ~static_cast<unsigned>(mask);
}

// One step of the fault layer, then fsync: where a full or failing device tells of data that
// the system accepted into its cache.
bool Sync(int fd) {
  if (InjectedFault()) return false;
  return ::fsync(fd) == 0;
}

}  // namespace

Result<WholeFile> WholeFile::Create(const std::string& target, const char* cmode,
                                    const std::string& tempFor) {
  std::string tempPath = TempPattern(tempFor.empty() ? target : tempFor);
  int fd = platform::CreateUniqueFile(&tempPath);
  if (fd < 0) return Status::FromErrno(errno);
  std::FILE* file = ::fdopen(fd, cmode);
  if (!file) {
    int code = errno;
    ::close(fd);
    platform::RemoveFile(tempPath);
    return Status::FromErrno(code);
  }
  return WholeFile(target, std::move(tempPath), file);
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : target_(std::move(other.target_)), tempPath_(std::move(other.tempPath_)), file_(other.file_) {
  other.tempPath_.clear();
  other.file_ = nullptr;
}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    tempPath_ = std::move(other.tempPath_);
    file_ = other.file_;
    other.tempPath_.clear();
    other.file_ = nullptr;
  }
  return *this;
}

std::FILE* WholeFile::Release() {
  std::FILE* file = file_;
  file_ = nullptr;
  return file;
}

Status WholeFile::Write(std::string_view bytes) {
  if (!file_) return Status::FromErrno(EBADF);
  if (!CheckedWrite(file_, bytes.data(), bytes.size())) return Status::FromErrno(errno);
  return Status();
}

Status WholeFile::Fail(int error) {
  Discard();
  errno = error;
  return Status::FromErrno(error);
}

Status WholeFile::Commit(unsigned newMode, Mode mode) {
  if (tempPath_.empty()) return Status::FromErrno(EBADF);
  const unsigned bits = ModeFor(target_, newMode, mode);
  if (file_) {
    // Still ours: flushed and synced through the stream's descriptor.
    if (!CheckedFlush(file_) || !Sync(::fileno(file_)) || ::fchmod(::fileno(file_), bits) != 0)
      return Fail(errno);
    std::FILE* file = Release();
    if (std::fclose(file) != 0) return Fail(errno);
  } else {
    // Its stream went to another owner, who closed it: the file is opened again to be synced.
    int fd = platform::OpenToUpdate(tempPath_.c_str());
    if (fd < 0) return Fail(errno);
    const bool ok = Sync(fd) && ::fchmod(fd, bits) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok) return Fail(code);
  }
  // A rename replaces a link at the target instead of writing through it; the new name must
  // survive a crash as the contents do.
  if (platform::RenameReplacing(tempPath_.c_str(), target_.c_str()) != 0) return Fail(errno);
  tempPath_.clear();
  platform::SyncFolder(FolderOf(target_).c_str());
  return Status();
}

void WholeFile::Discard() {
  if (file_) std::fclose(Release());
  if (tempPath_.empty()) return;
  platform::RemoveFile(tempPath_);
  tempPath_.clear();
}

Status WriteFileWhole(const std::string& path, std::string_view contents, unsigned newMode,
                      WholeFile::Mode mode, const std::string& lockAs) {
  const std::string& name = lockAs.empty() ? path : lockAs;
  Result<std::unique_ptr<WriteLock>> lock =
      WriteLock::Take(name, "zapis pliku", WriteLock::Wait::kBriefly);
  if (!lock.ok()) {
    if (lock.failure().code() == StatusCode::kBusy)
      return lock.failure().Prefixed("plik zapisuje inny program: ");
    return lock.failure();
  }
  RemoveLeftovers(name);
  Result<WholeFile> file = WholeFile::Create(path, "wb", name);
  if (!file.ok()) return file.failure();
  if (Status s = file->Write(contents); !s.ok()) return s;
  return file->Commit(newMode, mode);
}

}  // namespace host::services
