// Files, folders and the environment, with every text in UTF-8, and the file-system calls that
// writing a file whole needs and that the two systems make differently: exclusive creation,
// opening without following a link, positional reads and writes, 64-bit positions, a lock that
// the system drops when its holder ends, a file's identity, removal of a file still open,
// folder listings, and who and where the program runs.
//
// The host keeps paths as UTF-8. Linux takes them as they are. Windows' narrow functions would
// read the same bytes in the ANSI code page, so that "C:\Users\Łukasz" names another file or
// none: there every path is turned into UTF-16 and given to the wide functions, and what the
// system answers comes back as UTF-8. The rest of the host opens, creates, lists, removes and
// examines files only through these functions and through std::filesystem paths made by
// Utf8Path.
//
// Descriptors are the C runtime's: read, write, close, fdopen, fsync and fstat take them.
// Failures return null, -1 or false with errno set. Every function is safe to call from any
// thread; a descriptor belongs to one owner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A std::filesystem path from a UTF-8 text, and a path back as UTF-8 (with the system's own
// separators, or with "/" for GenericPathUtf8).
std::filesystem::path Utf8Path(std::string_view utf8);
std::string PathUtf8(const std::filesystem::path& path);
std::string GenericPathUtf8(const std::filesystem::path& path);

// A path as the system writes it for a person: on Windows with "\" between the names (the host
// itself also takes "/" there); as it is on Linux.
std::string SystemPathText(std::string_view utf8);

// std::fopen.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The permission bits of a file (stat's st_mode & 07777, following a link); false with errno
// when it cannot be examined.
bool FileMode(const std::string& path, unsigned* mode);

// An environment variable in UTF-8; false when it is not set.
bool GetEnvironment(const char* name, std::string* value);

// What a name holds, without following a link at its last part. Windows: a reparse point
// (symbolic link, junction) counts as a link.
enum class FileKind { kNone, kFile, kFolder, kLink, kOther };

struct PathStatus {
  FileKind kind = FileKind::kNone;  // kNone: nothing there, or it cannot be examined
  unsigned permissions = 0;         // of a file (07777 bits); 0 where the system keeps none
  bool ownedBySelf = false;         // its owner is the user the program runs as (Linux)
};
PathStatus StatusOf(const char* path);

// True when `path` (its link itself, if it is one) names the file open as `fd`.
bool SameFile(int fd, const char* path);

// The file a name leads to, whatever name it is reached by: its identity (device and inode on
// Linux; volume serial number and file index on Windows), the number of names it has (hard
// links), and its path with every symbolic link resolved (Linux: realpath; Windows: the final
// path of the open file, long names). False with errno when there is no such file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  unsigned links = 0;
  std::string path;  // UTF-8
  bool operator==(const FileIdentity& other) const {
    return device == other.device && index == other.index;
  }
};
bool IdentifyFile(const char* path, FileIdentity* identity);

// Creates a new file from a pattern ending in "XXXXXX" (replaced by letters and digits in
// *pattern) for reading and writing, never through a link and never over an existing name
// (mkostemp). The descriptor is not inherited by child processes; on Windows the file can be
// removed or renamed while open.
int CreateUniqueFile(std::string* pattern);

// Opens `path` for reading and writing, creating it (permissions 0666 less the umask) when
// missing, never through a link at its last part (ELOOP). For lock files: on Windows a file
// that its holder has just removed and not yet closed is waited for (briefly) until it is gone.
int OpenOrCreateNoFollow(const char* path);

// Opens an existing file for reading and writing (a temporary file of the caller's own).
int OpenToUpdate(const char* path);

// Opens an existing regular file for reading, never through a link at its last part and never
// waiting for a writer (a FIFO is refused, not waited on). -1 when it cannot be opened (errno)
// or when the name holds no regular file: *kind then says what it holds (kLink, kFolder,
// kOther); kNone with errno otherwise.
int OpenToRead(const char* path, FileKind* kind);

// The lock that marks one writer of a file: exclusive, held by one open descriptor (a second
// open of the same file in the same process is refused too), dropped when that descriptor is
// closed or its process ends, killed or not. On Windows it covers one byte far beyond the
// data, so that the file's contents stay readable to those who are refused.
enum class LockResult { kTaken, kHeld, kFailed };  // kFailed: errno says why
LockResult TryLockFile(int fd);
void UnlockFile(int fd);

// pread and pwrite with 64-bit offsets; the count done, or -1. Interrupted calls are retried.
std::int64_t ReadAt(int fd, void* data, std::size_t size, std::int64_t offset);
std::int64_t WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset);

// fseeko and ftello with 64-bit positions (Windows' off_t has 32 bits).
int SeekFile(std::FILE* file, std::int64_t offset, int whence);
std::int64_t TellFile(std::FILE* file);

// Removes a file name (not a folder). On Windows also a file that is open (the files opened
// here allow it): the name goes when the last holder closes it.
int RemoveFile(const char* path);
inline int RemoveFile(const std::string& path) { return RemoveFile(path.c_str()); }

// Asks the system to start writing the given bytes of a file, already written to it, to the
// disk, and returns at once: a large file is then on the disk, or nearly, by the time it is
// synced, instead of all of it waiting for that moment (Linux: sync_file_range; Windows has no
// such call and the system writes back on its own: nothing to do).
void StartWriteBack(int fd, std::int64_t offset, std::int64_t size);

// Makes a rename in `folder` survive a crash (Linux: syncs the folder; Windows: the rename
// was written through already, nothing to do).
void SyncFolder(const char* folder);

// The names in a folder (UTF-8), without "." and ".."; false when it cannot be read.
bool ListFolder(const char* folder, std::vector<std::string>* names);

// The width in characters of the terminal that standard error writes to (a console window on
// Windows), or 0 when standard error is not one (a file, a pipe, a log).
int StandardErrorColumns();

// The user the program runs as, and the computer's name, for messages; "?" when unknown.
std::string UserName();
std::string MachineName();

}  // namespace platform
