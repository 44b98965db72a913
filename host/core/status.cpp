// The host's status and the program's exit statuses (see status.h).
#include "core/status.h"

#include <cstring>

namespace host {

namespace {

// Every exit status of the program; a code that is not listed ends with 1 (a failure: the
// work was refused or did not get done).
struct ExitRow {
  StatusCode code;
  int exit;
};
constexpr ExitRow kExitStatuses[] = {
    {StatusCode::kOk, 0},             // the command ran to its end
    {StatusCode::kUsage, 2},          // a command line the program does not understand
    {StatusCode::kPartial, 3},        // the file was written; packing, mail, marks or settings not
    {StatusCode::kUnreadable, 2},     // check: the file cannot be read
    {StatusCode::kInterrupted, 130},  // Ctrl+C, as a shell reports a program ended by SIGINT
};
constexpr int kExitFailed = 1;

}  // namespace

Status::Status(StatusCode code, std::string message, int cause) {
  if (code == StatusCode::kOk) return;
  rep_ = std::make_unique<Rep>(Rep{code, cause, std::move(message)});
}

Status& Status::operator=(const Status& other) {
  if (this != &other) rep_ = other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr;
  return *this;
}

Status Status::FromErrno(int error) {
  return Status(StatusCode::kIoError, std::strerror(error), error);
}

const std::string& Status::message() const {
  static const std::string kNone;
  return rep_ ? rep_->message : kNone;
}

Status Status::Prefixed(std::string_view prefix, std::string_view suffix) const {
  if (!rep_) return Status();
  std::string message(prefix);
  message += rep_->message;
  message += suffix;
  return Status(rep_->code, std::move(message), rep_->cause);
}

int ExitStatus(StatusCode code) {
  for (const ExitRow& row : kExitStatuses)
    if (row.code == code) return row.exit;
  return kExitFailed;
}

int ExitStatus(const Status& status) {
  if (status.code() == StatusCode::kInterrupted && status.cause() > 0 && status.cause() < 64)
    return 128 + status.cause();
  return ExitStatus(status.code());
}

}  // namespace host
