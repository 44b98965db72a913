// The KSeF importer: per file the stages of ksef_prepared.h (read, map and check, save) and
// what the file's line of the report says; and the files a list of paths names.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/files.h"
#include "store/ksef.h"
#include "store/ksef_prepared.h"
#include "store/ksef_xml.h"

namespace host::store {

namespace {

// The KSeF number as KSeF writes it.
bool IsKsefNumber(const std::string& text) {
  static const std::regex pattern(
      "([1-9]((\\d[1-9])|([1-9]\\d))\\d{7}|M\\d{9}|[A-Z]{3}\\d{7})-"
      "(20[2-9][0-9]|2[1-9][0-9]{2}|[3-9][0-9]{3})(0[1-9]|1[0-2])(0[1-9]|[1-2][0-9]|3[0-1])-"
      "([0-9A-F]{6})-?([0-9A-F]{6})-([0-9A-F]{2})");
  return text.size() <= kKsefNumberWidth && std::regex_match(text, pattern);
}

// The KSeF number of a file: given for it, or its name when KSeF gave it that; none otherwise.
Result<std::string> KsefNumberOf(const std::string& path, const KsefOptions& options) {
  if (!options.ksefNumber.empty()) {
    if (!IsKsefNumber(options.ksefNumber))
      return ksef::Refusal({0, "", "\"" + options.ksefNumber + "\" nie jest numerem KSeF"});
    return options.ksefNumber;
  }
  std::string stem = platform::PathUtf8(platform::Utf8Path(path).stem());
  return IsKsefNumber(stem) ? stem : std::string();
}

}  // namespace

struct KsefImporter::Impl {
  Store& store;
  KsefOptions options;
  ksef::Reader reader;
  bool ready = false;

  Impl(Store& s, KsefOptions o) : store(s), options(std::move(o)) {}
};

KsefImporter::KsefImporter(Store& store, KsefOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

KsefImporter::~KsefImporter() = default;

Status KsefImporter::Ready() {
  if (impl_->ready) return Status();
  Status loaded = impl_->reader.LoadSchema(impl_->options.schemaDir);
  impl_->ready = loaded.ok();
  return loaded;
}

KsefFileResult KsefImporter::ImportFile(const std::string& path) {
  KsefFileResult result;
  result.path = path;
  auto refuse = [&](const Status& why) {
    result.outcome = KsefOutcome::kRefused;
    result.message = why.message();
    return result;
  };
  if (!impl_->ready) return refuse(ksef::Refusal({0, "", "schemat FA(3) nie został wczytany"}));
  ksef::Invoice in;
  if (Status read = impl_->reader.Read(path, in); !read.ok()) return refuse(read);
  ksef::Prepared d;
  if (Status mapped = ksef::Preparer(in, d).Run(); !mapped.ok()) return refuse(mapped);
  Result<std::string> number = KsefNumberOf(path, impl_->options);
  if (!number.ok()) return refuse(number.failure());
  d.ksefNumber = *number;
  ksef::Saver saver(impl_->store.impl(), impl_->options, in, d);
  Result<ksef::Stored> stored = saver.Run();
  if (!stored.ok()) return refuse(stored.failure());
  result.message = saver.message();
  if (*stored == ksef::Stored::kAlready) {
    result.outcome = KsefOutcome::kAlreadyImported;
    return result;
  }
  result.outcome = KsefOutcome::kImported;
  result.notes = std::move(d.notes);
  return result;
}

std::vector<std::string> ListKsefFiles(const std::vector<std::string>& paths,
                                       std::vector<std::string>* missing) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path fsPath = platform::Utf8Path(path);
    if (fs::is_directory(fsPath, ec)) {
      std::vector<std::string> found;
      for (auto it = fs::recursive_directory_iterator(fsPath, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        std::string ext = platform::PathUtf8(it->path().extension());
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".xml" && it->is_regular_file(e))
          found.push_back(platform::GenericPathUtf8(it->path()));
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::exists(fsPath, ec)) {
      files.push_back(path);
    } else if (missing) {
      missing->push_back(path);
    }
  }
  return files;
}

}  // namespace host::store
