#include "app/command_scope.h"

#include "core/encoding.h"
#include "dialog/dialogs.h"
#include "services/services.h"
#include "store/store.h"

namespace host::app {

namespace {

void Tell(Host& host, const std::string& utf8) {
  if (host.messages) host.messages->ShowError(Utf8ToMazoviaLossy(utf8));
}

}  // namespace

CommandScope::CommandScope(Host& host, const std::string& name) : host_(host) {
  if (!host_.store || !host_.services) {
    status_ = Status(StatusCode::kFailed, "brak bazy danych albo usług programu");
    ended_ = true;
    return;
  }
  host_.leftByBreak.clear();  // what a break left undone is told per command
  status_ = host_.store->LockForWork("polecenie \"" + name + "\"");
  if (!status_.ok()) {
    Tell(host_, status_.message());
    ended_ = true;
    return;
  }
  Host* h = &host_;
  host_.services->outputs().BeginCommand(
      [h] {
        Status snapshot = h->store->BeginSnapshot();
        if (!snapshot.ok()) Tell(*h, snapshot.message());
        return snapshot.ok();
      },
      [h] { return h->store->SnapshotSound(); });
}

CommandScope::~CommandScope() { End(); }

services::CommandOutcome CommandScope::End() {
  if (ended_) return {};
  ended_ = true;
  // Outputs first (their temporary files and locks go), then the database: a snapshot that
  // the marks did not end is rolled back with the work lock.
  services::CommandOutcome outcome = host_.services->outputs().EndCommand();
  host_.store->UnlockWork();
  // Its progress goes with it, before anyone writes what became of it.
  if (host_.dialogs) host_.dialogs->EndProgress();
  return outcome;
}

}  // namespace host::app
