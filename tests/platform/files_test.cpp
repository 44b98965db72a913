// The file-system seam (platform/files.h) on the system it was built for: Linux, or Windows
// under Wine. What the host's staged outputs and write locks rely on: exclusive creation,
// names of every kind told apart without following links, locks that one open holds and that
// the system drops for a killed holder, removal of a lock file that is still open.
#include "platform/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using platform::LockResult;

// The environment variable that makes this program a lock holder for the killed-holder test.
constexpr const char* kHolderVariable = "VOSTRA_TEST_LOCK_HOLDER";
constexpr char kHolderText[] = "proces testowy";
constexpr std::int64_t kHolderLength = sizeof kHolderText - 1;

// A second start of this program with kHolderVariable set never reaches the tests: it takes
// the lock of the named file, writes its description, says so with "<file>.ready" and waits
// to be killed.
const bool kStartedAsHolder = [] {
  const char* path = std::getenv(kHolderVariable);
  if (!path || !path[0]) return false;
  int fd = platform::OpenOrCreateNoFollow(path);
  if (fd < 0 || platform::TryLockFile(fd) != LockResult::kTaken) std::_Exit(3);
  if (platform::WriteAt(fd, kHolderText, kHolderLength, 0) != kHolderLength) std::_Exit(4);
  int ready = platform::OpenOrCreateNoFollow((std::string(path) + ".ready").c_str());
  if (ready < 0) std::_Exit(5);
  ::close(ready);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}();

std::string ReadAll(int fd) {
  std::string text;
  char block[256];
  for (;;) {
    std::int64_t got =
        platform::ReadAt(fd, block, sizeof block, static_cast<std::int64_t>(text.size()));
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<std::string> Listed(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(platform::ListFolder(folder.c_str(), &names));
  std::sort(names.begin(), names.end());
  return names;
}

// A path from UTF-8 on every system (a narrow path means the ANSI code page on Windows).
fs::path U8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A symbolic link, where the system lets the test make one (Windows may not).
bool MakeLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(U8(target), U8(link), error);
  return !error && platform::StatusOf(link.c_str()).kind == FileKind::kLink;
}

TEST(PlatformFiles, UniqueFilesGetNewNamesInAFolderOfAnyName) {
  testing_support::TempDir tmp("vostra-files");
  // A folder with Polish letters: UTF-8 names reach the system whole (Windows: as UTF-16).
  const std::string folder = tmp.path() + "/zażółć gęślą";
  fs::create_directories(U8(folder));
  std::string first = folder + "/eksport.txt.vostra-XXXXXX";
  std::string second = first;
  int a = platform::CreateUniqueFile(&first);
  int b = platform::CreateUniqueFile(&second);
  ASSERT_GE(a, 0) << std::strerror(errno);
  ASSERT_GE(b, 0) << std::strerror(errno);
  EXPECT_NE(first, second);
  for (const std::string* name : {&first, &second}) {
    const std::string tail = name->substr(name->size() - 6);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    })) << *name;
  }
  EXPECT_EQ(platform::WriteAt(a, "abc", 3, 0), 3);
  ::close(a);
  ::close(b);
  std::vector<std::string> expected = {first.substr(folder.size() + 1),
                                       second.substr(folder.size() + 1)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listed(folder), expected);

  std::string noPattern = folder + "/eksport.txt";
  errno = 0;
  EXPECT_EQ(platform::CreateUniqueFile(&noPattern), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(platform::RemoveFile(first.c_str()), 0);
  EXPECT_EQ(platform::RemoveFile(second.c_str()), 0);
  EXPECT_TRUE(Listed(folder).empty());
  EXPECT_EQ(platform::RemoveFile(first.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, WhatANameHoldsIsToldWithoutFollowingALink) {
  testing_support::TempDir tmp("vostra-files");
  const std::string file = tmp.path() + "/plik.ini";
  const std::string folder = tmp.path() + "/folder";
  const std::string link = tmp.path() + "/dowiazanie.ini";
  {
    std::string pattern = file + "-XXXXXX";
    int fd = platform::CreateUniqueFile(&pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(platform::WriteAt(fd, "[a]\n", 4, 0), 4);
    ::close(fd);
    ASSERT_EQ(platform::RenameReplacing(pattern.c_str(), file.c_str()), 0);
  }
  fs::create_directories(folder);
  const bool haveLink = MakeLink(file, link);

  struct Case {
    const char* name;
    std::string path;
    FileKind kind;
  };
  std::vector<Case> cases = {
      {"nothing", tmp.path() + "/brak.ini", FileKind::kNone},
      {"a file", file, FileKind::kFile},
      {"a folder", folder, FileKind::kFolder},
  };
  if (haveLink) cases.push_back({"a link to a file", link, FileKind::kLink});
#ifndef _WIN32
  const std::string fifo = tmp.path() + "/kolejka.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"a FIFO without a writer", fifo, FileKind::kOther});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::StatusOf(c.path.c_str()).kind, c.kind);
    FileKind opened = FileKind::kFile;
    errno = 0;
    int fd = platform::OpenToRead(c.path.c_str(), &opened);  // never waits
    if (c.kind == FileKind::kFile) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(ReadAll(fd), "[a]\n");
      EXPECT_TRUE(platform::SameFile(fd, c.path.c_str()));
      EXPECT_FALSE(platform::SameFile(fd, folder.c_str()));
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(opened, c.kind);
      if (c.kind == FileKind::kNone) {
        EXPECT_EQ(errno, ENOENT);
      }
    }
  }
  if (!haveLink) return;
  // A lock file is never made or opened through a link: the link stays, its target is as it was.
  const std::string dangling = tmp.path() + "/blokada.lock";
  ASSERT_TRUE(MakeLink(tmp.path() + "/cel", dangling));
  for (const std::string& path : {dangling, link}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(platform::OpenOrCreateNoFollow(path.c_str()), -1);
    EXPECT_EQ(errno, ELOOP);
  }
  EXPECT_EQ(platform::StatusOf((tmp.path() + "/cel").c_str()).kind, FileKind::kNone);
  EXPECT_EQ(fs::file_size(file), 4u);
}

TEST(PlatformFiles, PositionsBeyondFourGigabytesAndReadsAtAnOffset) {
  testing_support::TempDir tmp("vostra-files");
  std::string path = tmp.path() + "/dane-XXXXXX";
  int fd = platform::CreateUniqueFile(&path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::WriteAt(fd, "abc", 3, 5), 3);
  EXPECT_EQ(ReadAll(fd), std::string("\0\0\0\0\0abc", 8));
  char byte = 0;
  EXPECT_EQ(platform::ReadAt(fd, &byte, 1, 100), 0);  // beyond the end
  std::FILE* file = ::fdopen(fd, "r+b");
  ASSERT_NE(file, nullptr);
  // A position past 4 GiB is kept whole (nothing is written there).
  const std::int64_t beyond = (std::int64_t{1} << 32) + 7;
  ASSERT_EQ(platform::SeekFile(file, beyond, SEEK_SET), 0);
  EXPECT_EQ(platform::TellFile(file), beyond);
  ASSERT_EQ(platform::SeekFile(file, 0, SEEK_END), 0);
  EXPECT_EQ(platform::TellFile(file), 8);
  std::fclose(file);
}

TEST(PlatformFiles, ALockBelongsToOneOpenAndItsTextStaysReadable) {
  testing_support::TempDir tmp("vostra-files");
  const std::string path = tmp.path() + "/eksport.txt.vostra-lock";
  int holder = platform::OpenOrCreateNoFollow(path.c_str());
  int other = platform::OpenOrCreateNoFollow(path.c_str());
  ASSERT_GE(holder, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(platform::TryLockFile(holder), LockResult::kTaken);
  ASSERT_EQ(platform::WriteAt(holder, kHolderText, kHolderLength, 0), kHolderLength);
  // A second open in the same process is refused as another process would be, and reads who
  // holds the lock.
  EXPECT_EQ(platform::TryLockFile(other), LockResult::kHeld);
  EXPECT_EQ(ReadAll(other), kHolderText);
  EXPECT_TRUE(platform::SameFile(other, path.c_str()));
  platform::UnlockFile(holder);
  ::close(holder);
  EXPECT_EQ(platform::TryLockFile(other), LockResult::kTaken);
  ::close(other);
}

TEST(PlatformFiles, ALockFileRemovedByItsHolderIsMadeAnewOnceTheHolderCloses) {
  testing_support::TempDir tmp("vostra-files");
  const std::string path = tmp.path() + "/vostra.db.vostra-lock";
  int holder = platform::OpenOrCreateNoFollow(path.c_str());
  ASSERT_GE(holder, 0);
  ASSERT_EQ(platform::TryLockFile(holder), LockResult::kTaken);
  // The holder lets go as WriteLock does: the name first, then the lock and the file.
  ASSERT_EQ(platform::RemoveFile(path.c_str()), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::UnlockFile(holder);
    ::close(holder);
  });
  // Linux makes a new file at once. Windows keeps the name until the holder closes it: it
  // either refuses opens meanwhile, and the next writer waits for the close instead of
  // failing, or (Wine) opens the same file, whose lock the next writer gets once the holder
  // lets go. Either way the writer ends up with the lock of the file that the name leads to.
  int next = platform::OpenOrCreateNoFollow(path.c_str());
  release.join();
  ASSERT_GE(next, 0) << std::strerror(errno);
  EXPECT_EQ(platform::TryLockFile(next), LockResult::kTaken);
  EXPECT_TRUE(platform::SameFile(next, path.c_str()));
  ::close(next);
}

// A child process of this program that holds a lock until it is killed.
class Holder {
 public:
  explicit Holder(const std::string& lockPath) {
    char program[4096];
    if (platform::ExecutablePath(program, sizeof program) == 0) return;
#ifdef _WIN32
    SetEnvironmentVariableA(kHolderVariable, lockPath.c_str());
    std::wstring command = L"\"" + U8(program).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    SetEnvironmentVariableA(kHolderVariable, nullptr);
#else
    ::setenv(kHolderVariable, lockPath.c_str(), 1);
    char* argv[] = {program, nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    ::unsetenv(kHolderVariable);
#endif
  }
  ~Holder() { Kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const {
#ifdef _WIN32
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  // Ends it as the system ends a killed program (SIGKILL, TerminateProcess) and waits for it.
  void Kill() {
#ifdef _WIN32
    if (!process_) return;
    TerminateProcess(process_, 137);
    WaitForSingleObject(process_, 30000);
    CloseHandle(process_);
    process_ = nullptr;
#else
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = 0;
#endif
};

TEST(PlatformFiles, TheSystemDropsTheLockOfAKilledHolder) {
  testing_support::TempDir tmp("vostra-files");
  const std::string path = tmp.path() + "/eksport.txt.vostra-lock";
  Holder holder(path);
  ASSERT_TRUE(holder.started());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (platform::StatusOf((path + ".ready").c_str()).kind != FileKind::kFile) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the holder did not take the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int fd = platform::OpenOrCreateNoFollow(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::TryLockFile(fd), LockResult::kHeld);
  EXPECT_EQ(ReadAll(fd), kHolderText);

  holder.Kill();
  // Released with the killed process's handles; allow the system a moment to get there.
  LockResult after = LockResult::kHeld;
  for (int i = 0; i < 250 && after == LockResult::kHeld; ++i) {
    after = platform::TryLockFile(fd);
    if (after == LockResult::kHeld) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(after, LockResult::kTaken);
  ::close(fd);
}

TEST(PlatformFiles, UserAndMachineAreNamed) {
  for (const std::string& name : {platform::UserName(), platform::MachineName()}) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "?");
  }
}

}  // namespace
