// The program's "db" commands: sample, import, import-ksef and dump.
#include <charconv>
#include <filesystem>
#include <iostream>

#include "app/db_command.h"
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

int Usage() {
  std::cerr << "Użycie: vostra db sample [--invoices N] [--seed S] | db import PLIK|- | "
               "db import-ksef [--adopt-firm] [--ksef-number NUMER] [--schema FOLDER] ŚCIEŻKA... | "
               "db dump\n";
  return 2;
}

// The FA(3) schema installed beside the program.
std::string DefaultSchemaDir() {
  char self[4096];
  if (platform::ExecutablePath(self, sizeof self) == 0) return std::string();
  std::filesystem::path folder =
      platform::Utf8Path(self).parent_path() / VOSTRA_DEFAULT_KSEF_SCHEMA_SUBDIR;
  return platform::PathUtf8(folder.lexically_normal());
}

// db import-ksef [--adopt-firm] [--ksef-number N] [--schema DIR] PATH...
int ImportKsef(store::Store& store, const std::vector<std::string>& args) {
  store::KsefOptions options;
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--adopt-firm") {
      options.adoptFirm = true;
    } else if (a == "--ksef-number" || a == "--schema") {
      if (i + 1 >= args.size()) return Usage();
      (a == "--schema" ? options.schemaDir : options.ksefNumber) = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << "Błędna opcja: " << a << "\n";
      return Usage();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) return Usage();
  if (options.schemaDir.empty()) options.schemaDir = DefaultSchemaDir();
  std::vector<std::string> missing;
  std::vector<std::string> files = store::ListKsefFiles(paths, &missing);
  for (const std::string& m : missing) std::cerr << "Nie ma pliku ani folderu: " << m << "\n";
  if (!options.ksefNumber.empty() && files.size() != 1) {
    std::cerr << "Opcja --ksef-number dotyczy jednego pliku, a podano " << files.size() << ".\n";
    return 2;
  }
  if (files.empty()) {
    std::cerr << "Nie znaleziono plików .xml do zaimportowania.\n";
    return 1;
  }
  store::KsefImporter importer(store, options);
  std::string error;
  if (!importer.Ready(&error)) {
    std::cerr << error << "\n";
    return 1;
  }
  int imported = 0, already = 0, refused = 0;
  for (const std::string& file : files) {
    store::KsefFileResult r = importer.ImportFile(file);
    switch (r.outcome) {
      case store::KsefOutcome::kImported:
        ++imported;
        std::cerr << file << ": " << r.message << ".\n";
        break;
      case store::KsefOutcome::kAlreadyImported:
        ++already;
        std::cerr << file << ": " << r.message << ".\n";
        break;
      case store::KsefOutcome::kRefused:
        ++refused;
        std::cerr << "Odrzucono " << file << ", " << r.message << "\n";
        break;
    }
    for (const std::string& note : r.notes) std::cerr << "  Uwaga: " << note << ".\n";
  }
  std::cerr << "Faktury KSeF: zaimportowano " << imported << ", już były w bazie " << already
            << ", odrzucono " << refused << " (plików: " << files.size() << ").\n";
  return refused > 0 || !missing.empty() ? 1 : 0;
}

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

int RunDbCommand(Host& host, const std::vector<std::string>& args) {
  if (args.empty() || !host.store) return Usage();
  Store& store = *host.store;
  std::string error;
  const std::string& command = args[0];
  if (command == "sample") {
    int invoices = 60;
    std::uint64_t seed = 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& opt = args[i];
      if (i + 1 >= args.size()) return Usage();
      const std::string& value = args[++i];
      bool ok = opt == "--invoices"   ? ParseNumber(value, invoices) && invoices >= 0 &&
                                          invoices <= 10'000'000
                : opt == "--seed" ? ParseNumber(value, seed)
                                  : false;
      if (!ok) {
        std::cerr << "Błędna opcja: " << opt << " " << value << "\n";
        return Usage();
      }
    }
    if (!store.Sample(invoices, seed, &error)) {
      std::cerr << "Nie udało się wygenerować danych: " << error << "\n";
      return 1;
    }
    std::cerr << "Wygenerowano dane przykładowe: " << invoices << " faktur (ziarno " << seed
              << ").\n";
    return 0;
  }
  if (command == "import") {
    if (args.size() != 2) return Usage();
    if (!store.ImportFile(args[1], &error)) {
      std::cerr << "Import odrzucony: " << error << "\n";
      return 1;
    }
    std::cerr << "Zaimportowano " << (args[1] == "-" ? "dane ze standardowego wejścia" : args[1])
              << ".\n";
    return 0;
  }
  if (command == "import-ksef") return ImportKsef(store, args);
  if (command == "dump") {
    if (args.size() != 1) return Usage();
    if (!store.Dump(std::cout, &error)) {
      std::cerr << "Zrzut bazy nie powiódł się: " << error << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "Nieznane polecenie: db " << command << "\n";
  return Usage();
}

}  // namespace host::app
