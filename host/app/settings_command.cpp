// The settings of the export module from the command line.
#include "app/settings_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/encoding.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "services/ini.h"

namespace host::app {

namespace {

// Printed to standard error, with kUsage, for any command line that RunSettingsCommand rejects.
const char kUsage[] =
    "polecenie settings: vostra settings list [SEKCJA] | get SEKCJA KLUCZ | set SEKCJA KLUCZ "
    "WARTOŚĆ (wartość zaczynającą się od \"-\" podaj po \"--\")";

// Tells the failure once on standard error and returns the same text, so callers only pass the
// status on.
Status Fail(StatusCode code, const std::string& utf8) {
  std::fprintf(stderr, "vostra: %s\n", utf8.c_str());
  return Status(code, utf8);
}

// An argument as the file holds it: from the terminal's code set through UTF-8 to Mazovia.
Status FromTerminal(const std::string& typed, const char* what, std::string* mazovia) {
  std::string utf8;
  // Two steps: the typed bytes become UTF-8, then the UTF-8 becomes Mazovia, and either step can
  // refuse.
  if (!platform::TerminalToUtf8(typed, &utf8))
    return Fail(StatusCode::kInvalid, std::string(what) +
                                          " nie jest tekstem w kodowaniu terminala (" +
                                          platform::TerminalCodeSet() + ").");
  std::size_t bad = 0;
  // bad is the byte offset of the first character Mazovia cannot carry; the loop widens it over
  // UTF-8 continuation bytes (10xxxxxx), so for a three-byte character at offset 5, end runs from
  // 6 to 8 and the message quotes bytes 5 to 7.
  if (!Utf8ToMazovia(utf8, *mazovia, &bad)) {
    // The character that Mazovia lacks: from its lead byte to the next one.
    std::size_t end = bad + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    return Fail(StatusCode::kInvalid,
                std::string(what) + " zawiera znak \"" + utf8.substr(bad, end - bad) +
                    "\", którego nie ma w stronie kodowej Mazovia, w której zapisany jest plik "
                    "ustawień " +
                    services::kPluginSettingsFile + " (czytają go też inne moduły programu).");
  }
  return Status();
}

// Writes a text of the file (Mazovia) to standard output in the terminal's code set.
Status Print(const std::string& mazovia) {
  std::string shown;
  // The text goes from Mazovia to UTF-8 and on to the terminal's code set, which can lack a
  // character that Mazovia has.
  if (!platform::Utf8ToTerminal(MazoviaToUtf8(mazovia), &shown))
    return Fail(StatusCode::kInvalid, "wartości \"" + MazoviaToUtf8(mazovia) +
                                          "\" nie da się pokazać w kodowaniu terminala (" +
                                          platform::TerminalCodeSet() + ").");
  shown += '\n';
  // A short write is an I/O error, with errno's text as its cause.
  if (std::fwrite(shown.data(), 1, shown.size(), stdout) != shown.size())
    return Fail(StatusCode::kIoError,
                std::string("nie można pisać na standardowe wyjście: ") + std::strerror(errno));
  return Status();
}

// The end of the output: what stdio still held must reach its file too.
Status Flushed(Status status) {
  // Buffered output can first fail here, and ferror also catches an earlier failed write; errno is
  // kept before Fail prints, and an earlier failure stays the one returned.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    if (status.ok())
      return Fail(StatusCode::kIoError,
                  std::string("nie można pisać na standardowe wyjście: ") + std::strerror(error));
  }
  return status;
}

Status List(const std::string& path, const std::string* section) {
  const services::IniFileRules& rules =
      services::PluginSettingsRules(services::kPluginSettingsFile);
  // The whole file is read under the settings file's rules, and a failure keeps the reader's code.
  Result<services::IniDocument> doc = services::ReadIniDocument(path, {}, rules);
  if (!doc.ok())
    return Fail(doc.failure().code(), "plik ustawień " + platform::SystemPathText(path) + ": " +
                                          doc.failure().message() + ".");
  std::string current;
  bool any = false;
  for (const services::IniDocument::Entry& entry : doc->Entries()) {
    // Section names are compared with SameIniName, not byte by byte.
    if (section && !services::SameIniName(entry.section, *section)) continue;
    // A header is printed whenever the section changes from one entry to the next, so entries of
    // one section that are not next to each other get it again.
    if (!any || !services::SameIniName(entry.section, current)) {
      if (Status s = Print("[" + entry.section + "]"); !s.ok()) return s;
      current = entry.section;
    }
    any = true;
    if (Status s = Print(entry.key + "=" + entry.value); !s.ok()) return s;
  }
  // Only a section filter with no matching entry fails; without a filter, a file with no entries
  // prints nothing and succeeds.
  if (section && !any)
    return Fail(StatusCode::kNotFound, "w pliku ustawień " + platform::SystemPathText(path) +
                                           " nie ma sekcji [" + MazoviaToUtf8(*section) + "].");
  return Status();
}

Status Get(const std::string& path, const std::string& section, const std::string& key) {
  const services::IniFileRules& rules =
      services::PluginSettingsRules(services::kPluginSettingsFile);
  Result<std::string> value = services::ReadIniValue(path, section, key, {}, nullptr, rules);
  if (!value.ok()) {
    const std::string where = "[" + MazoviaToUtf8(section) + "] " + MazoviaToUtf8(key) +
                              " w pliku ustawień " + platform::SystemPathText(path);
    // A missing file, section or key gets the short text; other failures carry the reader's
    // message.
    if (value.failure().code() == StatusCode::kNotFound)
      return Fail(StatusCode::kNotFound, "brak ustawienia " + where + ".");
    return Fail(value.failure().code(),
                "nie można odczytać ustawienia " + where + ": " + value.failure().message() + ".");
  }
  return Print(*value);
}

Status Set(const std::string& path, const std::string& section, const std::string& key,
           const std::string& value) {
  const services::IniFileRules& rules =
      services::PluginSettingsRules(services::kPluginSettingsFile);
  Status written = services::WriteIniValue(path, section, key, value, {}, rules);
  if (!written.ok())
    return Fail(written.code(), "nie zapisano ustawienia [" + MazoviaToUtf8(section) + "] " +
                                    MazoviaToUtf8(key) + " w pliku ustawień " +
                                    platform::SystemPathText(path) + ": " + written.message() +
                                    ".");
  return Status();
}

}  // namespace

Status RunSettingsCommand(const std::string& configDir, const std::vector<std::string>& args) {
  const std::string verb = args.empty() ? std::string() : args[0];
  // list passes the count check with its own size and is held to at most 2 below; get needs
  // exactly 3 and set 4, so "get A" (size 2) and "list A B" (size 3) both end in kUsage.
  const std::size_t wanted = verb == "list" ? args.size() : verb == "get" ? 3 : 4;
  if ((verb != "list" && verb != "get" && verb != "set") || args.size() != wanted ||
      (verb == "list" && args.size() > 2))
    return Fail(StatusCode::kUsage, kUsage);
  // Names and the value as the file holds them.
  std::string section, key, value;
  // Arguments are converted in the order section, key, value, and the first that cannot be taken
  // ends the command.
  if (args.size() > 1)
    if (Status s = FromTerminal(args[1], "nazwa sekcji", &section); !s.ok()) return s;
  if (args.size() > 2)
    if (Status s = FromTerminal(args[2], "nazwa klucza", &key); !s.ok()) return s;
  if (args.size() > 3)
    if (Status s = FromTerminal(args[3], "wartość", &value); !s.ok()) return s;
  // The names are checked in their Mazovia form, the one written to the file.
  if (args.size() > 1 && !services::IniDocument::ValidSection(section))
    return Fail(StatusCode::kInvalid, "niedozwolona nazwa sekcji.");
  if (args.size() > 2 && !services::IniDocument::ValidKey(key))
    return Fail(StatusCode::kInvalid, "niedozwolona nazwa klucza.");

  const std::string path = configDir + "/" + services::kPluginSettingsFile;
  // Set prints nothing, so only get and list go through Flushed.
  if (verb == "set") return Set(path, section, key, value);
  if (verb == "get") return Flushed(Get(path, section, key));
  return Flushed(List(path, args.size() > 1 ? &section : nullptr));
}

}  // namespace host::app
