// Write locks, temporary file names and publication by rename (see file_lock.h).
#include "core/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace host {

namespace {

constexpr char kLockSuffix[] = ".vostra-lock";
constexpr char kTempInfix[] = ".vostra-";
constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX
constexpr auto kBriefWait = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr std::size_t kHolderTextMax = 512;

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
  char since[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", &local);
  return "proces " + std::to_string(::getpid()) + " (użytkownik " + platform::UserName() +
         ", komputer " + platform::MachineName() + "): " + what + ", od " + since;
}

Result<std::unique_ptr<WriteLock>> WriteLock::Take(const std::string& path, const std::string& what,
                                                   Wait wait) {
  const std::string lockPath = path + kLockSuffix;
  const auto deadline = std::chrono::steady_clock::now() +
                        (wait == Wait::kBriefly ? kBriefWait : std::chrono::seconds(0));
  for (int attempt = 0;; ++attempt) {
    // Never through a link: the lock file is ours to create in the target's folder.
    int fd = platform::OpenOrCreateNoFollow(lockPath.c_str());
    if (fd < 0) return Status::FromErrno(errno);
    platform::LockResult locked = platform::TryLockFile(fd);
    if (locked != platform::LockResult::kTaken) {
      int code = errno;
      if (locked == platform::LockResult::kFailed) {
        ::close(fd);
        return Status::FromErrno(code);
      }
      if (std::chrono::steady_clock::now() < deadline) {
        ::close(fd);
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      char text[kHolderTextMax + 1] = {};
      std::int64_t n = platform::ReadAt(fd, text, kHolderTextMax, 0);
      ::close(fd);
      return Status::Busy(n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "inny proces");
    }
    // The holder before us removes the file before it lets go: the lock is ours only while
    // the name still leads to the file we locked.
    if (!platform::SameFile(fd, lockPath.c_str())) {
      ::close(fd);
      if (attempt > 1000) return Status(StatusCode::kIoError, "plik blokady wciąż się zmienia");
      continue;
    }
    // Any user who may write the file may take its lock after this holder: the lock file is
    // open to all (it holds only the description below; a file of another owner stays as is).
    (void)::fchmod(fd, 0666);
    std::string holder = Describe(what);
    if (::ftruncate(fd, 0) == 0) {
      std::int64_t ignored = platform::WriteAt(fd, holder.data(), holder.size(), 0);
      (void)ignored;  // the description is a courtesy; the lock is what counts
    }
    return std::unique_ptr<WriteLock>(new WriteLock(lockPath, fd));
  }
}

Result<std::unique_ptr<WriteLock>> WriteLock::TakeForFile(const std::string& path,
                                                          const std::string& what, Wait wait) {
  platform::FileIdentity before;
  if (!platform::IdentifyFile(path.c_str(), &before)) {
    if (errno == ENOENT) return Take(path, what, wait);
    return Status::FromErrno(errno);
  }
  if (before.links > 1)
    return Status::Invalid(
        "plik ma więcej niż jedną nazwę (twardych dowiązań: " + std::to_string(before.links) +
        "), a blokada i dziennik bazy chronią ją tylko pod jedną nazwą; usuń "
        "pozostałe nazwy i otwieraj bazę przez jedną");
  Result<std::unique_ptr<WriteLock>> lock = Take(before.path, what, wait);
  if (!lock.ok()) return lock;
  // The name may have been pointed at another file meanwhile: the lock is the one of the file
  // the name leads to now, or none.
  platform::FileIdentity after;
  if (!platform::IdentifyFile(path.c_str(), &after) || !(after == before) || after.links > 1 ||
      after.path != before.path)
    return Status(StatusCode::kIoError, "plik zmienił się w trakcie zakładania blokady");
  return lock;
}

WriteLock::~WriteLock() {
  platform::RemoveFile(lockPath_.c_str());
  platform::UnlockFile(fd_);
  ::close(fd_);
}

std::string TempPattern(const std::string& path) {
  return path + kTempInfix + std::string(kTempRandom, 'X');
}

bool IsTempNameOf(const std::string& name, const std::string& baseName) {
  const std::string prefix = baseName + kTempInfix;
  if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
}

void RemoveLeftovers(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseName(path);
  std::vector<std::string> names;
  if (!platform::ListFolder(folder.c_str(), &names)) return;
  for (const std::string& name : names) {
    if (!IsTempNameOf(name, base)) continue;
    std::string full = folder + "/" + name;
    if (platform::StatusOf(full.c_str()).kind == platform::FileKind::kFile)
      platform::RemoveFile(full.c_str());
  }
}

}  // namespace host
