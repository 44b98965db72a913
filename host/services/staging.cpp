// Staged outputs and the outcome of a command (see staging.h).
#include "services/staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "abi/host_services.h"
#include "platform/files.h"
#include "core/encoding.h"
#include "services/file_layer.h"
#include "services/internal.h"
#include "services/services.h"

namespace host::services {

namespace {

constexpr std::size_t kRecodeBlock = 1 << 20;

std::string ErrorText(int error) { return std::strerror(error); }

bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t at) {
  if (size == 0) return true;
  if (InjectedFault()) return false;
  while (size > 0) {
    std::int64_t n = platform::WriteAt(fd, data, size, at);
    if (n < 0) return false;
    data += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Sync(int fd) {
  if (InjectedFault()) return false;
  return ::fsync(fd) == 0;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Both code pages map one byte to one byte: the conversion can overwrite the file in place.
bool SingleByte(int codePage) {
  return codePage == kCodePageMazovia || codePage == kCodePageWindows1250;
}

void Tell(const std::string& utf8) { ShowErrorUtf8(utf8); }

}  // namespace

// --- Staged outputs -------------------------------------------------------------------------

struct StagedOutput {
  enum class State { kOpen, kClosed, kGone };
  std::string finalPath;
  std::string tempPath;
  State state = State::kOpen;
};


OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() { EndAll(); }

bool OutputFiles::Lock(const std::string& path, const std::string& what) {
  if (locks_.count(path)) return true;
  std::string heldBy, error;
  std::unique_ptr<WriteLock> lock = WriteLock::Take(path, what, WriteLock::Wait::kNo, &heldBy, &error);
  if (!lock) {
    if (!heldBy.empty())
      Tell("Plik " + platform::SystemPathText(path) + " zapisuje teraz inny program: " + heldBy +
           ". Spróbuj ponownie, gdy skończy.");
    else
      Tell("Nie można zapisać pliku " + platform::SystemPathText(path) + ": " + error + ".");
    return false;
  }
  RemoveLeftovers(path);
  locks_.emplace(path, std::move(lock));
  return true;
}

void OutputFiles::Unlock(const std::string& path) {
  if (!inCommand_) locks_.erase(path);
}

std::FILE* OutputFiles::Open(const std::string& finalPath, const std::string& cmode,
                             StagedOutput** staged) {
  *staged = nullptr;
  switch (platform::StatusOf(finalPath.c_str()).kind) {
    case platform::FileKind::kFolder:
      Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) +
           ": pod tą nazwą jest folder.");
      return nullptr;
    case platform::FileKind::kOther:
      Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) +
           ": pod tą nazwą nie ma zwykłego pliku.");
      return nullptr;
    case platform::FileKind::kNone:
    case platform::FileKind::kFile:
    case platform::FileKind::kLink:  // replaced by the rename, never followed
      break;
  }
  const bool held = locks_.count(finalPath) != 0;
  if (!Lock(finalPath, "zapis pliku " + BaseName(finalPath))) return nullptr;
  auto giveUp = [&]() -> std::FILE* {
    if (!held) Unlock(finalPath);
    return nullptr;
  };
  if (inCommand_ && !firstOutputDone_) {
    firstOutputDone_ = true;
    if (onFirstOutput_ && !onFirstOutput_()) return giveUp();
  }
  std::string tempPath = TempPattern(finalPath);
  int fd = platform::CreateUniqueFile(&tempPath);
  if (fd < 0) {
    Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) + ": " +
         ErrorText(errno) + ".");
    return giveUp();
  }
  std::FILE* fp = ::fdopen(fd, cmode.c_str());
  if (!fp) {
    int code = errno;
    ::close(fd);
    platform::RemoveFile(tempPath.c_str());
    Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) + ": " + ErrorText(code) +
         ".");
    return giveUp();
  }
  auto out = std::make_unique<StagedOutput>();
  out->finalPath = finalPath;
  out->tempPath = tempPath;
  *staged = out.get();
  outputs_.push_back(std::move(out));
  return fp;
}

void OutputFiles::Forget(StagedOutput* out) {
  std::erase_if(outputs_, [&](const std::unique_ptr<StagedOutput>& o) { return o.get() == out; });
}

void OutputFiles::Discard(StagedOutput& out) {
  if (out.state != StagedOutput::State::kGone) platform::RemoveFile(out.tempPath.c_str());
  out.state = StagedOutput::State::kGone;
}

void OutputFiles::NotePublished(const std::string& path) {
  if (!inCommand_) return;
  auto& list = outcome_.published;
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

bool OutputFiles::Publish(StagedOutput& out) {
  int fd = platform::OpenToUpdate(out.tempPath.c_str());
  bool ok = fd >= 0 && Sync(fd) && ::fchmod(fd, ModeFor(out.finalPath, 0666)) == 0;
  int code = errno;
  if (fd >= 0) ::close(fd);
  if (ok) {
    ok = PublishTemp(out.tempPath, out.finalPath);
    code = errno;
  }
  if (!ok) {
    Discard(out);
    Tell("Nie można zapisać pliku " + platform::SystemPathText(out.finalPath) + ": " +
         ErrorText(code) +
         ". Plik nie został zapisany; to, co było pod tą nazwą, pozostało bez zmian.");
    return false;
  }
  out.state = StagedOutput::State::kGone;
  NotePublished(out.finalPath);
  return true;
}

bool OutputFiles::Closed(StagedOutput* staged, bool ok) {
  auto it = std::find_if(outputs_.begin(), outputs_.end(),
                         [&](const std::unique_ptr<StagedOutput>& o) { return o.get() == staged; });
  if (it == outputs_.end()) return true;  // not ours (another host's), or ended already
  StagedOutput& out = **it;
  if (out.state == StagedOutput::State::kGone || !ok) {
    Discard(out);
    Unlock(out.finalPath);
    Forget(&out);
    return true;
  }
  out.state = StagedOutput::State::kClosed;
  if (inCommand_) return true;  // finished by its recode, or discarded when the command ends
  const std::string finalPath = out.finalPath;
  bool published = Publish(out);
  Forget(&out);
  Unlock(finalPath);
  return published;
}

bool OutputFiles::Recode(const std::string& source, const std::string& target, int from, int to,
                         int* result) {
  auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const std::unique_ptr<StagedOutput>& o) {
    return o->state == StagedOutput::State::kClosed && o->finalPath == source;
  });
  if (it == outputs_.end()) return false;
  StagedOutput& out = **it;
  auto fail = [&](const std::string& why) {
    Discard(out);
    Forget(&out);
    Tell("Nie można przekodować pliku " + source + ": " + why +
         ". Plik nie został zapisany; to, co było pod tą nazwą, pozostało bez zmian.");
    *result = 1;
    return true;
  };
  if (target != source || !SingleByte(from) || !SingleByte(to))
    return fail("plik w trakcie zapisu można przekodować tylko w miejscu, między stronami "
                "kodowymi Mazovia i Windows-1250");

  int fd = platform::OpenToUpdate(out.tempPath.c_str());
  if (fd < 0) return fail(ErrorText(errno));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (from != to) {
    // One byte stays one byte: each block is converted where it lies and written back over
    // itself, one pass over the file.
    std::string block(kRecodeBlock, '\0');
    std::int64_t at = 0;
    for (;;) {
      std::int64_t got = platform::ReadAt(fd, block.data(), block.size(), at);
      if (got < 0) return fail(ErrorText(errno));
      if (got == 0) break;
      std::size_t bad = 0;
      if (!RecodeEightBitInPlace(block.data(), static_cast<std::size_t>(got), from, to, &bad))
        return fail("znak na pozycji " + std::to_string(static_cast<long long>(at) + bad) +
                    " nie ma odpowiednika w docelowej stronie kodowej");
      if (!WriteAllAt(fd, block.data(), static_cast<std::size_t>(got), at))
        return fail(ErrorText(errno));
      at += got;
    }
  }
  if (!Sync(fd) || ::fchmod(fd, ModeFor(out.finalPath, 0666)) != 0) return fail(ErrorText(errno));
  ::close(fd);
  closer.fd = -1;
  if (!PublishTemp(out.tempPath, out.finalPath)) return fail(ErrorText(errno));
  out.state = StagedOutput::State::kGone;
  NotePublished(out.finalPath);
  Forget(&out);
  *result = 0;
  return true;
}

void OutputFiles::BeginCommand(std::function<bool()> onFirstOutput) {
  EndAll();
  inCommand_ = true;
  onFirstOutput_ = std::move(onFirstOutput);
  firstOutputDone_ = false;
  outcome_ = CommandOutcome{};
}

void OutputFiles::EndAll() {
  // An output still open belongs to a HostFile that its owner may close later: it stays known
  // (so that the close finds it) but its temporary file goes now.
  std::vector<std::unique_ptr<StagedOutput>> stillOpen;
  for (auto& out : outputs_) {
    const bool open = out->state == StagedOutput::State::kOpen;
    Discard(*out);
    if (open) stillOpen.push_back(std::move(out));
  }
  outputs_ = std::move(stillOpen);
  locks_.clear();
}

CommandOutcome OutputFiles::EndCommand() {
  EndAll();
  inCommand_ = false;
  onFirstOutput_ = nullptr;
  CommandOutcome outcome = std::move(outcome_);
  outcome_ = CommandOutcome{};
  return outcome;
}

}  // namespace host::services
