// A break (Ctrl+C, SIGTERM, SIGHUP) asked for while the store writes or dumps: the write is
// rolled back whole and the dump ends, each with the signal as the status's cause (the exit
// status 128 + n). raise(2) reaches the handler on Linux only.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sstream>
#include <string>

#include "services/services.h"
#include "store/store.h"
#include "test_host.h"

namespace {

using host::StatusCode;

TEST(StoreBreak, AWriteIsRolledBackWholeAndADumpEnds) {
  testing_support::TestHost h;
  ASSERT_TRUE(h.Import(R"({"contractors":[{"id":1,"name":"A"}]})"));
  host::services::InstallBreakHandler(h.host());
  std::raise(SIGTERM);

  host::Status sample = h.host().store->Sample(50, 1);
  EXPECT_EQ(sample.code(), StatusCode::kInterrupted);
  EXPECT_EQ(host::ExitStatus(sample), 143);
  EXPECT_NE(sample.message().find("przerwano (SIGTERM)"), std::string::npos) << sample.message();

  std::ostringstream dump;
  host::Status dumped = h.host().store->Dump(dump);
  EXPECT_EQ(dumped.code(), StatusCode::kInterrupted);
  EXPECT_EQ(dumped.cause(), SIGTERM);

  // The sample replaced nothing: the contractor imported before is the only one.
  host::services::InstallBreakHandler(h.host());  // starts anew: no break asked for
  std::ostringstream whole;
  ASSERT_TRUE(h.host().store->Dump(whole).ok());
  EXPECT_NE(whole.str().find(R"("id":1,"code":"","name":"A")"), std::string::npos);
  EXPECT_EQ(whole.str().find(R"("id":2,)"), std::string::npos);
}

}  // namespace

#endif  // _WIN32
