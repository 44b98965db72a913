// Write locks, temporary file names and publication by rename (see file_lock.h).
#include "core/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace host {

namespace {

constexpr char kLockSuffix[] = ".vostra-lock";
constexpr char kTempInfix[] = ".vostra-";
constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX
constexpr auto kBriefWait = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr std::size_t kHolderTextMax = 512;

std::string ErrorText(int error) { return std::strerror(error); }

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string WriteLock::Describe(const std::string& what) {
  char machine[256] = "?";
  if (::gethostname(machine, sizeof machine - 1) != 0) std::strcpy(machine, "?");
  machine[sizeof machine - 1] = 0;
  std::string user = std::to_string(::geteuid());
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    user = found->pw_name;
  char since[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", &local);
  return "proces " + std::to_string(::getpid()) + " (użytkownik " + user + ", komputer " +
         machine + "): " + what + ", od " + since;
}

std::unique_ptr<WriteLock> WriteLock::Take(const std::string& path, const std::string& what,
                                           Wait wait, std::string* heldBy, std::string* error) {
  const std::string lockPath = path + kLockSuffix;
  const auto deadline = std::chrono::steady_clock::now() +
                        (wait == Wait::kBriefly ? kBriefWait : std::chrono::seconds(0));
  for (int attempt = 0;; ++attempt) {
    // Never through a link: the lock file is ours to create in the target's folder.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (error) *error = ErrorText(errno);
      return nullptr;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
      int code = errno;
      if (code != EAGAIN && code != EACCES) {
        ::close(fd);
        if (error) *error = ErrorText(code);
        return nullptr;
      }
      if (std::chrono::steady_clock::now() < deadline) {
        ::close(fd);
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      char text[kHolderTextMax + 1] = {};
      ssize_t n = ::pread(fd, text, kHolderTextMax, 0);
      ::close(fd);
      if (heldBy) *heldBy = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "inny proces";
      return nullptr;
    }
    // The holder before us removes the file before it lets go: the lock is ours only while
    // the name still leads to the file we locked.
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0 || ::lstat(lockPath.c_str(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
      ::close(fd);
      if (attempt > 1000) {
        if (error) *error = "plik blokady wciąż się zmienia";
        return nullptr;
      }
      continue;
    }
    // Any user who may write the file may take its lock after this holder: the lock file is
    // open to all (it holds only the description below; a file of another owner stays as is).
    (void)::fchmod(fd, 0666);
    std::string holder = Describe(what);
    if (::ftruncate(fd, 0) == 0) {
      ssize_t ignored = ::pwrite(fd, holder.data(), holder.size(), 0);
      (void)ignored;  // the description is a courtesy; the lock is what counts
    }
    return std::unique_ptr<WriteLock>(new WriteLock(lockPath, fd));
  }
}

WriteLock::~WriteLock() {
  ::unlink(lockPath_.c_str());
  ::close(fd_);
}

std::string TempPattern(const std::string& path) {
  return path + kTempInfix + std::string(kTempRandom, 'X');
}

bool IsTempNameOf(const std::string& name, const std::string& baseName) {
  const std::string prefix = baseName + kTempInfix;
  if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z');
                     });
}

void RemoveLeftovers(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseName(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* entry = ::readdir(dir))
    if (IsTempNameOf(entry->d_name, base)) found.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : found) {
    std::string full = folder + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
}

bool PublishTemp(const std::string& tempPath, const std::string& path) {
  if (::rename(tempPath.c_str(), path.c_str()) != 0) return false;
  // The new name must survive a crash as the contents do.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

unsigned ModeFor(const std::string& path, unsigned newMode) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return newMode & ~static_cast<unsigned>(mask);
}

}  // namespace host
