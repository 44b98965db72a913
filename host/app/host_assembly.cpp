// Building and tearing down a Host: the one place that knows every subsystem, so it lives at
// the top of the host (core only declares the context and holds the pointers).
#include "app/plugins.h"
#include "core/host.h"
#include "dialog/dialogs.h"
#include "services/services.h"
#include "store/store.h"

namespace host {

Host::Host(HostOptions opts) : options(std::move(opts)) {
  unattendedFlag = options.unattended ? 1 : 0;
  store = std::make_unique<store::Store>(*this);
  services = std::make_unique<services::Services>(*this);
  dialogs = std::make_unique<dialog::Dialogs>(*this);
  plugins = std::make_unique<app::Plugins>(*this);
}

// Plug-ins go first: a module may still call the host while it shuts down.
Host::~Host() {
  plugins.reset();
  dialogs.reset();
  services.reset();
  store.reset();
}

}  // namespace host
