// The check of an export file as a command of the program and as a report for the main window.
#include "app/check_command.h"

#include <cstdio>

#include "core/encoding.h"
#include "platform/files.h"
#include "services/export_check.h"

namespace host::app {

// Every finding is counted, but only the first maxFindings reach `line`, each naming the file by
// the shown name. Once the check ends, one extra line tells how many were left out: with the
// default 1000 and 1003 findings, 1000 lines are printed, then "… i 3 dalszych uwag". Lines
// already sent stay sent if the read fails later.
int CheckFileReport(const std::string& pathUtf8,
                    const std::function<void(const std::string&)>& line, std::string* unreadable,
                    std::size_t maxFindings, const std::string* shownName) {
  const std::string name = shownName ? *shownName : platform::SystemPathText(pathUtf8);
  std::size_t findings = 0;
  // The counter is incremented before the comparison, so counting goes on past the limit and the
  // line at 377 knows the full total.
  auto sink = [&](const services::CheckFinding& finding) {
    if (++findings <= maxFindings) line(services::FormatFinding(name, finding));
  };
  Result<services::CheckSummary> checked = services::CheckExportFile(pathUtf8, sink);
  if (!checked.ok()) {
    if (unreadable)
      *unreadable = "Nie można odczytać pliku " + platform::SystemPathText(pathUtf8) + ": " +
                    checked.failure().message() + ".";
    return kCheckUnreadable;
  }
  const services::CheckSummary& summary = *checked;
  if (findings > maxFindings)
    line("… i " + std::to_string(findings - maxFindings) + " dalszych uwag (nie wypisano).");
  for (const std::string& text : services::FormatSummary(summary)) line(text);
  // Only summary.errors decides the verdict, so a file with warnings alone is still kCheckSound.
  return summary.errors == 0 ? kCheckSound : kCheckErrors;
}

Status RunCheckCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    const std::string why = "polecenie check wymaga jednego pliku: vostra check PLIK";
    std::fprintf(stderr, "vostra: %s\n", why.c_str());
    return Status(StatusCode::kUsage, why);
  }
  std::string unreadable;
  const int verdict = CheckFileReport(
      args[0], [](const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); },
      &unreadable);
  // Buffered stdout is flushed before anything is written to stderr, so the report comes before
  // the error message when both streams go to one terminal.
  std::fflush(stdout);
  switch (verdict) {
    case kCheckSound:
      return Status();
    case kCheckErrors:
      // The message is empty because the report already printed on stdout describes the errors.
      return Status(StatusCode::kFailed, "");  // the report says which
    default:
      std::fprintf(stderr, "vostra: %s\n", ShownText(unreadable).c_str());
      return Status(StatusCode::kUnreadable, unreadable);
  }
}

}  // namespace host::app
