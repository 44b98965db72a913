// Windows implementation of platform/files.h: UTF-8 from the host, UTF-16 to the system's wide
// functions, and UTF-8 back; the wide calls of Win32 under C runtime descriptors
// (_open_osfhandle), so that the host reads, writes and closes them as on Linux.
//
// Every file opened here is shared for reading, writing and deletion, as a file on Linux is:
// a holder may remove a name that another process still has open (the name then goes with the
// last handle), and a temporary file that is still open may be removed by its owner.
#include "platform/files.h"
#include "platform/utf16_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The byte that the write lock covers: far beyond any lock file's text, so that LockFileEx,
// which keeps others from reading what it covers, leaves the holder's description readable.
constexpr DWORD kLockOffset = 0x40000000;
// A lock file that its holder removed stays "delete pending" until the holder closes it,
// which follows at once: an open of it in that moment is retried for this long.
constexpr DWORD kDeletePendingWaitMs = 2000;
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

using utf16::Utf8;
using utf16::Wide;

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// errno for the last Win32 error.
void SetErrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    default:
      errno = EIO;
      break;
  }
}

// The NT status behind the last error: tells a file being removed from one that may not be
// opened (both are ERROR_ACCESS_DENIED).
LONG LastNtStatus() {
  using Fn = LONG(WINAPI*)();
  static const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  return fn ? fn() : 0;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A C runtime descriptor that owns the handle; -1 (the handle closed) when none is left.
int Descriptor(HANDLE handle, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

FileKind KindOfHandle(HANDLE handle, DWORD* attributes = nullptr) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return FileKind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return FileKind::kOther;
  if (attributes) *attributes = info.dwFileAttributes;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::kLink;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kFolder;
  return FileKind::kFile;
}

// Opens the name itself (a link, not its target; a folder too) to examine it.
HANDLE OpenToExamine(const wchar_t* path) {
  return CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// 64 random bits for temporary names; CREATE_NEW, not these, keeps names apart.
std::uint64_t RandomBits() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t x = static_cast<std::uint64_t>(now.QuadPart) ^
                    (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // splitmix64's finaliser
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::filesystem::path Utf8Path(std::string_view utf8) { return std::filesystem::path(Wide(utf8)); }

std::string PathUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

std::string GenericPathUtf8(const std::filesystem::path& path) {
  return Narrow(path.generic_wstring());
}

std::string SystemPathText(std::string_view utf8) {
  std::string text(utf8);
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(std::string_view(path)).c_str(), Wide(std::string_view(mode)).c_str());
}

bool FileMode(const std::string& path, unsigned* mode) {
  struct _stat64 st {};
  if (_wstat64(Wide(std::string_view(path)).c_str(), &st) != 0) return false;
  *mode = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

bool GetEnvironment(const char* name, std::string* value) {
  const wchar_t* text = _wgetenv(Wide(name).c_str());
  if (!text) return false;
  *value = Narrow(text);
  return true;
}

PathStatus StatusOf(const char* path) {
  PathStatus status;
  const std::wstring wide = Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return status;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.kind = FileKind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::kFolder;
  } else {
    // A device name ("NUL", "COM1") is no file either.
    HANDLE handle = OpenToExamine(wide.c_str());
    status.kind = handle == INVALID_HANDLE_VALUE ? FileKind::kFile : KindOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return status;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  // Followed through a link (no FILE_FLAG_OPEN_REPARSE_POINT): the file the name leads to.
  HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::wstring resolved(32768, L'\0');
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  DWORD n = known ? GetFinalPathNameByHandleW(handle, resolved.data(),
                                              static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                  : 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known || n == 0 || n >= resolved.size()) {
    SetErrno(error);
    return false;
  }
  resolved.resize(n);
  // "\\?\C:\x" -> "C:\x", "\\?\UNC\server\x" -> "\\server\x".
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0)
    resolved = L"\\\\" + resolved.substr(8);
  else if (resolved.rfind(L"\\\\?\\", 0) == 0)
    resolved = resolved.substr(4);
  identity->device = info.dwVolumeSerialNumber;
  identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->links = info.nNumberOfLinks;
  identity->path = utf16::Utf8(resolved.c_str());
  return true;
}

bool SameFile(int fd, const char* path) {
  BY_HANDLE_FILE_INFORMATION mine{}, named{};
  if (!GetFileInformationByHandle(HandleOf(fd), &mine)) return false;
  HANDLE handle = OpenToExamine(Wide(path).c_str());
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool found = GetFileInformationByHandle(handle, &named) != 0;
  CloseHandle(handle);
  return found && mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == named.nFileIndexHigh && mine.nFileIndexLow == named.nFileIndexLow;
}

int CreateUniqueFile(std::string* pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t length = pattern->size();
  if (length < 6 || pattern->compare(length - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = RandomBits();
    for (std::size_t i = length - 6; i < length; ++i, bits /= 62)
      (*pattern)[i] = kLetters[bits % 62];
    // CREATE_NEW fails on any existing name, a link's included: nothing is followed.
    HANDLE handle = CreateFileW(Wide(pattern->c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return Descriptor(handle, _O_RDWR);
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetErrno(error);
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

int OpenOrCreateNoFollow(const char* path) {
  const std::wstring wide = Wide(path);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (KindOfHandle(handle) != FileKind::kFile) {
        CloseHandle(handle);
        errno = ELOOP;
        return -1;
      }
      return Descriptor(handle, _O_RDWR);
    }
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && LastNtStatus() == kStatusDeletePending &&
        GetTickCount64() - start < kDeletePendingWaitMs) {
      Sleep(1);
      continue;
    }
    SetErrno(error);
    return -1;
  }
}

int OpenToUpdate(const char* path) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno(GetLastError());
    return -1;
  }
  return Descriptor(handle, _O_RDWR);
}

int OpenToRead(const char* path, FileKind* kind) {
  *kind = FileKind::kNone;
  // The name itself, whatever it holds; what is no regular file is refused after a look.
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrno(GetLastError());
    return -1;
  }
  *kind = KindOfHandle(handle);
  if (*kind != FileKind::kFile) {
    CloseHandle(handle);
    errno = *kind == FileKind::kLink ? ELOOP : EINVAL;
    return -1;
  }
  return Descriptor(handle, _O_RDONLY);
}

LockResult TryLockFile(int fd) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  if (LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return LockResult::kTaken;
  DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockResult::kHeld;
  SetErrno(error);
  return LockResult::kFailed;
}

void UnlockFile(int fd) {
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  UnlockFileEx(HandleOf(fd), 0, 1, 0, &at);
}

std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!ReadFile(HandleOf(fd), data, want, &got, &at)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    SetErrno(error);
    return -1;
  }
  return got;
}

std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD done = 0;
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!WriteFile(HandleOf(fd), data, want, &done, &at)) {
    SetErrno(GetLastError());
    return -1;
  }
  return done;
}

int SeekFile(std::FILE* file, std::int64_t offset, int whence) {
  return _fseeki64(file, offset, whence);
}

std::int64_t TellFile(std::FILE* file) { return _ftelli64(file); }

int RemoveFile(const char* path) {
  if (DeleteFileW(Wide(path).c_str())) return 0;
  SetErrno(GetLastError());
  return -1;
}

void StartWriteBack(int, std::int64_t, std::int64_t) {}

void SyncFolder(const char*) {
  // MoveFileExW with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
}

bool ListFolder(const char* folder, std::vector<std::string>* names) {
  std::wstring pattern = Wide(folder);
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // no entries at all
    SetErrno(error);
    return false;
  }
  do {
    const wchar_t* name = found.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    names->push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

int StandardErrorColumns() {
  // Only a console window: a pipe or a file (also a terminal emulator's pipe) has no screen
  // buffer.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size) || !name[0]) return "?";
  return Utf8(name);
}

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameW(name, &size) || !name[0]) return "?";
  return Utf8(name);
}

}  // namespace platform
