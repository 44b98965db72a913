// Outputs that appear whole or not at all, and what a command finished.
//
// Output that a command opens with HostFileOpen in a "w" mode is staged: its bytes go to a
// temporary file "<name>.vostra-XXXXXX" in the target's own folder, and the final name keeps
// what it held (the previous export) until the output is finished. An output is finished by
// HostRecodeFile converting it into its final code page: the temporary file is converted in
// place (the two 8-bit code pages map byte for byte, so nothing moves), synced once and renamed
// over the final name, which replaces a link at that name instead of following it. A closed
// output that the command never recodes is still in the host's code page, which a finished
// file never is; it is discarded when the command ends, like an output whose write failed or
// that is still open then. Outside a command (host functions called directly, as the block
// writers' tests do) there is no later moment to wait for: a clean close publishes the file as
// it was written.
//
// Every file the host writes whole (staged outputs, recoded files, settings, archives, outbox
// messages) is written under a WriteLock on its name (core/file_lock.h), which also removes
// what a killed writer left. A lock taken for a command's output is kept until the command
// ends, so no other run replaces the file while this one packs, mails or marks it.
//
// OutputFiles belongs to the Services of one Host. Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_lock.h"
#include "core/host.h"

namespace host::services {

// What the host noted while one command ran; the program turns it into the exit status and
// the "Zapisano plik" lines.
struct CommandOutcome {
  std::vector<std::string> published;  // files finished during the command, UTF-8, in order
  bool deliveryFailed = false;         // packing or mail reported a failure
  bool cancelled = false;              // its dialog was cancelled
};

struct StagedOutput;

// How the bytes of a closed output lie in its temporary file. A writer may convert a "w" output
// into Windows-1250 while it writes it (ConvertAheadMazoviaTo1250), since nearly every output is
// recoded so: the recode then has nothing left to do but check and publish, instead of reading
// and writing the whole file again. Any other recode, or a publication without a recode, undoes
// it first.
struct WrittenAs {
  bool convertedAhead = false;
  std::int64_t firstMissing = -1;  // offset of the first byte Windows-1250 cannot hold, or -1
};

class OutputFiles {
 public:
  OutputFiles();
  ~OutputFiles();  // discards what is unfinished and releases the locks, as a command's end
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // HostFileOpen in a "w" mode (`cmode` for fdopen): the FILE to write into, or null after
  // the user was told why (a directory or device at the path, another writer, no folder).
  std::FILE* Open(const std::string& finalPath, const std::string& cmode, StagedOutput** staged);
  // HostFileClose, after the FILE was flushed and closed: `ok` says whether every byte reached
  // the temporary file, `as` how they lie there. A failed output is discarded at once. False
  // when a publication that the close made (outside a command) failed.
  bool Closed(StagedOutput* staged, bool ok, WrittenAs as = {});
  // HostRecodeFile of a closed output named `source`: converts it, publishes it under
  // `target` and sets *result (0 done, 1 failed and told). False when `source` is no such
  // output; the caller converts the file on disk then.
  bool Recode(const std::string& source, const std::string& target, int from, int to, int* result);

  // The lock of `path` for this host: taken now when not yet held (and the leftovers of a
  // killed writer removed), kept until the command ends. Null when refused; the user was told.
  bool Lock(const std::string& path, const std::string& what);
  // Gives up a lock taken by Lock outside a command (a command keeps its locks to its end).
  void Unlock(const std::string& path);

  // A command: `onFirstOutput` runs when the command opens its first output (the store takes
  // its snapshot there); false from it refuses the output. `beforePublish` runs before an
  // output of the command is published (the store's check of the database ends there); false
  // from it drops the output, the user told why.
  void BeginCommand(std::function<bool()> onFirstOutput,
                    std::function<bool()> beforePublish = nullptr);
  CommandOutcome EndCommand();
  bool InCommand() const { return inCommand_; }

  void NotePublished(const std::string& path);
  void NoteDeliveryFailure() { outcome_.deliveryFailed = true; }
  void NoteCancelled() { outcome_.cancelled = true; }

 private:
  bool Publish(StagedOutput& out);
  void Discard(StagedOutput& out);
  void Forget(StagedOutput* out);
  void EndAll();

  bool inCommand_ = false;
  std::function<bool()> onFirstOutput_;
  std::function<bool()> beforePublish_;
  bool firstOutputDone_ = false;
  CommandOutcome outcome_;
  std::vector<std::unique_ptr<StagedOutput>> outputs_;
  std::map<std::string, std::unique_ptr<WriteLock>> locks_;
};

}  // namespace host::services
