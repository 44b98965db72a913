// The program vostra: builds the host from the command line, loads the plug-ins and runs one
// command (db, run, plugins, check) or, without one, the main window.
#include "app/main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "app/check_command.h"
#include "app/command_line.h"
#include "app/db_command.h"
#include "app/main_window.h"
#include "app/plugins.h"
#include "app/report.h"
#include "app/settings_command.h"
#include "core/encoding.h"
#include "core/host.h"
#include "dialog/dialogs.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "services/services.h"
#include "store/store.h"

namespace host::app {

namespace {

namespace fs = std::filesystem;

// Names and values in the message are shown escaped where they were put in (ShownName); this
// catches what a deeper layer passed on raw.
void PrintError(const std::string& utf8) {
  std::fprintf(stderr, "vostra: %s\n", ShownText(utf8).c_str());
}

// A failure of the program itself, told on standard error ("vostra: …") where it is found.
Status Fail(StatusCode code, const std::string& utf8) {
  PrintError(utf8);
  return Status(code, utf8);
}

// Passes every message on and notes whether one of them told the user that an operation
// failed: an error, a box under an error title, or a text that ends an operation incomplete.
class WatchingSink : public MessageSink {
 public:
  explicit WatchingSink(MessageSink* next) : next_(next) {}
  int Show(const std::string& title, const std::string& text, int flags) override {
    if (IsFailure(title, text)) failed_ = true;
    return next_ ? next_->Show(title, text, flags) : 0;
  }
  void CloseNotice() override {
    if (next_) next_->CloseNotice();
  }
  int ShowError(const std::string& text) override {
    failed_ = true;
    return next_ ? next_->ShowError(text) : 0;
  }
  bool failed() const { return failed_; }

 private:
  static bool IsFailure(const std::string& title, const std::string& text) {
    static const std::string kTitles[] = {"Błąd"_mz, "Blokada", "STOP!!!"};
    for (const std::string& t : kTitles)
      if (title == t) return true;
    return text.find("Operacja niekompletna") != std::string::npos;
  }
  MessageSink* next_;
  bool failed_ = false;
};

// The files a command finished that are still there (the text file that an archive replaced
// is not).
std::vector<std::string> StillThere(const std::vector<std::string>& published) {
  std::vector<std::string> there;
  for (const std::string& path : published) {
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(platform::Utf8Path(path), error)))
      there.push_back(path);
  }
  return there;
}

// "run NAME". What the run ended in decides its status, and so the exit status (the README's
// command-line section lists them): fine when the file was written and everything chosen was
// done (or when the command writes no file and ran to its end), kPartial when the file was
// written but packing, mail, the marks or the options failed, kInterrupted for Ctrl+C, a failure
// when no file was written.
Status RunNamedCommand(Host& host, const std::vector<std::string>& command) {
  if (command.size() != 2)
    return Fail(StatusCode::kUsage,
                "polecenie run wymaga jednej nazwy, np. vostra run \"Eksport Zantoria 3.0 "
                "(towary)\".");
  std::string name;
  if (!Utf8ToMazovia(command[1], name))
    return Fail(StatusCode::kUsage,
                "nazwa polecenia zawiera znaki spoza polskiego zestawu znaków.");
  const Command* found = nullptr;
  for (const Command& c : host.plugins->Commands())
    if (c.name == name) found = &c;
  if (!found) {
    std::string known;
    for (const Command& c : host.plugins->Commands()) known += "\n  " + MazoviaToUtf8(c.name);
    return Fail(StatusCode::kNotFound,
                "nie ma polecenia \"" + ShownName(command[1]) + "\"." +
                    (known.empty() ? std::string(" Żadna wtyczka nie zarejestrowała poleceń "
                                                 "(zob. vostra plugins).")
                                   : " Dostępne polecenia:" + known));
  }

  WatchingSink watch(host.messages);
  services::CommandOutcome outcome;
  Status result;
  {
    MessageSinkScope scope(host, &watch);
    result = host.plugins->RunCommand(name, &outcome);
  }

  const std::vector<std::string> written = StillThere(outcome.published);
  for (const std::string& path : written)
    std::fprintf(stderr, "Zapisano plik: %s\n", ShownName(platform::SystemPathText(path)).c_str());
  if (host.breakRequested.load()) {
    // Esc in the progress window counts as Ctrl+C.
    const int signal = platform::BreakSignal();
    const std::string what = signal ? platform::BreakName(signal) : "Ctrl+C";
    if (written.empty()) {
      PrintError("polecenie przerwane (" + what + "), nie zapisano pliku.");
      return Status(StatusCode::kInterrupted, "", signal ? signal : platform::kBreakInterrupt);
    }
    // A published file stays: the status says what the break left undone after it.
    if (!host.leftByBreak.empty()) {
      std::string left;
      for (const std::string& step : host.leftByBreak) left += (left.empty() ? "" : ", ") + step;
      PrintError("polecenie przerwane (" + what + ") po zapisaniu pliku; nie wykonano: " + left +
                 ".");
      return Status(StatusCode::kPartial, "");
    }
  }
  // Whatever failed was told where it happened.
  const bool failed = !result.ok() || watch.failed() || outcome.deliveryFailed;
  if (!written.empty()) return failed ? Status(StatusCode::kPartial, "") : Status();
  if (failed) return Status(StatusCode::kFailed, "");
  if (outcome.cancelled) return Status(StatusCode::kCancelled, "");
  return Status();  // a command that writes no file ran to its end
}

Status ListPlugins(Host& host) {
  std::string text = DescribePlugins(*host.plugins, host.plugins->Folder());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return Status();
}

// Makes the folder of the database and the settings folder, so that a fresh machine works.
Status PrepareFolders(const HostOptions& options) {
  std::error_code error;
  fs::path dbFolder = platform::Utf8Path(options.dbPath).parent_path();
  if (!dbFolder.empty()) fs::create_directories(dbFolder, error);
  if (error)
    return Fail(StatusCode::kIoError, "nie można utworzyć folderu bazy danych " +
                                          platform::PathUtf8(dbFolder) + ": " + error.message());
  fs::create_directories(platform::Utf8Path(options.configDir), error);
  if (error)
    return Fail(StatusCode::kIoError, "nie można utworzyć folderu ustawień " + options.configDir +
                                          ": " + error.message());
  return Status();
}

// The program's work; the status decides its exit status.
Status RunProgram(const std::vector<std::string>& args) {
  std::error_code cwdError;
  std::string currentDir = platform::PathUtf8(fs::current_path(cwdError));
  std::map<std::string, std::string> environment;  // the variables asked for, in UTF-8
  Result<CommandLine> parsed = ParseCommandLine(
      args,
      [&environment](const char* name) -> const char* {
        std::string& value = environment[name];
        return platform::GetEnvironment(name, &value) ? value.c_str() : nullptr;
      },
      currentDir);
  if (!parsed.ok()) return Fail(StatusCode::kUsage, parsed.failure().message());
  const CommandLine& line = *parsed;
  if (line.help) {
    std::fputs(UsageText(), stdout);
    return Status();
  }
  if (line.version) {
    std::fputs(VersionText(), stdout);
    return Status();
  }
  const std::vector<std::string>& command = line.command;
  const std::string verb = command.empty() ? std::string() : command[0];
  if (!verb.empty() && verb != "db" && verb != "run" && verb != "plugins" && verb != "check" &&
      verb != "settings")
    return Fail(StatusCode::kUsage,
                "nieznane polecenie \"" + ShownName(verb) + "\". Lista poleceń: vostra --help.");
  if (verb == "plugins" && command.size() != 1)
    return Fail(StatusCode::kUsage, "polecenie plugins nie przyjmuje argumentów.");
  // A check reads one file and needs neither the database nor the settings.
  if (verb == "check") return RunCheckCommand({command.begin() + 1, command.end()});
  // The settings need the settings folder only (a set makes it).
  if (verb == "settings")
    return RunSettingsCommand(line.options.configDir, {command.begin() + 1, command.end()});
  if (Status s = PrepareFolders(line.options); !s.ok()) return s;

  Host host(line.options);
  CurrentHostScope current(&host);
  services::InstallBreakHandler(host);

  if (verb == "db") {
    std::vector<std::string> dbArgs(command.begin() + 1, command.end());
    return RunDbCommand(host, dbArgs);
  }

  host.plugins->LoadAll();
  if (verb != "plugins") {
    for (const LoadedPlugin& plugin : host.plugins->Loaded())
      if (plugin.refused)
        PrintError("wtyczka " +
                   ShownName(platform::PathUtf8(platform::Utf8Path(plugin.path).filename())) +
                   " nie została załadowana (szczegóły: vostra plugins).");
  }

  Status status;
  if (verb == "plugins") {
    status = ListPlugins(host);
  } else if (verb == "run") {
    status = RunNamedCommand(host, command);
  } else {
    status = RunMainWindow(host);
  }
  host.plugins->UnloadAll();
  return status;
}

// What a command wrote to standard output must have reached it: output lost to a full disk or
// a closed file is a failure of the command, never a success.
Status OutputDelivered(Status status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const std::string why = errno != 0 ? std::strerror(errno) : "błąd zapisu";
  PrintError("nie można pisać na standardowe wyjście: " + why + ".");
  return status.ok() ? Status(StatusCode::kIoError, why) : status;
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  return ExitStatus(OutputDelivered(RunProgram(args)));
}

}  // namespace host::app
