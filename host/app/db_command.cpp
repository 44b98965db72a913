// The program's "db" commands: sample, import, import-ksef and dump.
#include <charconv>
#include <filesystem>
#include <iostream>

#include "app/db_command.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "store/ksef.h"
#include "store/store.h"

#ifndef VOSTRA_DEFAULT_KSEF_SCHEMA_SUBDIR
#define VOSTRA_DEFAULT_KSEF_SCHEMA_SUBDIR "../share/vostra/fa3"
#endif

namespace host::app {

using store::Store;

namespace {

// Tells the user (standard error, one line) and hands the status on.
Status Told(Status status) {
  if (!status.message().empty()) std::cerr << ShownText(status.message()) << "\n";
  return status;
}

Status Usage(const std::string& before = {}) {
  return Told(Status(StatusCode::kUsage,
                     before + "Użycie: vostra db sample [--invoices N] [--seed S] | db import "
                              "PLIK|- | db import-ksef [--adopt-firm] [--ksef-number NUMER] "
                              "[--schema FOLDER] ŚCIEŻKA... | db dump"));
}

// The FA(3) schema installed beside the program.
std::string DefaultSchemaDir() {
  char self[4096];
  if (platform::ExecutablePath(self, sizeof self) == 0) return std::string();
  std::filesystem::path folder =
      platform::Utf8Path(self).parent_path() / VOSTRA_DEFAULT_KSEF_SCHEMA_SUBDIR;
  return platform::PathUtf8(folder.lexically_normal());
}

// The options and paths of "db import-ksef"; a command line it does not understand is kUsage.
Status KsefArguments(const std::vector<std::string>& args, store::KsefOptions& options,
                     std::vector<std::string>& paths) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--adopt-firm") {
      options.adoptFirm = true;
    } else if (a == "--ksef-number" || a == "--schema") {
      if (i + 1 >= args.size()) return Usage();
      (a == "--schema" ? options.schemaDir : options.ksefNumber) = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Usage("Błędna opcja: " + ShownName(a) + "\n");
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) return Usage();
  if (options.schemaDir.empty()) options.schemaDir = DefaultSchemaDir();
  return Status();
}

// db import-ksef [--adopt-firm] [--ksef-number N] [--schema DIR] PATH...
Status ImportKsef(store::Store& store, const std::vector<std::string>& args) {
  store::KsefOptions options;
  std::vector<std::string> paths;
  if (Status s = KsefArguments(args, options, paths); !s.ok()) return s;
  std::vector<std::string> missing;
  std::vector<std::string> files = store::ListKsefFiles(paths, &missing);
  for (const std::string& m : missing)
    std::cerr << "Nie ma pliku ani folderu: " << ShownName(m) << "\n";
  if (!options.ksefNumber.empty() && files.size() != 1)
    return Told(Status(StatusCode::kUsage, "Opcja --ksef-number dotyczy jednego pliku, a podano " +
                                               std::to_string(files.size()) + "."));
  if (files.empty()) return Told(Status::NotFound("Nie znaleziono plików .xml do zaimportowania."));
  store::KsefImporter importer(store, options);
  if (Status ready = importer.Ready(); !ready.ok()) return Told(ready);
  importer.ReadAhead(files);
  int imported = 0, already = 0, refused = 0;
  std::size_t told = 0;
  // The lines of a stored batch go out in one write: standard error is unbuffered, and a write
  // per piece of a line cost more than the file's import.
  std::string lines;
  auto tell = [&] {
    lines.clear();
    for (const store::KsefFileResult& r : importer.TakeResults()) {
      ++told;
      // A file's line is one line whatever its name or its refusal holds.
      const std::string file = ShownName(r.path);
      const std::string message = ShownName(r.message);
      switch (r.outcome) {
        case store::KsefOutcome::kImported:
          ++imported;
          lines += file + ": " + message + ".\n";
          break;
        case store::KsefOutcome::kAlreadyImported:
          ++already;
          lines += file + ": " + message + ".\n";
          break;
        case store::KsefOutcome::kRefused:
          ++refused;
          lines += "Odrzucono " + file + ", " + message + "\n";
          break;
      }
      for (const std::string& note : r.notes) lines += "  Uwaga: " + ShownName(note) + ".\n";
    }
    if (!lines.empty()) std::cerr.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  };
  // The files go in batches; each file's line is told once its batch is stored.
  Status stopped;
  int broken = 0;  // the signal that broke the import off
  for (const std::string& file : files) {
    // Between two files: what was imported stays (its batch is stored below), the rest is not
    // started.
    if ((broken = platform::BreakSignal()) != 0) {
      std::cerr << "Import przerwany (" << platform::BreakName(broken) << ") przed plikiem "
                << ShownName(file) << ".\n";
      break;
    }
    stopped = importer.Add(file);
    tell();
    if (!stopped.ok()) break;
  }
  if (stopped.ok()) stopped = importer.Flush();
  tell();
  if (!stopped.ok())
    std::cerr << ShownName(stopped.message())
              << "\nNie zaimportowano plików: " << files.size() - told << ".\n";
  std::cerr << "Faktury KSeF: zaimportowano " << imported << ", już były w bazie " << already
            << ", odrzucono " << refused << " (plików: " << files.size() << ").\n";
  if (broken == 0 && (broken = platform::BreakSignal()) != 0)
    std::cerr << "Import przerwany (" << platform::BreakName(broken) << ").\n";
  if (broken != 0) return Status(StatusCode::kInterrupted, "", broken);
  // Each refusal was told in its file's line.
  return refused > 0 || !missing.empty() || !stopped.ok() ? Status(StatusCode::kFailed, "")
                                                          : Status();
}

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// db sample [--invoices N] [--seed S]
Status Sample(Store& store, const std::vector<std::string>& args) {
  int invoices = 60;
  std::uint64_t seed = 1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (i + 1 >= args.size()) return Usage();
    const std::string& value = args[++i];
    bool ok = opt == "--invoices"
                  ? ParseNumber(value, invoices) && invoices >= 0 && invoices <= 10'000'000
              : opt == "--seed" ? ParseNumber(value, seed)
                                : false;
    if (!ok) return Usage("Błędna opcja: " + ShownName(opt) + " " + ShownName(value) + "\n");
  }
  if (Status s = store.Sample(invoices, seed); !s.ok())
    return Told(s.Prefixed("Nie udało się wygenerować danych: "));
  std::cerr << "Wygenerowano dane przykładowe: " << invoices << " faktur (ziarno " << seed
            << ").\n";
  return Status();
}

}  // namespace

Status RunDbCommand(Host& host, const std::vector<std::string>& args) {
  if (args.empty() || !host.store) return Usage();
  Store& store = *host.store;
  const std::string& command = args[0];
  if (command == "sample") return Sample(store, args);
  if (command == "import") {
    if (args.size() != 2) return Usage();
    if (Status s = store.ImportFile(args[1]); !s.ok())
      return Told(s.Prefixed("Import odrzucony: "));
    std::cerr << "Zaimportowano "
              << (args[1] == "-" ? "dane ze standardowego wejścia" : ShownName(args[1])) << ".\n";
    return Status();
  }
  if (command == "import-ksef") return ImportKsef(store, args);
  if (command == "dump") {
    if (args.size() != 1) return Usage();
    if (Status s = store.Dump(std::cout); !s.ok())
      return Told(s.Prefixed("Zrzut bazy nie powiódł się: "));
    return Status();
  }
  return Usage("Nieznane polecenie: db " + ShownName(command) + "\n");
}

}  // namespace host::app
