/*
 * Splits the argument list into the program's global options and the words of a command, then
 * fills in the paths that were not given. Each argument is a command word (anything not starting
 * with '-', a lone "-", or anything after "--"), the help or version switch, or an option found in
 * kOptions, whose value comes from "=..." or from the next argument and is stored by Apply. On any
 * error the result is kUsage, unless help or version was already seen, in which case the line
 * parsed so far is returned. The database and settings paths default to XDG folders under HOME,
 * and the export folder defaults to the current folder.
 */
#include "app/command_line.h"

#include <vostra_version.h>

#include <cstdio>

#include "core/calendar.h"
#include "platform/platform.h"

namespace host::app {

namespace {

// Tells whether an option consumes a value, either inline after "=" or from the next argument.
enum class Takes { Nothing, Value };

struct OptionSpec {
  const char* name;
  Takes takes;
};

// Apply and ParseCommandLine only handle names listed here, so a new option needs both an entry
// here and a branch in Apply.
constexpr OptionSpec kOptions[] = {
    {"--db", Takes::Value},      {"--config-dir", Takes::Value},  {"--export-dir", Takes::Value},
    {"--plugins", Takes::Value}, {"--today", Takes::Value},       {"--unattended", Takes::Nothing},
    {"--keys", Takes::Value},    {"--screen-dump", Takes::Value},
};

// Exact, case-sensitive match only. For the inline form, the caller passes just the part before
// "=".
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : kOptions)
    if (name == spec.name) return &spec;
  return nullptr;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string BaseFolder(const EnvLookup& env, const char* variable, const char* fallback) {
  const char* value = env(variable);
  // A relative value is ignored: XDG_DATA_HOME=data falls back to HOME plus the fallback.
  if (value && platform::IsAbsolutePath(value)) return value;
  const char* home = env("HOME");
  // Windows has no HOME of its own: the user's profile folder.
  if (!home || !home[0]) home = env("USERPROFILE");
  if (home && home[0]) return std::string(home) + "/" + fallback;
  // Empty when both HOME and USERPROFILE are unset or empty; ParseCommandLine turns this into a
  // usage error that asks for the option.
  return std::string();
}

// Applies one global option; an error text, or "" when it is taken.
std::string Apply(HostOptions& options, const std::string& name, const std::string& value) {
  // A repeated option overwrites the earlier one: "--db a --db b" keeps b. The value is stored
  // before the emptiness check at 507, but an error stops the parse anyway.
  if (name == "--db") {
    options.dbPath = value;
  } else if (name == "--config-dir") {
    options.configDir = value;
  } else if (name == "--export-dir") {
    options.exportDir = value;
  } else if (name == "--plugins") {
    options.pluginsDir = value;
  } else if (name == "--today") {
    // ParseIsoDate gives "" for a date of the wrong shape or an impossible day, and that is
    // reported here as an error.
    options.today = ParseIsoDate(value);
    if (options.today.empty())
      return "Niepoprawna data w opcji --today: \"" + value + "\" (oczekiwano RRRR-MM-DD).";
  } else if (name == "--unattended") {
    options.unattended = true;
  } else if (name == "--keys") {
    options.keys = value;
  } else if (name == "--screen-dump") {
    options.screenDump = value;
  }
  // FindOption cannot return null here, because Apply is only called for names that were found in
  // kOptions.
  if (value.empty() && FindOption(name)->takes == Takes::Value)
    return "Opcja " + name + " wymaga niepustej wartości.";
  return std::string();
}

}  // namespace

// The text must have exactly ten characters, with '-' at positions 4 and 7. The three digit groups
// are joined into the stored form, which is kept only if calendar::ParseStored accepts it.
std::string ParseIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::string();
  const std::string stored = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  calendar::Date date;
  return calendar::ParseStored(stored, &date) ? stored : std::string();
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, const EnvLookup& env,
                                     const std::string& currentDir) {
  CommandLine line;
  // A line that asked for help or the version gets it, whatever is wrong after that.
  auto wrong = [&line](std::string why) -> Result<CommandLine> {
    if (line.help || line.version) return line;
    return Status(StatusCode::kUsage, std::move(why));
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" (standard input for "db import") is a command word, and so is every argument once
    // "--" has been seen.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.command.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    if (arg == "--version") {
      line.version = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split at "=". A short form such as "-h=1" stays whole
    // and is treated as unknown.
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionSpec* spec = FindOption(name);
    if (!spec) {
      // A command's own option ("db sample --invoices 500") stays with the command.
      if (!line.command.empty() && line.command[0] == "db") {
        line.command.push_back(arg);
        continue;
      }
      return wrong("Nieznana opcja: " + arg + ". Lista opcji: vostra --help.");
    }
    if (spec->takes == Takes::Nothing && inlineValue) {
      return wrong("Opcja " + name + " nie przyjmuje wartości.");
    }
    // The next argument is taken even if it starts with '-': "--db --today" stores "--today" as
    // the database path.
    if (spec->takes == Takes::Value && !inlineValue) {
      if (i + 1 >= args.size()) return wrong("Opcja " + name + " wymaga wartości.");
      value = args[++i];
    }
    if (std::string why = Apply(line.options, name, value); !why.empty()) return wrong(why);
  }

  HostOptions& o = line.options;
  // Defaults are filled in only after the whole loop, so an option given anywhere on the line wins
  // over them.
  if (o.dbPath.empty()) {
    std::string base = BaseFolder(env, "XDG_DATA_HOME", ".local/share");
    if (base.empty()) {
      return wrong("Nie wiadomo, gdzie trzymać bazę danych (brak HOME): podaj --db.");
    }
    o.dbPath = base + "/vostra/vostra.db";
  }
  if (o.configDir.empty()) {
    std::string base = BaseFolder(env, "XDG_CONFIG_HOME", ".config");
    if (base.empty()) {
      return wrong("Nie wiadomo, gdzie trzymać ustawienia (brak HOME): podaj --config-dir.");
    }
    o.configDir = base + "/vostra";
  }
  if (o.exportDir.empty()) o.exportDir = currentDir;
  // This check runs after the loop, so "--screen-dump" and "--keys" may appear in either order.
  if (!o.screenDump.empty() && o.keys.empty()) {
    return wrong("Opcja --screen-dump działa tylko razem z --keys.");
  }
  return line;
}

// The check command's exit codes shown here (0, 1, 2) match kCheckSound, kCheckErrors and
// kCheckUnreadable.
const char* UsageText() {
  return "Użycie: vostra [opcje] [polecenie]\n"
         "\n"
         "Polecenia:\n"
         "  db sample [--invoices N] [--seed S]  wypełnia bazę przykładowymi danymi\n"
         "  db import PLIK                       wczytuje dokument danych (- = standardowe "
         "wejście)\n"
         "  db import-ksef [--adopt-firm] ŚCIEŻKA...\n"
         "                                       dodaje faktury sprzedaży KSeF (FA(3)) z plików\n"
         "                                       lub folderów .xml\n"
         "  db dump                              wypisuje bazę jako dokument danych\n"
         "  run NAZWA                            uruchamia polecenie wtyczki, np.\n"
         "                                       \"Eksport Zantoria 3.0 (towary)\"\n"
         "  plugins                              pokazuje wtyczki, ich polecenia i raporty\n"
         "  check PLIK                           sprawdza gotowy plik eksportu: budowę i sumy\n"
         "                                       (0 poprawny, 1 błędy, 2 nie da się odczytać)\n"
         "  settings list [SEKCJA] | get SEKCJA KLUCZ | set SEKCJA KLUCZ WARTOŚĆ\n"
         "                                       ustawienia wtyczki w WtyczkiG.ini, w kodowaniu\n"
         "                                       terminala (plik jest w stronie kodowej Mazovia)\n"
         "  (brak)                               okno główne programu (w terminalu)\n"
         "\n"
         "Opcje (przed poleceniem lub po nim):\n"
         "  --db PLIK              plik bazy danych ($XDG_DATA_HOME/vostra/vostra.db)\n"
         "  --config-dir FOLDER    folder ustawień, m.in. WtyczkiG.ini "
         "($XDG_CONFIG_HOME/vostra)\n"
         "  --export-dir FOLDER    folder plików eksportu (bieżący folder)\n"
         "  --plugins FOLDER       folder wtyczek (instalowany obok programu)\n"
         "  --today RRRR-MM-DD     dzisiejsza data programu (zegar systemowy)\n"
         "  --unattended           praca bez okien dialogowych\n"
         "  --keys SKRYPT          okna dialogowe sterowane skryptem klawiszy\n"
         "  --screen-dump PLIK     z --keys: zapis ostatniego ekranu jako tekst UTF-8\n"
         "  --version              wersja programu\n";
}

// The text is joined at compile time from the macros in vostra_version.h.
const char* VersionText() { return VOSTRA_PRODUCT_NAME " " VOSTRA_PRODUCT_VERSION_TEXT "\n"; }

}  // namespace host::app
