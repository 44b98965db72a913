// Paths, files, holders, the in-place recode and memory blocks of the host functions.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "platform/platform.h"
#include "services/fault_injection.h"
#include "services/file_layer.h"
#include "services/internal.h"
#include "services/printf_format.h"
#include "services/services.h"
#include "services/staging.h"
#include "services/whole_file.h"

namespace fs = std::filesystem;

namespace host::services {
namespace {

// Where the blocks of a file go: the conversion ahead (WrittenAs), then the stream.
struct BlockSink {
  std::FILE* fp = nullptr;
  WrittenAs as;
  std::uint64_t written = 0;  // bytes handed to the stream

  // Converts and writes the block, then empties it; false with errno set when the system
  // refuses it.
  bool Write(TextBuffer& block) {
    if (block.size() == 0) return true;
    if (as.convertedAhead) {
      const std::size_t missing = host::ConvertAheadMazoviaTo1250(block.data(), block.size());
      if (missing < block.size() && as.firstMissing < 0)
        as.firstMissing = static_cast<std::int64_t>(written + missing);
    }
    const std::uint64_t at = written;
    written += block.size();
    errno = 0;
    // The block goes to the system whole (the stream keeps no tail of it), and its write to
    // the disk starts now, while the next block is made, rather than at the final sync.
    const bool ok =
        std::fwrite(block.data(), 1, block.size(), fp) == block.size() && std::fflush(fp) == 0;
    if (!ok && errno == 0) errno = EIO;
    if (ok)
      platform::StartWriteBack(::fileno(fp), static_cast<std::int64_t>(at),
                               static_cast<std::int64_t>(block.size()));
    block.Clear();
    return ok;
  }
};

// Writes the full blocks of one file on a thread of its own, so that the walk and the
// formatting of the next block go on while this one is converted and written. One block is
// written while the next one fills: the memory is two blocks whatever the size of the file.
// The sink belongs to the thread from the first Hand to the next Finish. Used by one thread.
class BlockWriter {
 public:
  explicit BlockWriter(BlockSink& sink) : sink_(sink), thread_([this] { Run(); }) {}
  ~BlockWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes the bytes of `block` to write and gives it back empty. False (with errno, and the
  // block emptied) when an earlier block could not be written.
  bool Hand(TextBuffer& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (error_ != 0) {
      block.Clear();
      errno = error_;
      return false;
    }
    std::swap(work_, block);
    block.Clear();
    busy_ = true;
    ready_.notify_one();
    return true;
  }
  // Waits until every block handed over is written; false (with errno) when one was not.
  bool Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (error_ == 0) return true;
    errno = error_;
    return false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
      lock.unlock();
      const bool ok = error_ == 0 && sink_.Write(work_);  // error_ is only set on this thread
      const int error = ok ? 0 : errno;
      lock.lock();
      if (!ok && error_ == 0) error_ = error != 0 ? error : EIO;
      busy_ = false;
      idle_.notify_one();
    }
  }

  BlockSink& sink_;
  std::mutex mutex_;
  std::condition_variable ready_, idle_;
  TextBuffer work_;
  bool busy_ = false;  // work_ holds a block to write
  bool stop_ = false;
  int error_ = 0;       // errno of the first block that failed
  std::thread thread_;  // last: it starts when everything above is ready
};

}  // namespace
}  // namespace host::services

// An open file of the host.
struct HostFile {
  std::FILE* fp = nullptr;
  bool text = false;  // "t" in the mode: "\n" is written as CR LF
  bool writing = false;
  bool failed = false;  // a write has failed: later writes are refused, close reports it
  int error = 0;        // errno of the first failure
  std::string path;     // UTF-8, for messages
  host::services::StagedOutput* staged = nullptr;  // a "w" output (staging.h); null otherwise
  // The formats of HostFilePrintf taken apart (line ends expanded in text mode), and the bytes
  // that wait for the next large write: the file is written in blocks, not once per call.
  std::unique_ptr<host::services::FormatCache> formats;
  host::services::TextBuffer pending;
  // Where the blocks go. A staged output that is only written is converted to Windows-1250 on
  // its way to the disk, and its recode then has nothing left to write (staging.h, WrittenAs).
  host::services::BlockSink sink;
  // Writes the blocks after the first one while the next fills; none for a file of one block,
  // or where no thread could be started. Stopped before the sink goes.
  std::unique_ptr<host::services::BlockWriter> writer;
  bool noWriter = false;
};

namespace host::services {

namespace {

constexpr unsigned kNewFileMode = 0666;  // before the umask, as fopen creates files
constexpr std::size_t kRecodeBlock = 64 * 1024;

// Tells the user about a file the host could not finish; the plug-in does not look at these
// results, so without this a truncated or unconverted export would pass unnoticed.
void ReportFileError(const std::string& utf8Text) { ShowErrorUtf8(utf8Text); }

}  // namespace

// --- File layer ---------------------------------------------------------------------------

bool Services::ConsumeWrite() {
  if (faultCountdown_ <= 0) return false;
  if (faultFired_) {
    if (faultPersistent_) return true;
    return false;
  }
  if (--faultCountdown_ > 0) return false;
  faultFired_ = true;
  if (faultPersistent_) faultCountdown_ = 1;  // stays armed: the device stays full
  return true;
}

void Services::SetWriteFault(int countdown, bool persistent) {
  faultCountdown_ = countdown > 0 ? countdown : 0;
  faultPersistent_ = persistent;
  faultFired_ = false;
}

void Services::ClearWriteFault() { SetWriteFault(0, true); }

void FailWriteAfter(int n, bool persistent) {
  if (Services* s = CurrentServices()) s->SetWriteFault(n, persistent);
}
void ClearWriteFault() {
  if (Services* s = CurrentServices()) s->ClearWriteFault();
}
bool WriteFaultFired() {
  Services* s = CurrentServices();
  return s && s->WriteFaultFired();
}

bool InjectedFault() {
  Services* s = CurrentServices();
  if (s && s->ConsumeWrite()) {
    errno = ENOSPC;
    return true;
  }
  return false;
}

bool CheckedWrite(std::FILE* file, const void* data, std::size_t size) {
  if (size == 0) return true;  // nothing to write is no write
  if (InjectedFault()) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, file) != size) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

bool CheckedFlush(std::FILE* file) {
  if (InjectedFault()) return false;
  errno = 0;
  if (std::fflush(file) != 0) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

// --- Paths --------------------------------------------------------------------------------

std::string ExportFolder(const Host& host) {
  std::error_code ec;
  fs::path dir = host.options.exportDir.empty() ? fs::current_path(ec)
                                                : platform::Utf8Path(host.options.exportDir);
  // (A path from a root counts as absolute also without a drive letter on Windows; the folder
  // is given with "/" on every system, which Windows takes as well.)
  if (!platform::IsAbsolutePath(platform::GenericPathUtf8(dir).c_str()))
    dir = fs::absolute(dir, ec);
  std::string text = platform::GenericPathUtf8(dir.lexically_normal());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

namespace {
std::string SlashesOf(std::string utf8) {
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return utf8;
}

std::string AgainstExportFolder(const Host& host, const std::string& utf8) {
  if (platform::IsAbsolutePath(utf8.c_str())) return utf8;
  std::string folder = ExportFolder(host);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder + utf8;
}
}  // namespace

bool ModulePathToFs(const Host& host, const char* mazoviaPath, std::string* fsPath) {
  if (!mazoviaPath || !*mazoviaPath) return false;
  *fsPath = AgainstExportFolder(host, SlashesOf(MazoviaToUtf8(mazoviaPath)));
  return true;
}

namespace {

bool IsNameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// ~, ~/..., $VAR and ${VAR}; false for an unset variable or an unclosed "${".
bool ExpandVariables(const std::string& in, std::string* out) {
  out->clear();
  std::size_t i = 0;
  if (!in.empty() && in[0] == '~' && (in.size() == 1 || in[1] == '/')) {
    std::string home;
    if (!platform::GetEnvironment("HOME", &home) || home.empty()) return false;
    out->append(home);
    i = 1;
  }
  while (i < in.size()) {
    char c = in[i];
    if (c != '$') {
      out->push_back(c);
      ++i;
      continue;
    }
    std::string name;
    if (i + 1 < in.size() && in[i + 1] == '{') {
      std::size_t close = in.find('}', i + 2);
      if (close == std::string::npos) return false;
      name = in.substr(i + 2, close - i - 2);
      if (name.empty() || !IsNameStart(name[0])) return false;
      for (char n : name)
        if (!IsNameChar(n)) return false;
      i = close + 1;
    } else if (i + 1 < in.size() && IsNameStart(in[i + 1])) {
      std::size_t end = i + 1;
      while (end < in.size() && IsNameChar(in[end])) ++end;
      name = in.substr(i + 1, end - i - 1);
      i = end;
    } else {
      out->push_back(c);  // a lone "$" is an ordinary character
      ++i;
      continue;
    }
    std::string value;
    if (!platform::GetEnvironment(name.c_str(), &value)) return false;
    out->append(value);
  }
  return true;
}

}  // namespace

}  // namespace host::services

using host::services::CheckedFlush;
using host::services::CheckedWrite;
using host::services::ModulePathToFs;

extern "C" char* HostDefaultPath(char* out, const char* name) {
  // `out` holds 256 bytes. A path that would not fit is never cut: the bare name is given
  // instead, which every path function of the host takes against the export folder anyway.
  constexpr std::size_t kOut = 256;
  if (!out) return out;
  std::string bare = name ? name : "";
  if (bare.size() >= kOut) bare.clear();
  std::string result = bare;
  host::Host* host = host::Current();
  std::string folder;
  if (host && !bare.empty() && host::Utf8ToMazovia(host::services::ExportFolder(*host), folder)) {
    std::string full = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + bare;
    if (full.size() < kOut) result = full;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return out;
}

extern "C" int HostExpandPath(char* path, int size) {
  host::Host* host = host::Current();
  if (!host || !path || size <= 0) return 1;
  std::size_t length = ::strnlen(path, static_cast<std::size_t>(size));
  if (length == static_cast<std::size_t>(size)) return 1;  // not terminated within the buffer
  std::string utf8 = host::services::SlashesOf(host::MazoviaToUtf8(std::string_view(path, length)));
  std::string expanded;
  if (utf8.empty() || !host::services::ExpandVariables(utf8, &expanded)) return 1;
  const bool relative = !platform::IsAbsolutePath(expanded.c_str());
  const std::size_t nameLength = expanded.size();
  expanded = host::services::AgainstExportFolder(*host, expanded);
  std::string mazovia;
  if (!host::Utf8ToMazovia(expanded, mazovia)) return 1;
  if (mazovia.size() + 1 > static_cast<std::size_t>(size)) {
    // A relative name that the export folder made too long: the folder is what is too long.
    if (relative)
      host::services::ShowErrorUtf8(
          "Folder eksportu " +
          platform::SystemPathText(expanded.substr(0, expanded.size() - nameLength - 1)) +
          " jest za długi: z nazwą pliku ścieżka ma " + std::to_string(mazovia.size()) +
          " znaków, a może mieć najwyżej " + std::to_string(size - 1) +
          ". Wybierz krótszy folder eksportu (--export-dir) albo podaj w ustawieniu File pełną "
          "ścieżkę pliku.");
    return 1;
  }
  std::memcpy(path, mazovia.c_str(), mazovia.size() + 1);
  return 0;
}

extern "C" int HostPreparePath(const char* path) {
  host::Host* host = host::Current();
  std::string fsPath;
  if (!host || !ModulePathToFs(*host, path, &fsPath)) return 1;
  fs::path folder = platform::Utf8Path(fsPath).parent_path();
  if (folder.empty()) return 0;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return 1;
  return fs::is_directory(folder, ec) ? 0 : 1;
}

extern "C" HostFile* HostFileOpen(const char* path, const char* mode, int, int, int, int, int, int,
                                  int) {
  host::Host* host = host::Current();
  std::string fsPath;
  if (!host || !mode || !ModulePathToFs(*host, path, &fsPath)) return nullptr;
  // r, w or a, then any of "+", "b", "t"; "t" is the host's text mode.
  if (std::strlen(mode) > 4 || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
  std::string cmode(1, mode[0]);
  bool text = false;
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == 't') {
      text = true;
    } else if (*m == '+' || *m == 'b') {
      cmode.push_back(*m);
    } else {
      return nullptr;
    }
  }
  // The C library never translates line ends (Windows' would in a mode without "b"): the
  // host's text mode is its own.
  if (cmode.find('b') == std::string::npos) cmode.push_back('b');
  // Output ("w") is staged: written beside the final name and published when finished.
  host::services::StagedOutput* staged = nullptr;
  std::FILE* fp = nullptr;
  if (mode[0] == 'w' && host->services)
    fp = host->services->outputs().Open(fsPath, cmode, &staged);
  else
    fp = platform::OpenFile(fsPath, cmode.c_str());
  if (!fp) return nullptr;
  auto* file = new HostFile;
  file->fp = fp;
  file->staged = staged;
  file->text = text;
  file->writing = mode[0] != 'r' || cmode.find('+') != std::string::npos;
  file->path = fsPath;
  file->formats = std::make_unique<host::services::FormatCache>(text);
  // Only a command recodes its outputs; outside one a close publishes what was written. (Nothing
  // reads back what a "w+" output wrote; it is left as written all the same.)
  file->sink.fp = fp;
  file->sink.as.convertedAhead =
      staged && host->services->outputs().InCommand() && cmode.find('+') == std::string::npos;
  return file;
}

namespace host::services {
namespace {

// Bytes that wait in a file's buffer before they are written in one go.
constexpr std::size_t kWriteBlock = 1 << 20;

// Writes every byte that waits, also after a block has failed (as closing a C library stream
// writes its buffer); false with errno of the first failure.
bool WritePending(HostFile& file) {
  if (file.writer && !file.writer->Finish()) {
    const int error = errno;
    file.sink.Write(file.pending);
    errno = error;
    return false;
  }
  return file.sink.Write(file.pending);
}

// Hands a full block to the file's writer thread, started with the first one, or writes it
// here when no thread can be had.
bool WriteBlock(HostFile& file) {
  if (!file.writer && !file.noWriter) {
    try {
      file.writer = std::make_unique<BlockWriter>(file.sink);
    } catch (const std::system_error&) {
      file.noWriter = true;
    }
  }
  return file.writer ? file.writer->Hand(file.pending) : file.sink.Write(file.pending);
}

// One formatted write of the file, appended to its pending bytes: counted by the fault layer as
// one write (as each call was when it went to the C library's buffer), and written out once a
// block has gathered. Returns the count of HostFilePrintf, -1 when the format cannot be
// formatted or (with writeFailed set and errno) when a write failed.
int FormattedWrite(HostFile& file, const char* format, va_list args, bool* writeFailed) {
  const std::size_t before = file.pending.size();
  const int count = file.formats->Append(file.pending, format, args);
  if (count <= 0) return count;  // nothing to write is no write
  *writeFailed = InjectedFault();
  if (*writeFailed) {
    file.pending.Truncate(before);
    return -1;
  }
  *writeFailed = file.pending.size() >= kWriteBlock && !WriteBlock(file);
  return *writeFailed ? -1 : count;
}

}  // namespace
}  // namespace host::services

int host::services::FilePrintV(HostFile* file, const char* format, va_list args) {
  if (!file || !file->fp || !format || file->failed) return -1;
  bool writeFailed = false;
  const int count = FormattedWrite(*file, format, args, &writeFailed);
  if (writeFailed) {
    file->failed = true;
    file->error = errno;
  }
  return count;
}

extern "C" int HostFilePrintf(HostFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = host::services::FilePrintV(file, format, args);
  va_end(args);
  return count;
}

extern "C" int HostFileClose(HostFile* file) {
  if (!file) return -1;
  bool ok = !file->failed;
  int error = file->error;
  // What waits is written also after a failure, as closing a C library stream writes its
  // buffer; the close still reports the failure.
  if (file->writing && !host::services::WritePending(*file) && ok) {
    ok = false;
    error = errno;
  }
  if (file->writing && ok) {
    if (!CheckedFlush(file->fp)) {
      ok = false;
      error = errno;
    } else {
      // Only regular files can be synced; a device such as a terminal says EINVAL. A staged
      // output is synced once, when it is published.
      struct stat st {};
      if (!file->staged && ::fstat(::fileno(file->fp), &st) == 0 && S_ISREG(st.st_mode) &&
          ::fsync(::fileno(file->fp)) != 0) {
        ok = false;
        error = errno;
      }
    }
  }
  if (std::fclose(file->fp) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (file->staged) {
    host::services::Services* services = host::services::CurrentServices();
    bool published = !services || services->outputs().Closed(file->staged, ok, file->sink.as);
    if (!published) {
      delete file;
      return -1;  // the publication failed and said why
    }
  }
  if (!ok && file->writing) {
    host::services::ReportFileError(
        "Błąd zapisu pliku " + file->path + ": " +
        host::Status::FromErrno(error ? error : EIO).message() +
        (file->staged ? ". Plik nie został zapisany; to, co było pod tą nazwą, pozostało bez zmian."
                      : ". Plik jest niekompletny."));
  }
  delete file;
  return ok ? 0 : -1;
}

// The holder's storage: the held file and a mark that tells an initialised holder.
namespace {
constexpr std::uint64_t kHolderMark = 0x486f6c6465724f6bull;
struct HolderState {
  HostFile* file;
  std::uint64_t mark;
};
static_assert(sizeof(HolderState) <= sizeof(HostFileHolder::storage));

HolderState ReadHolder(const HostFileHolder* holder) {
  HolderState state{};
  std::memcpy(&state, holder->storage, sizeof state);
  return state;
}
void WriteHolder(HostFileHolder* holder, HolderState state) {
  std::memcpy(holder->storage, &state, sizeof state);
}
}  // namespace

extern "C" void HostFileHolderInit(HostFileHolder* holder, HostFile* file) {
  if (!holder) return;
  std::memset(holder->storage, 0, sizeof holder->storage);
  WriteHolder(holder, {file, kHolderMark});
}

extern "C" HostFile* HostFileHolderRelease(HostFileHolder* holder) {
  if (!holder) return nullptr;
  HolderState state = ReadHolder(holder);
  if (state.mark != kHolderMark) return nullptr;
  WriteHolder(holder, {nullptr, kHolderMark});
  return state.file;
}

extern "C" void HostFileHolderDestroy(HostFileHolder* holder) {
  if (!holder) return;
  HolderState state = ReadHolder(holder);
  if (state.mark == kHolderMark && state.file) HostFileClose(state.file);
  std::memset(holder->storage, 0, sizeof holder->storage);
}

namespace host::services {
namespace {

// Bytes at the end of a UTF-8 block that begin a sequence the block does not finish.
std::size_t IncompleteUtf8Tail(std::string_view block) {
  std::size_t n = block.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(block[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

bool KnownCodePage(int cp) {
  return cp == kCodePageMazovia || cp == kCodePageWindows1250 || cp == kCodePageUtf8;
}

bool EightBitPair(int from, int to) {
  return (from == kCodePageMazovia && to == kCodePageWindows1250) ||
         (from == kCodePageWindows1250 && to == kCodePageMazovia);
}

Status NoCounterpart(std::uint64_t position) {
  return Status::Invalid("znak na pozycji " + std::to_string(position) +
                         " nie ma odpowiednika w docelowej stronie kodowej");
}

// The recode between the two 8-bit code pages, which map one byte to one byte: one streaming
// pass in large blocks, each converted where it lies and written as it is.
Status RecodeEightBitStream(std::FILE* in, WholeFile& out, int from, int to) {
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, kBlock, in);
    if (got == 0) return std::ferror(in) ? Status::FromErrno(errno ? errno : EIO) : Status();
    std::size_t bad = 0;
    if (!host::RecodeEightBitInPlace(block.get(), got, from, to, &bad))
      return NoCounterpart(offset + bad);
    if (Status s = out.Write(std::string_view(block.get(), got)); !s.ok()) return s;
    offset += got;
  }
}

// Any other pair of code pages, a block at a time; a UTF-8 sequence that a block cuts waits for
// the next one.
Status RecodeStream(std::FILE* in, WholeFile& out, int from, int to) {
  if (EightBitPair(from, to)) return RecodeEightBitStream(in, out, from, to);
  std::string block(kRecodeBlock, '\0');
  std::string carry, converted;
  std::uint64_t offset = 0;  // of the first byte of `carry` + block in the source
  for (;;) {
    std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0 && std::ferror(in)) return Status::FromErrno(errno ? errno : EIO);
    bool last = got == 0;
    std::string chunk = carry;
    chunk.append(block.data(), got);
    carry.clear();
    if (!last && from == kCodePageUtf8) {
      std::size_t tail = IncompleteUtf8Tail(chunk);
      carry = chunk.substr(chunk.size() - tail);
      chunk.resize(chunk.size() - tail);
    }
    std::size_t bad = 0;
    if (!host::ConvertCodePage(chunk, from, to, converted, &bad))
      return NoCounterpart(offset + bad);
    if (Status s = out.Write(converted); !s.ok()) return s;
    offset += chunk.size();
    if (last) return Status();
  }
}

// A file on disk (not an output of the command) recoded into a new file written whole.
Status RecodeFile(const std::string& sourcePath, const std::string& targetPath, int from, int to) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::OpenFile(sourcePath, "rb"),
                                                     &std::fclose);
  if (!in) return Status::FromErrno(errno);
  Result<WholeFile> out = WholeFile::Create(targetPath);
  if (!out.ok()) return out.failure();
  if (Status s = RecodeStream(in.get(), *out, from, to); !s.ok()) return s;
  in.reset();
  return out->Commit(kNewFileMode);
}

}  // namespace
}  // namespace host::services

extern "C" int HostRecodeFile(const char* source, const char* target, int fromCodePage,
                              int toCodePage) {
  // Line ends are bytes like any other: CR LF stays CR LF, LF stays LF. Only the characters
  // change code page.
  host::Host* host = host::Current();
  std::string sourcePath, targetPath;
  if (!host || !ModulePathToFs(*host, source, &sourcePath) ||
      !ModulePathToFs(*host, target, &targetPath))
    return 1;
  if (!host::services::KnownCodePage(fromCodePage) || !host::services::KnownCodePage(toCodePage))
    return 1;
  // An output of the command, not yet published: converted where it is and published.
  int staged = 1;
  if (host->services &&
      host->services->outputs().Recode(sourcePath, targetPath, fromCodePage, toCodePage, &staged))
    return staged;
  // One writer of the target at a time, as of every file written whole; the leftovers of a
  // killed one go. A refusal is told.
  host::services::OutputFiles* outputs = host->services ? &host->services->outputs() : nullptr;
  if (outputs && !outputs->Lock(targetPath, "przekodowanie pliku")) return 1;
  host::Status done = host::services::RecodeFile(sourcePath, targetPath, fromCodePage, toCodePage);
  if (outputs) outputs->Unlock(targetPath);
  if (done.ok()) return 0;
  host::services::ReportFileError("Nie można przekodować pliku " + targetPath + ": " +
                                  done.message() + ". Plik pozostał bez zmian.");
  return 1;
}

extern "C" void* HostAlloc(std::uint32_t size) { return std::malloc(size ? size : 1); }

extern "C" void HostFree(void* block) { std::free(block); }
