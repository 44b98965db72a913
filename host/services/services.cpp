// The Services object, messages, state flags, the break test, the scope trace and the
// exception reporter.
#include "services/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "core/encoding.h"
#include "platform/files.h"
#include "platform/module_entry.h"
#include "platform/platform.h"
#include "services/internal.h"
#include "services/markup.h"

namespace host::services {

// --- Helpers ------------------------------------------------------------------------------

Services* CurrentServices() {
  Host* host = Current();
  return host ? host->services.get() : nullptr;
}

void ShowErrorUtf8(const std::string& text) {
  Host* host = Current();
  // The UTF-8 text is converted with Utf8ToMazoviaLossy before it reaches the sink. With no host
  // or no sink the error is dropped silently.
  if (host && host->messages) host->messages->ShowError(Utf8ToMazoviaLossy(text));
}

int ShowMessageUtf8(const std::string& title, const std::string& text, int flags) {
  Host* host = Current();
  // Returns 0 with no host or sink, the same value ConsoleMessageSink::ShowError returns. The
  // console sink's Show returns 1.
  if (!host || !host->messages) return 0;
  return host->messages->Show(Utf8ToMazoviaLossy(title), Utf8ToMazoviaLossy(text), flags);
}

// --- Console messages ---------------------------------------------------------------------

namespace {
void PrintBox(const std::string& title, const std::string& text) {
  std::string out;
  // A non-empty title gets its own line ending in ":". Example, if markup rendering leaves the
  // texts as they are: title "T" and text "a\nb" give "T:\n  a\n  b\n".
  if (!title.empty()) out += RenderMarkupPlain(title) + ":\n";
  const std::string body = RenderMarkupPlain(text);
  // Each line of the text indented under its title; the box ends with a line feed.
  for (std::string_view line : SplitLines(body)) out.append("  ").append(line).append("\n");
  out = ShownText(out);  // a name in a message moves no cursor
  // The box is written and flushed at once, so it is out on standard error before the caller goes
  // on.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void ClearStatusLine() {
  // Does nothing when there is no current host, so it is harmless to call before any Services
  // exists or after it has gone.
  if (Services* services = CurrentServices()) services->statusLine().Clear();
}

int ConsoleMessageSink::Show(const std::string& title, const std::string& text, int flags) {
  (void)flags;  // a notice (0x200) is printed once like a box; no one waits on the console
  // The progress line is cleared first, so the box does not start in the middle of it.
  if (statusLine_) statusLine_->Clear();
  PrintBox(title, text);
  // Always answers 1, whatever flags asked for.
  return 1;
}

void ConsoleMessageSink::CloseNotice() {}

int ConsoleMessageSink::ShowError(const std::string& text) {
  if (statusLine_) statusLine_->Clear();
  PrintBox("Błąd"_mz, text);
  return 0;
}

// --- Services -----------------------------------------------------------------------------

Services::Services(Host& host) : host_(host) {
  // The sink keeps a pointer to this object's statusLine_, so it must not outlive Services. The
  // destructor resets it.
  host_.consoleMessages = std::make_unique<ConsoleMessageSink>(&statusLine_);
  // A sink the host already had is kept; the console sink only fills the gap.
  if (!host_.messages) host_.messages = host_.consoleMessages.get();
}

void ForgetBreakHandler(Host& host);

Services::~Services() {
  // Undoes the handler only if it was installed for this host; ForgetBreakHandler compares the
  // addresses.
  ForgetBreakHandler(host_);
  // host_.messages is cleared only when it points at the console sink about to be destroyed. A
  // sink from elsewhere stays in place.
  if (host_.messages == host_.consoleMessages.get()) host_.messages = nullptr;
  host_.consoleMessages.reset();
}

void Services::AppendLog(const std::string& utf8Line) {
  // With no config folder there is nowhere to log, so the line is dropped.
  if (host_.options.configDir.empty()) return;
  // The file is opened in append mode for each line, so nothing is held open between reports.
  // Binary mode writes '\n' as one byte.
  std::ofstream log(platform::Utf8Path(host_.options.configDir + "/vostra.log"),
                    std::ios::app | std::ios::binary);
  if (log) log << utf8Line << '\n';
}

// --- Break handler ------------------------------------------------------------------------

namespace {
// The one host the signal handler reaches; null while no handler is installed.
Host* g_breakHost = nullptr;

// Runs inside the signal handler: it only sets the host's atomic flag.
void OnBreak(int) {
  if (Host* host = g_breakHost) host->breakRequested.store(1);
}
}  // namespace

// The handler must never reach a host that is gone: its end puts the default action back.
void ForgetBreakHandler(Host& host) {
  // A call for a host other than the installed one leaves the handler in place.
  if (g_breakHost != &host) return;
  // The handler is removed before the pointer is cleared.
  platform::SetBreakHandler(nullptr);
  g_breakHost = nullptr;
}

void InstallBreakHandler(Host& host) {
  // The pointer is set before the handler goes in, so the first break already finds the host.
  g_breakHost = &host;
  platform::SetBreakHandler(OnBreak);
}

// --- Exception reporter -------------------------------------------------------------------

namespace {

// Builds one line from the code, the info pointer, the operation and the chain of open scopes. It
// prints the line on standard error and, with a Services present, also appends it to the log with
// a local-time stamp.
void ReportException(const char* name, std::uint32_t code, void* info, const void* args) {
  (void)args;
  Host* host = Current();
  Services* services = host ? host->services.get() : nullptr;
  // A null name leaves the operation empty, so the innermost open scope stands in for it below.
  std::string operation = name ? MazoviaToUtf8(name) : std::string();
  std::string chain;
  if (services) {
    for (const auto& scope : services->scopes()) {
      // Scopes are joined outermost first. Example: open scopes "A" then "B" give "A > B".
      if (!chain.empty()) chain += " > ";
      chain += MazoviaToUtf8(scope.name);
    }
  }
  if (operation.empty() && services && !services->scopes().empty())
    operation = MazoviaToUtf8(services->scopes().back().name);
  char head[96];
  // %08X pads the code to eight hex digits: 5 prints as 0x00000005. snprintf cuts the text at the
  // buffer's size.
  std::snprintf(head, sizeof head, "Wyjątek 0x%08X (informacja %p)", code, info);
  std::string line = std::string(head) + " w operacji \"" +
                     (operation.empty() ? std::string("(nieznana)") : operation) + "\"";
  if (!chain.empty()) line += "; ślad: " + chain;
  if (services) services->statusLine().Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (services) {
    // The stamp starts empty, so a failed localtime_r logs the line without a time.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    services->AppendLog(stamp + line);
  }
}

// The plug-in calls the reporter through the pointer: an entry.
ExceptionReportFn* g_reporter = platform::kEntry<&ReportException>;

// The scope trace's storage: the owning Services (so a leave after a host change is
// harmless) and the depth at which the scope was entered.
struct ScopeState {
  Services* services;
  std::uint64_t depth;
};
// The state is copied bytewise into the caller's ScopeTrace, so it must fit that storage;
// otherwise the build fails.
static_assert(sizeof(ScopeState) <= sizeof(ScopeTrace::storage));

}  // namespace

}  // namespace host::services

using host::services::CurrentServices;

// --- Messages -----------------------------------------------------------------------------

namespace {

// The current host's sink, or null with no host. The exported message functions then return 0 or
// do nothing.
host::MessageSink* Sink() {
  host::Host* host = host::Current();
  return host ? host->messages : nullptr;
}

VOSTRA_PRINTF(1, 0) std::string FormatV(const char* format, va_list args) {
  if (!format) return {};
  va_list again;
  // The first vsnprintf consumes args, so the copy taken beforehand feeds the second pass.
  va_copy(again, args);
  char small[1024];
  // Example: a 1500-character text gives count 1500, which is at least 1024. out is then sized
  // 1501 for the terminator, formatted again and cut back to 1500.
  int count = std::vsnprintf(small, sizeof small, format, args);
  std::string out;
  // A formatting error yields an empty text, and the message is still shown.
  if (count < 0) {
    out.clear();
  } else if (count < static_cast<int>(sizeof small)) {
    out.assign(small, static_cast<std::size_t>(count));
  } else {
    out.resize(static_cast<std::size_t>(count) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(count));
  }
  va_end(again);
  return out;
}

}  // namespace

extern "C" int HostMessageBox(const char* title, const char* text, int flags) {
  host::MessageSink* sink = Sink();
  if (!sink) return 0;
  return sink->Show(title ? title : "", text ? text : "", flags);
}

extern "C" int HostMessageBoxV(int, const char* title, const char* format, int flags,
                               va_list args) {
  host::MessageSink* sink = Sink();
  if (!sink) return 0;
  return sink->Show(title ? title : "", FormatV(format, args), flags);
}

extern "C" int HostMessageBoxF(int, const char* title, const char* format, int flags, int extra,
                               ...) {
  host::MessageSink* sink = Sink();
  if (!sink) return 0;
  va_list args;
  // extra is the last named parameter, so the format's arguments are those after it. extra itself
  // takes no part in the text.
  va_start(args, extra);
  std::string text = FormatV(format, args);
  va_end(args);
  return sink->Show(title ? title : "", text, flags);
}

extern "C" void HostMessageBoxClose() {
  if (host::MessageSink* sink = Sink()) sink->CloseNotice();
}

extern "C" int HostShowError(const char* text) {
  host::MessageSink* sink = Sink();
  if (!sink) return 0;
  return sink->ShowError(text ? text : "");
}

// --- State --------------------------------------------------------------------------------

extern "C" std::uint16_t HostGetStateFlags() {
  host::Host* host = host::Current();
  // With no host, 0 is returned and no flag reads as set.
  return host ? host->stateFlags : 0;
}

extern "C" void HostSetStateFlags(std::uint16_t flag, int on) {
  host::Host* host = host::Current();
  if (!host) return;
  // Example: flags 0x0005 with flag 0x0004 turned off become 0x0001. A flag already in the asked
  // state is left unchanged.
  if (on) {
    host->stateFlags = static_cast<std::uint16_t>(host->stateFlags | flag);
  } else {
    host->stateFlags = static_cast<std::uint16_t>(host->stateFlags & ~flag);
  }
}

extern "C" std::int32_t* HostGetUnattendedFlag() {
  host::Host* host = host::Current();
  // The address of the host's own field is returned, so the plug-in reads and writes it directly.
  // It is valid only while that host lives.
  return host ? &host->unattendedFlag : nullptr;
}

extern "C" std::int32_t* HostGetCodePage() {
  host::Host* host = host::Current();
  return host ? &host->codePage : nullptr;
}

extern "C" int HostCheckBreak() {
  host::Host* host = host::Current();
  if (!host) return 0;
  // pollUi, when set, runs on each check before the flag is read. The flag is not cleared here, so
  // after one break every later call returns 1.
  if (host->pollUi) host->pollUi();
  return host->breakRequested.load() != 0 ? 1 : 0;
}

// --- Scope trace and exception reporter ---------------------------------------------------

extern "C" void HostScopeEnter(ScopeTrace* scope, const char* name, const void*) {
  if (!scope) return;
  // With no current host the scope still stores a state with null services, so its leave does
  // nothing.
  host::services::ScopeState state{CurrentServices(), 0};
  if (state.services) {
    // depth is the index the new entry takes: with two scopes open it is 2.
    state.depth = state.services->scopes().size();
    state.services->scopes().push_back({scope, name ? name : ""});
  }
  // The storage is zeroed first, so its bytes past ScopeState are defined.
  std::memset(scope->storage, 0, sizeof scope->storage);
  std::memcpy(scope->storage, &state, sizeof state);
}

extern "C" void HostScopeLeave(ScopeTrace* scope) {
  if (!scope) return;
  host::services::ScopeState state{};
  std::memcpy(&state, scope->storage, sizeof state);
  // Only the services that entered the scope, and only if the scope is still on its stack:
  // leaving twice, or leaving a scope whose inner scopes were never left, stays consistent.
  if (state.services && state.services == CurrentServices()) {
    auto& scopes = state.services->scopes();
    // Cutting back to depth drops this scope and any inner scope left open. Example: with A, B, C
    // open, leaving B at depth 1 leaves only A.
    if (state.depth < scopes.size() && scopes[state.depth].trace == scope)
      scopes.resize(state.depth);
  }
  // With services now null, a second leave of the same scope changes nothing.
  std::memset(scope->storage, 0, sizeof scope->storage);
}

// Hands out the address of the pointer, so the plug-in reaches whatever g_reporter holds when it
// calls.
extern "C" ExceptionReportFn** HostGetExceptionReporter() { return &host::services::g_reporter; }
