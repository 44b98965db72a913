// Staged outputs and the outcome of a command (see staging.h).
#include "services/staging.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "abi/host_services.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "services/internal.h"
#include "services/services.h"
#include "services/whole_file.h"

namespace host::services {

namespace {

constexpr std::size_t kRecodeBlock = 1 << 20;

std::string ErrorText(int error) { return Status::FromErrno(error).message(); }

std::string NoCounterpart(std::int64_t position) {
  return "znak na pozycji " + std::to_string(static_cast<long long>(position)) +
         " nie ma odpowiednika w docelowej stronie kodowej";
}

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

// Passes a file through `convert` where it lies: one byte stays one byte, so each block is
// converted and written back over itself, one pass over the file. `convert` returns the offset
// in the block of a byte it cannot convert, or the block's size. The reason of a failure (the
// user's words), or an empty text.
template <typename Convert>
std::string ConvertInPlace(const std::string& path, Convert convert) {
  int fd = platform::OpenToUpdate(path.c_str());
  if (fd < 0) return ErrorText(errno);
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  std::string block(kRecodeBlock, '\0');
  std::int64_t at = 0;
  for (;;) {
    std::int64_t got = platform::ReadAt(fd, block.data(), block.size(), at);
    if (got < 0) return ErrorText(errno);
    if (got == 0) return {};
    const std::size_t bad = convert(block.data(), static_cast<std::size_t>(got));
    if (bad < static_cast<std::size_t>(got))
      return NoCounterpart(at + static_cast<std::int64_t>(bad));
    if (!WriteAllAt(fd, block.data(), static_cast<std::size_t>(got), at)) return ErrorText(errno);
    at += got;
  }
}

std::string RecodeInPlace(const std::string& path, int from, int to) {
  return ConvertInPlace(path, [&](char* bytes, std::size_t n) {
    std::size_t bad = n;
    RecodeEightBitInPlace(bytes, n, from, to, &bad);
    return bad;
  });
}

// The Mazovia bytes of an output converted ahead, back where they lie.
std::string UndoAhead(const std::string& path) {
  return ConvertInPlace(path, [](char* bytes, std::size_t n) {
    UndoConvertAhead(bytes, n);
    return n;
  });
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
  explicit StagedOutput(WholeFile f) : file(std::move(f)) {}
  WholeFile file;  // its stream belongs to the HostFile that writes it
  State state = State::kOpen;
  WrittenAs as;  // known once closed
  const std::string& finalPath() const { return file.target(); }
};

OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() { EndAll(); }

bool OutputFiles::Lock(const std::string& path, const std::string& what) {
  if (locks_.count(path)) return true;
  Result<std::unique_ptr<WriteLock>> lock = WriteLock::Take(path, what, WriteLock::Wait::kNo);
  if (!lock.ok()) {
    if (lock.failure().code() == StatusCode::kBusy)
      Tell("Plik " + platform::SystemPathText(path) + " zapisuje teraz inny program: " +
           lock.failure().message() + ". Spróbuj ponownie, gdy skończy.");
    else
      Tell("Nie można zapisać pliku " + platform::SystemPathText(path) + ": " +
           lock.failure().message() + ".");
    return false;
  }
  RemoveLeftovers(path);
  locks_.emplace(path, std::move(*lock));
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
  Result<WholeFile> file = WholeFile::Create(finalPath, cmode.c_str());
  if (!file.ok()) {
    Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) + ": " +
         file.failure().message() + ".");
    return giveUp();
  }
  std::FILE* fp = file->Release();
  auto out = std::make_unique<StagedOutput>(std::move(*file));
  *staged = out.get();
  outputs_.push_back(std::move(out));
  return fp;
}

void OutputFiles::Forget(StagedOutput* out) {
  std::erase_if(outputs_, [&](const std::unique_ptr<StagedOutput>& o) { return o.get() == out; });
}

void OutputFiles::Discard(StagedOutput& out) {
  out.file.Discard();
  out.state = StagedOutput::State::kGone;
}

void OutputFiles::NotePublished(const std::string& path) {
  if (!inCommand_) return;
  auto& list = outcome_.published;
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

bool OutputFiles::Publish(StagedOutput& out) {
  Status published = out.file.Commit();
  out.state = StagedOutput::State::kGone;
  if (!published.ok()) {
    Tell("Nie można zapisać pliku " + platform::SystemPathText(out.finalPath()) + ": " +
         published.message() +
         ". Plik nie został zapisany; to, co było pod tą nazwą, pozostało bez zmian.");
    return false;
  }
  NotePublished(out.finalPath());
  return true;
}

bool OutputFiles::Closed(StagedOutput* staged, bool ok, WrittenAs as) {
  auto it = std::find_if(outputs_.begin(), outputs_.end(),
                         [&](const std::unique_ptr<StagedOutput>& o) { return o.get() == staged; });
  if (it == outputs_.end()) return true;  // not ours (another host's), or ended already
  StagedOutput& out = **it;
  if (out.state == StagedOutput::State::kGone || !ok) {
    Discard(out);
    Unlock(out.finalPath());
    Forget(&out);
    return true;
  }
  out.state = StagedOutput::State::kClosed;
  out.as = as;
  if (inCommand_) return true;  // finished by its recode, or discarded when the command ends
  const std::string finalPath = out.finalPath();
  bool published = false;
  // (Defensive: outputs are converted ahead only in a command, whose outputs never get here.)
  if (std::string why = out.as.convertedAhead ? UndoAhead(out.file.tempPath()) : std::string();
      !why.empty()) {
    Discard(out);
    Tell("Nie można zapisać pliku " + platform::SystemPathText(finalPath) + ": " + why +
         ". Plik nie został zapisany; to, co było pod tą nazwą, pozostało bez zmian.");
  } else {
    published = Publish(out);
  }
  Forget(&out);
  Unlock(finalPath);
  return published;
}

bool OutputFiles::Recode(const std::string& source, const std::string& target, int from, int to,
                         int* result) {
  auto it =
      std::find_if(outputs_.begin(), outputs_.end(), [&](const std::unique_ptr<StagedOutput>& o) {
        return o->state == StagedOutput::State::kClosed && o->finalPath() == source;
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
  if (beforePublish_ && !beforePublish_()) {
    Discard(out);
    Forget(&out);
    *result = 1;
    return true;
  }
  if (target != source || !SingleByte(from) || !SingleByte(to))
    return fail(
        "plik w trakcie zapisu można przekodować tylko w miejscu, między stronami "
        "kodowymi Mazovia i Windows-1250");

  if (out.as.convertedAhead && from == kCodePageMazovia && to == kCodePageWindows1250) {
    // Converted as it was written: only a byte that Windows-1250 cannot hold still refuses it.
    if (out.as.firstMissing >= 0) return fail(NoCounterpart(out.as.firstMissing));
  } else {
    if (out.as.convertedAhead) {
      if (std::string why = UndoAhead(out.file.tempPath()); !why.empty()) return fail(why);
    }
    if (from != to) {
      if (std::string why = RecodeInPlace(out.file.tempPath(), from, to); !why.empty())
        return fail(why);
    }
  }
  if (Status s = out.file.Commit(); !s.ok()) return fail(s.message());
  out.state = StagedOutput::State::kGone;
  NotePublished(out.finalPath());
  Forget(&out);
  *result = 0;
  return true;
}

void OutputFiles::BeginCommand(std::function<bool()> onFirstOutput,
                               std::function<bool()> beforePublish) {
  EndAll();
  inCommand_ = true;
  onFirstOutput_ = std::move(onFirstOutput);
  beforePublish_ = std::move(beforePublish);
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
  beforePublish_ = nullptr;
  CommandOutcome outcome = std::move(outcome_);
  outcome_ = CommandOutcome{};
  return outcome;
}

}  // namespace host::services
