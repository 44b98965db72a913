// Linux implementation of platform/files.h: paths are bytes, and UTF-8 is what they hold.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Turns a stat mode into a FileKind; kLink only appears when the mode comes from lstat, and a
// FIFO, socket or device gives kOther.
FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kFile;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

}  // namespace

// Linux paths are plain bytes, so the UTF-8 text goes into the path unchanged and comes back out
// unchanged.
std::filesystem::path Utf8Path(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string PathUtf8(const std::filesystem::path& path) { return path.string(); }

std::string GenericPathUtf8(const std::filesystem::path& path) { return path.generic_string(); }

std::string SystemPathText(std::string_view utf8) { return std::string(utf8); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool FileMode(const std::string& path, unsigned* mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *mode = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

bool GetEnvironment(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  *value = text;
  return true;
}

PathStatus StatusOf(const char* path) {
  PathStatus status;
  struct stat st {};
  // lstat examines a link itself rather than its target; when it fails the status keeps its
  // defaults: kNone, permissions 0, ownedBySelf false.
  if (::lstat(path, &st) != 0) return status;
  status.kind = KindOfMode(st.st_mode);
  status.permissions = st.st_mode & 07777;
  // Compared with the effective uid, the user whose rights the program's file calls use.
  status.ownedBySelf = st.st_uid == ::geteuid();
  return status;
}

bool SameFile(int fd, const char* path) {
  struct stat mine {
  }, named{};
  // The path goes through lstat and not stat, so a link that points at the open file does not
  // count as the same file. Device and inode are both compared because inode numbers repeat across
  // devices.
  return ::fstat(fd, &mine) == 0 && ::lstat(path, &named) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat st {};
  // Either failure returns false with errno from stat or realpath and leaves *identity untouched;
  // realpath's malloc'd buffer is freed once it has been copied.
  if (::stat(path, &st) != 0) return false;
  char* real = ::realpath(path, nullptr);
  if (!real) return false;
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  identity->links = static_cast<unsigned>(st.st_nlink);
  identity->path = real;
  std::free(real);
  return true;
}

// mkostemp overwrites the six trailing X's in the string's own buffer, so *pattern holds the
// chosen name afterwards.
int CreateUniqueFile(std::string* pattern) { return ::mkostemp(pattern->data(), O_CLOEXEC); }

int OpenOrCreateNoFollow(const char* path) {
  // With O_NOFOLLOW, a link as the last part fails with ELOOP; a new file gets 0666 less the
  // umask.
  return ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int OpenToUpdate(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }

int OpenToRead(const char* path, FileKind* kind) {
  *kind = FileKind::kNone;
  // O_NONBLOCK: a FIFO opens at once (and is refused below) instead of waiting for a writer.
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Only ELOOP is known to mean a link here; any other error leaves *kind as kNone.
  if (fd < 0) {
    if (errno == ELOOP) *kind = FileKind::kLink;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close could overwrite errno, so fstat's error is saved and restored for the caller.
    int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *kind = KindOfMode(st.st_mode);
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  *kind = FileKind::kFile;
  return fd;
}

LockResult TryLockFile(int fd) {
  // An open-file-description lock: owned by this open of the file, not by the process, so a
  // second open in the same process conflicts with it as another process's would.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // l_start and l_len are zero, so the lock covers the whole file, including bytes past its
  // current end. F_OFD_SETLK returns at once instead of waiting.
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return LockResult::kTaken;
  // A conflicting lock may be reported as either EAGAIN or EACCES, so both mean another holder.
  return errno == EAGAIN || errno == EACCES ? LockResult::kHeld : LockResult::kFailed;
}

void UnlockFile(int fd) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_OFD_SETLK, &whole);
}

std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  for (;;) {
    // Only EINTR is retried; a short count is returned as it is, and 0 means the offset is at or
    // past the end.
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  for (;;) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int SeekFile(std::FILE* file, std::int64_t offset, int whence) {
  return ::fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t TellFile(std::FILE* file) { return ::ftello(file); }

int RemoveFile(const char* path) { return ::unlink(path); }

void StartWriteBack(int fd, std::int64_t offset, std::int64_t size) {
  // Only a hint: a system or a file that does not take it is written back as ever.
  (void)::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

void SyncFolder(const char* folder) {
  // Neither a failed open nor a failed fsync is reported.
  int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool ListFolder(const char* folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder);
  if (!dir) return false;
  // Names are appended to whatever *names already holds, in readdir's unspecified order.
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

int StandardErrorColumns() {
  if (!::isatty(STDERR_FILENO)) return 0;
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;  // a terminal that does not say its width
}

std::string UserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A passwd entry too large for this buffer makes getpwuid_r fail with ERANGE, and the uid number
  // is returned instead.
  char buffer[1024];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_name;
  return std::to_string(::geteuid());
}

std::string MachineName() {
  char machine[256] = {};
  // Only size-1 bytes are passed, so the zero-filled last byte still ends a truncated name; an
  // empty name also gives "?".
  if (::gethostname(machine, sizeof machine - 1) != 0 || !machine[0]) return "?";
  return machine;
}

}  // namespace platform
