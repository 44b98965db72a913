// How the host reports trouble: a Status (a code and a Polish message for a person) or, for a
// function that gives something back, a Result<T> (a value or a status).
//
// A Status that is fine costs one null pointer; a failure owns its code, message and cause.
// Both are [[nodiscard]]: a caller says at every call what it does with a failure. Messages
// are UTF-8 and built once, where the failure is known; callers may put context before them
// (Prefixed). The cause keeps the system's own code (errno, or SQLite's extended result code)
// so that tests and callers can tell one failure of the system from another.
//
// The host's C++ interfaces (store, services, app) report through these; only the structured
// exception of the binary interface crosses into a module, and the program turns a status into
// its exit status through the one table of ExitStatus. Not thread-safe per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace host {

enum class StatusCode : std::uint8_t {
  kOk = 0,
  kNotFound,     // no such file, record, section or key
  kInvalid,      // an input or a request that cannot be taken as it is
  kCorrupt,      // stored data that cannot be read: a damaged database, no settings file
  kBusy,         // held by another writer: a lock, the database's write lock
  kIoError,      // the system refused a read or a write (cause: errno)
  kDatabase,     // the database failed otherwise (cause: SQLite's extended result code)
  kModuleFault,  // a structured exception of a module (cause: its code)
  kFailed,       // a command did not do its work (it told why where it happened)
  kCancelled,    // the user cancelled a dialog
  kUsage,        // a command line the program does not understand
  kPartial,      // the file was written, but what was to follow it failed
  kUnreadable,   // the file a command was to read cannot be read at all
  kInterrupted,  // broken off by the user
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // fine
  Status(StatusCode code, std::string message, int cause = 0);
  Status(const Status& other) : rep_(other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr) {}
  Status& operator=(const Status& other);
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;
  ~Status() = default;

  static Status Ok() { return Status(); }
  static Status NotFound(std::string message) {
    return {StatusCode::kNotFound, std::move(message)};
  }
  static Status Invalid(std::string message) { return {StatusCode::kInvalid, std::move(message)}; }
  static Status Corrupt(std::string message, int cause = 0) {
    return {StatusCode::kCorrupt, std::move(message), cause};
  }
  static Status Busy(std::string message) { return {StatusCode::kBusy, std::move(message)}; }
  // The one conversion of an errno value: the system's own words (strerror) as the message.
  static Status FromErrno(int error);

  bool ok() const { return rep_ == nullptr; }
  StatusCode code() const { return rep_ ? rep_->code : StatusCode::kOk; }
  // Empty when fine.
  const std::string& message() const;
  // errno, SQLite's extended code or an exception code; 0 when the failure has none.
  int cause() const { return rep_ ? rep_->cause : 0; }

  // The same failure with `prefix` before its message and `suffix` after it ("Nie można zapisać
  // pliku X: " + message + ".").
  Status Prefixed(std::string_view prefix, std::string_view suffix = {}) const;

 private:
  struct Rep {
    StatusCode code;
    int cause;
    std::string message;
  };
  std::unique_ptr<Rep> rep_;
};

// A value, or the status that says why there is none. Never holds a fine status without a
// value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}        // NOLINT: implicit
  Result(Status status) : state_(std::in_place_index<1>, std::move(status)) {  // NOLINT
    if (std::get<1>(state_).ok())
      std::get<1>(state_) = Status(StatusCode::kInvalid, "brak wartości");
  }

  bool ok() const { return state_.index() == 0; }
  // Fine when there is a value.
  Status status() const { return ok() ? Status() : std::get<1>(state_); }
  const Status& failure() const { return std::get<1>(state_); }  // only when !ok()

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Status> state_;
};

// The program's exit status for a status code, from one table (status.cpp): 0 fine, 2 a wrong
// command line or a file to check that cannot be read, 3 written but not all done, 130
// interrupted, 1 any other failure.
int ExitStatus(StatusCode code);
// The same; a kInterrupted status whose cause is the number of the signal that broke the run
// off ends as a shell reports a program ended by that signal: 128 + the number.
int ExitStatus(const Status& status);

}  // namespace host
