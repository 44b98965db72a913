// Messages, state flags, the break test, the scope trace and the exception reporter.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "recording_sink.h"
#include "services/services.h"
#include "test_host.h"

namespace {

using testing_support::TestHost;

using testing_support::RecordingSink;

// Passes its variable arguments on as a va_list, so the V entry point is driven the way a C caller
// with its own varargs would drive it; the leading 0 goes through unchanged.
int ShowMessageF(const char* title, const char* format, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int r = HostMessageBoxV(0, title, format, flags, args);
  va_end(args);
  return r;
}

// Each host starts with its console sink as the active sink, and the host owns it.
TEST(HostMessages, ServicesInstallTheConsoleSink) {
  TestHost t;
  ASSERT_NE(t.host().consoleMessages, nullptr);
  EXPECT_EQ(t.host().messages, t.host().consoleMessages.get());
}

TEST(HostMessages, FormattedBeforeTheySink) {
  TestHost t;
  RecordingSink sink;
  // Points the host's messages at the recording sink, so each call below can be checked field by
  // field.
  host::MessageSinkScope scope(t.host(), &sink);
  HostMessageBox("Blokada", "Ten format nie jest obsługiwany!"_mz, 1);
  HostMessageBoxF(15000, "STOP!!!", "%s", 0xF001, 0x6E2E,
                  "50% gotowe %d");  // the text is no format
  ShowMessageF("Uwaga", "Nie można otworzyć pliku: %s\n"_mz, 1, "/x/VOSTRA.TXT");
  HostMessageBox("Uwaga", "Pakowanie...", 0x200);
  HostMessageBoxClose();
  HostShowError("Nieudane pakowanie eksportowanego pliku.");
  // Five records: the close call is counted in noticesClosed and is not recorded as a message.
  ASSERT_EQ(sink.all.size(), 5u);
  EXPECT_EQ(sink.all[0].text, "Ten format nie jest obsługiwany!"_mz);
  EXPECT_EQ(sink.all[0].flags, 1);
  EXPECT_EQ(sink.all[1].title, "STOP!!!");
  // The text went in as the %s argument, so its own % signs are left as they are.
  EXPECT_EQ(sink.all[1].text, "50% gotowe %d");
  EXPECT_EQ(sink.all[1].flags, 0xF001);
  // The format's Mazovia bytes and its line feed are kept, and the argument is put in byte for
  // byte.
  EXPECT_EQ(sink.all[2].text, std::string("Nie można otworzyć pliku: "_mz) + "/x/VOSTRA.TXT\n");
  EXPECT_EQ(sink.all[3].flags, 0x200);
  EXPECT_EQ(sink.noticesClosed, 1);
  EXPECT_TRUE(sink.all[4].error);
}

TEST(HostMessages, ConsoleRendersTitleAndMarkupInUtf8) {
  TestHost t;
  testing::internal::CaptureStderr();
  ShowMessageF("Uwaga", "\x01tp40Ilość dok. sprzedaży:\t%d\nIlość korekt sprzed:\t%d\n"_mz, 1, 12,
               3);
  HostMessageBox("Uwaga", "Pakowanie...", 0x200);
  HostMessageBoxClose();
  HostShowError("Błąd"_mz);
  std::string out = testing::internal::GetCapturedStderr();
  // The console prints the title with a colon, then each line of the rendered markup, in UTF-8 and
  // indented by two blanks. The stop at 40 gives the same 17 and 19 blanks as the markup tests.
  EXPECT_EQ(out, "Uwaga:\n  Ilość dok. sprzedaży:" + std::string(17, ' ') +
                     "12\n  Ilość korekt sprzed:" + std::string(19, ' ') +
                     "3\nUwaga:\n  Pakowanie...\nBłąd:\n  Błąd\n");
}

TEST(HostState, FlagsUnattendedCodePageAndBreak) {
  TestHost t("20240315", /*unattended=*/true);
  // A fresh host has no state flags. HostSetStateFlags sets or clears only the given bits, as
  // 0x8001 and then 0x0001 show.
  EXPECT_EQ(HostGetStateFlags(), 0);
  HostSetStateFlags(0x8000, 1);
  HostSetStateFlags(0x0001, 1);
  EXPECT_EQ(HostGetStateFlags(), 0x8001);
  HostSetStateFlags(0x8000, 0);
  EXPECT_EQ(HostGetStateFlags(), 0x0001);

  // The pointer is the address of the host's own field, so reads through it see later changes of
  // that field.
  ASSERT_NE(HostGetUnattendedFlag(), nullptr);
  EXPECT_EQ(*HostGetUnattendedFlag(), 1);
  EXPECT_EQ(HostGetUnattendedFlag(), &t.host().unattendedFlag);
  ASSERT_NE(HostGetCodePage(), nullptr);
  EXPECT_EQ(*HostGetCodePage(), 1);

  int polled = 0;
  t.host().pollUi = [&] {
    if (++polled == 2) t.host().breakRequested = 1;  // Esc pressed while the run polls
  };
  // HostCheckBreak polls the UI before it reads breakRequested. The second poll sets the flag and
  // the same call already reports it, so the first call gives 0 and the second gives nonzero.
  EXPECT_EQ(HostCheckBreak(), 0);
  EXPECT_NE(HostCheckBreak(), 0);
  EXPECT_EQ(polled, 2);
}

TEST(HostState, NoCurrentHostFailsSafely) {
  // With no current host each entry point returns without touching one: null, 0, and a nonzero
  // result for the path.
  host::CurrentHostScope none(nullptr);
  EXPECT_EQ(HostGetUnattendedFlag(), nullptr);
  EXPECT_EQ(HostCheckBreak(), 0);
  EXPECT_EQ(HostMessageBox("a", "b", 1), 0);
  char path[16] = "x";
  EXPECT_NE(HostExpandPath(path, sizeof path), 0);
}

TEST(HostDiagnostics, ReporterNamesTheOperationOnStderrAndInTheLog) {
  TestHost t;
  ScopeTrace outer, inner;
  int firstArgument = 0;
  HostScopeEnter(&outer, "CZantoriaKHTowary::RunExport", &firstArgument);
  HostScopeEnter(&inner, "przel_wal", &firstArgument);
  ExceptionReportFn** reporter = HostGetExceptionReporter();
  ASSERT_NE(reporter, nullptr);
  ASSERT_NE(*reporter, nullptr);
  testing::internal::CaptureStderr();
  (*reporter)("przel_wal", 0xC0000094u, nullptr, &firstArgument);
  std::string out = testing::internal::GetCapturedStderr();
  HostScopeLeave(&inner);
  HostScopeLeave(&outer);
  EXPECT_NE(out.find("0xC0000094"), std::string::npos) << out;
  EXPECT_NE(out.find("\"przel_wal\""), std::string::npos) << out;
  // The scope trace is printed from the outermost to the innermost scope, joined by " > ".
  EXPECT_NE(out.find("CZantoriaKHTowary::RunExport > przel_wal"), std::string::npos) << out;
  // The same report goes to vostra.log in the host's config folder.
  std::string log = TestHost::ReadFile(t.host().options.configDir + "/vostra.log");
  EXPECT_NE(log.find("0xC0000094"), std::string::npos) << log;
  EXPECT_NE(log.find("przel_wal"), std::string::npos) << log;
  // Both scopes were left, so the stack is empty again.
  EXPECT_TRUE(t.host().services->scopes().empty());
}

// Leaving a scope pops it and every scope entered after it; leaving a scope that is no longer on
// the stack changes nothing.
TEST(HostDiagnostics, ScopesLeftOutOfOrderKeepTheStackSound) {
  TestHost t;
  ScopeTrace a, b, c;
  HostScopeEnter(&a, "a", nullptr);
  HostScopeEnter(&b, "b", nullptr);
  HostScopeEnter(&c, "c", nullptr);
  HostScopeLeave(&b);  // an exception skipped c's leave: b's leave drops c too
  ASSERT_EQ(t.host().services->scopes().size(), 1u);
  HostScopeLeave(&c);  // late and harmless
  HostScopeLeave(&b);  // twice: harmless
  ASSERT_EQ(t.host().services->scopes().size(), 1u);
  EXPECT_EQ(t.host().services->scopes()[0].name, "a");
  HostScopeLeave(&a);
  EXPECT_TRUE(t.host().services->scopes().empty());
}

}  // namespace

namespace {

// Ctrl+C reaches a Windows program through the console, not as a signal that the program can
// raise itself: these two run on Linux.
#ifndef _WIN32
TEST(HostBreak, FirstCtrlCAsksToStopTheSecondEndsTheProgram) {
  // The host belongs to this process, so that its folder goes when the test ends; the child
  // processes end without cleaning up.
  TestHost t;
  // Each EXPECT_EXIT block runs in a child process. One SIGINT only records the break request,
  // which HostCheckBreak reports as 1, so the child exits with 0; code 3 would mean the request
  // was lost.
  EXPECT_EXIT(
      {
        host::services::InstallBreakHandler(t.host());
        std::raise(SIGINT);
        std::_Exit(HostCheckBreak() == 1 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  // A second SIGINT before the request is handled ends the child by SIGINT itself, not by the
  // _Exit below.
  EXPECT_EXIT(
      {
        host::services::InstallBreakHandler(t.host());
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::_Exit(4);  // not reached: the second Ctrl+C ends the program
      },
      testing::KilledBySignal(SIGINT), "");
}

// The host is destroyed before the signal arrives, so SIGINT must take its default action and kill
// the child instead of writing into the destroyed host.
TEST(HostBreak, HandlerIsForgottenWithItsHost) {
  EXPECT_EXIT(
      {
        {
          TestHost t;
          host::services::InstallBreakHandler(t.host());
        }
        std::raise(SIGINT);  // the default action again: no write into a host that is gone
        std::_Exit(4);
      },
      testing::KilledBySignal(SIGINT), "");
}

#endif  // _WIN32

}  // namespace
