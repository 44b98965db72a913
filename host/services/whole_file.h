// The one way the host writes a file whole: the bytes go to a temporary file beside the target
// ("<target>.vostra-XXXXXX", core/file_lock.h), which is flushed, synced, given its permission
// bits, closed, renamed over the target and made to survive a crash by syncing the folder. The
// target holds its old contents until the rename and the new ones after it, never a part; a link
// at the target is replaced, never followed. Every way out that does not commit removes the
// temporary file. Writes, the flush and the sync go through the fault layer (file_layer.h), so
// tests fail them one by one.
//
// Used by every writer of the host: the staged outputs of a command (staging.h), the recode,
// the archive, the settings, the mail settings and the outbox, the screen dump. A WholeFile
// belongs to one owner; failures are statuses with the system's words (Status::FromErrno).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/status.h"

namespace host::services {

class WholeFile {
 public:
  // How the new file gets its permission bits.
  enum class Mode {
    kKeep,     // the 0777 bits of the regular file it replaces when the running user owns it,
               // else `newMode` less the umask (never set-user-id, set-group-id or sticky)
    kExactly,  // `newMode` whatever was there (a password file: 0600)
  };

  // Creates the temporary file beside `target` (UTF-8), open for writing with `cmode` (as
  // fdopen takes it). The temporary file is named after `tempFor` when given (a file of the
  // same folder whose lock the writers of uniquely named files share), so that the holder of
  // that lock finds what a killed writer left.
  static Result<WholeFile> Create(const std::string& target, const char* cmode = "wb",
                                  const std::string& tempFor = {});

  WholeFile(WholeFile&& other) noexcept;
  WholeFile& operator=(WholeFile&& other) noexcept;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() { Discard(); }

  // The stream to write into; null once released or finished.
  std::FILE* file() const { return file_; }
  // Hands the stream to another owner, who closes it (a staged output's HostFile); the
  // temporary file stays this object's, to commit or to discard.
  std::FILE* Release();
  // Writes all of `bytes` through the fault layer.
  Status Write(std::string_view bytes);
  // Publishes the temporary file as the target (see above). On failure the temporary file is
  // gone and the target as it was.
  Status Commit(unsigned newMode = 0666, Mode mode = Mode::kKeep);
  // Removes the temporary file (closing the stream when still held); nothing once committed.
  void Discard();

  const std::string& target() const { return target_; }
  const std::string& tempPath() const { return tempPath_; }
  bool pending() const { return !tempPath_.empty(); }

 private:
  WholeFile(std::string target, std::string tempPath, std::FILE* file)
      : target_(std::move(target)), tempPath_(std::move(tempPath)), file_(file) {}
  Status Fail(int error);

  std::string target_;
  std::string tempPath_;  // empty once committed or discarded
  std::FILE* file_ = nullptr;
};

// Replaces `path` with `contents` as a WholeFile, under the WriteLock of `lockAs` (default:
// `path`; a folder of uniquely named files shares one name), waiting briefly for another writer
// and first removing what a killed writer left. Refused with kBusy (the holder named) when the
// lock stays held.
Status WriteFileWhole(const std::string& path, std::string_view contents, unsigned newMode = 0666,
                      WholeFile::Mode mode = WholeFile::Mode::kKeep,
                      const std::string& lockAs = {});

}  // namespace host::services
