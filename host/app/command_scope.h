// One command of a plug-in as the host runs it: the program's "run", the main window's menu,
// and tests that call a command's handler themselves.
//
// For its whole length the command holds the database's work lock (a second export of the
// same database, or an import, is refused at once with the holder named); when it opens its
// first output the store takes the export's snapshot (store.h); at its end every output it
// did not finish is discarded, its file locks are released, a snapshot still open is rolled
// back and its progress display is taken away. End() (or the destructor) ends it and hands
// back what it published. The Host must be current while the scope lives. Not thread-safe.
#pragma once

#include <string>

#include "core/host.h"
#include "core/status.h"
#include "services/staging.h"

namespace host::app {

class CommandScope {
 public:
  // `name`: the command's name (UTF-8) for those refused while it runs.
  CommandScope(Host& host, const std::string& name);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

  // A failure when the command may not run (the database is held by another: kBusy); the user
  // was told.
  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }
  services::CommandOutcome End();

 private:
  Host& host_;
  Status status_;
  bool ended_ = false;
};

}  // namespace host::app
