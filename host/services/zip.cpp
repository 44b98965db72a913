// HostZipFiles: a .zip archive through libzip.
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/file_layer.h"
#include "services/internal.h"
#include "services/services.h"
#include "services/staging.h"
#include "services/whole_file.h"

namespace fs = std::filesystem;

namespace {

// Where libzip writes the archive: a source over the archive written whole (whole_file.h),
// through the host's file layer (so a write fault reaches it like any other), published when
// libzip commits. An archive is whole or absent, never half-written.
struct ArchiveTarget {
  std::string path;                               // the archive (UTF-8)
  std::optional<host::services::WholeFile> temp;  // while writing
  zip_error_t error;
  std::string why;  // the file layer's reason of a failure
};

zip_int64_t Fail(ArchiveTarget& t, int zipError, int systemError) {
  zip_error_set(&t.error, zipError, systemError);
  if (systemError) t.why = std::strerror(systemError);
  return -1;
}

zip_int64_t ArchiveTargetCallback(void* user, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
  auto& t = *static_cast<ArchiveTarget*>(user);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT:
      // The archive is always made new: there is nothing to read from (libzip takes "read
      // error, no such file" as a new archive).
      zip_error_set(&t.error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_READ:
      return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
      return Fail(t, ZIP_ER_OPNOTSUPP, 0);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&t.error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE: {
      host::Result<host::services::WholeFile> file = host::services::WholeFile::Create(t.path);
      if (!file.ok()) return Fail(t, ZIP_ER_TMPOPEN, file.failure().cause());
      t.temp.emplace(std::move(*file));
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      host::Status s = t.temp->Write(
          std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)));
      return s.ok() ? static_cast<zip_int64_t>(length) : Fail(t, ZIP_ER_WRITE, s.cause());
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &t.error);
      if (!args) return -1;
      if (platform::SeekFile(t.temp->file(), static_cast<std::int64_t>(args->offset),
                             args->whence) != 0)
        return Fail(t, ZIP_ER_SEEK, errno);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      std::int64_t at = platform::TellFile(t.temp->file());
      return at < 0 ? Fail(t, ZIP_ER_TELL, errno) : static_cast<zip_int64_t>(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE: {
      host::Status s = t.temp->Commit(0666);
      t.temp.reset();
      if (!s.ok()) {
        t.why = s.message();
        zip_error_set(&t.error, ZIP_ER_WRITE, s.cause());
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
      t.temp.reset();
      return 0;
    default:
      return Fail(t, ZIP_ER_OPNOTSUPP, 0);
  }
}

// A packing that failed: the program's status tells of it even though the run goes on.
int Refused(host::services::OutputFiles& outputs) {
  outputs.NoteDeliveryFailure();
  return 1;
}

// The name of a file in the archive: its path below `base` where `base` is a folder that
// holds it, otherwise its own name.
std::string EntryName(const fs::path& file, const fs::path& base, bool baseIsFolder) {
  if (baseIsFolder) {
    fs::path relative = file.lexically_relative(base);
    if (!relative.empty() && *relative.begin() != ".." && relative != ".")
      return platform::GenericPathUtf8(relative);
  }
  return platform::PathUtf8(file.filename());
}

using Entries = std::vector<std::pair<std::string, std::string>>;  // file path, entry name

// The files to pack with their names in the archive. A listed file that is the archive itself,
// or that is no file, refuses the packing (with the reason); a path that names nothing at all
// refuses it with an empty message.
host::Result<Entries> ArchiveEntries(const host::Host& host, const std::string& archivePath,
                                     const char* baseDir, const char* const* files) {
  fs::path base;
  bool baseIsFolder = false;
  std::string basePath;
  std::error_code ec;
  if (host::services::ModulePathToFs(host, baseDir, &basePath)) {
    base = platform::Utf8Path(basePath).lexically_normal();
    baseIsFolder = fs::is_directory(base, ec);
  }
  Entries entries;
  const fs::path archiveNormal = platform::Utf8Path(archivePath).lexically_normal();
  for (const char* const* f = files; *f; ++f) {
    std::string path;
    if (!host::services::ModulePathToFs(host, *f, &path)) return host::Status::Invalid("");
    fs::path normal = platform::Utf8Path(path).lexically_normal();
    if (normal == archiveNormal || fs::equivalent(normal, archiveNormal, ec))
      return host::Status::Invalid("Archiwum nie może zastąpić pakowanego pliku " +
                                   platform::SystemPathText(path) + ".");
    if (!fs::is_regular_file(normal, ec))
      return host::Status::Invalid("Brak pliku do spakowania: " + platform::SystemPathText(path) +
                                   ".");
    entries.emplace_back(platform::PathUtf8(normal), EntryName(normal, base, baseIsFolder));
  }
  return entries;
}

// The archive made of the entries, whole or not at all (ArchiveTarget).
host::Status WriteArchive(const std::string& archivePath, const Entries& entries) {
  ArchiveTarget target;
  target.path = archivePath;
  zip_error_init(&target.error);
  struct Finish {
    ArchiveTarget& t;
    ~Finish() {
      t.temp.reset();
      zip_error_fini(&t.error);
    }
  } finish{target};
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* out = zip_source_function_create(ArchiveTargetCallback, &target, &openError);
  zip_t* zip = out ? zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
  if (!zip) {
    host::Status failed =
        host::Status(host::StatusCode::kIoError, "Nie można utworzyć archiwum " +
                                                     platform::SystemPathText(archivePath) + ": " +
                                                     zip_error_strerror(&openError) + ".");
    zip_error_fini(&openError);
    if (out) zip_source_free(out);
    return failed;
  }
  zip_error_fini(&openError);
  // A break stops the packing of a large file: the archive is then not published.
  zip_register_cancel_callback_with_state(
      zip, [](zip_t*, void*) -> int { return platform::BreakSignal() != 0 ? 1 : 0; }, nullptr,
      nullptr);
  for (const auto& [path, name] : entries) {
    zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
    if (!source ||
        zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      host::Status failed(host::StatusCode::kIoError,
                          "Nie można dodać pliku " + platform::SystemPathText(path) +
                              " do archiwum: " + zip_strerror(zip) + ".");
      zip_discard(zip);
      return failed;
    }
  }
  if (zip_close(zip) != 0) {
    host::Status failed(host::StatusCode::kIoError,
                        "Nie można zapisać archiwum " + platform::SystemPathText(archivePath) +
                            ": " +
                            (target.why.empty() ? std::string(zip_strerror(zip)) : target.why) +
                            ". Poprzednie archiwum pozostało bez zmian.");
    zip_discard(zip);
    return failed;
  }
  return host::Status();
}

}  // namespace

extern "C" int HostZipFiles(const char* archive, const char* baseDir, const char* const* files) {
  // The archive is made whole or not at all. A listed file that is the archive itself, or that
  // cannot be read, fails the packing and leaves any old archive as it was.
  host::Host* host = host::Current();
  std::string archivePath;
  if (!host || !host->services || !files || !files[0] ||
      !host::services::ModulePathToFs(*host, archive, &archivePath))
    return 1;
  // Packing is a step after the file was published: a break leaves it undone (the run says so).
  if (host->BreakLeaves("pakowanie")) return 1;
  host::services::OutputFiles& outputs = host->services->outputs();
  host::Result<Entries> entries = ArchiveEntries(*host, archivePath, baseDir, files);
  if (!entries.ok()) {
    if (entries.failure().message().empty()) return 1;
    host::services::ShowErrorUtf8(entries.failure().message());
    return Refused(outputs);
  }
  // One writer of the archive at a time; the leftovers of a killed one go.
  if (!outputs.Lock(archivePath, "zapis archiwum")) return Refused(outputs);
  host::Status written = WriteArchive(archivePath, *entries);
  outputs.Unlock(archivePath);
  if (!written.ok()) {
    (void)host->BreakLeaves("pakowanie");  // noted when a break stopped it
    host::services::ShowErrorUtf8(written.message());
    return Refused(outputs);
  }
  outputs.NotePublished(archivePath);
  return 0;
}
