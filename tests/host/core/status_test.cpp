// The host's status: the exit status of every code, and what a failure keeps when it is
// copied, moved or given context.
#include "core/status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using host::Status;
using host::StatusCode;

TEST(StatusTest, EveryCodeHasTheExitStatusTheReadmeLists) {
  struct Case {
    StatusCode code;
    int exit;
  };
  const Case cases[] = {
      {StatusCode::kOk, 0},          {StatusCode::kUsage, 2},         {StatusCode::kPartial, 3},
      {StatusCode::kUnreadable, 2},  {StatusCode::kInterrupted, 130}, {StatusCode::kFailed, 1},
      {StatusCode::kCancelled, 1},   {StatusCode::kNotFound, 1},      {StatusCode::kBusy, 1},
      {StatusCode::kCorrupt, 1},     {StatusCode::kIoError, 1},       {StatusCode::kDatabase, 1},
      {StatusCode::kModuleFault, 1}, {StatusCode::kInvalid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(host::ExitStatus(Status(c.code, "")), c.exit);
  }
}

TEST(StatusTest, ARunBrokenOffBySignalEndsAsAShellReportsThatSignal) {
  struct Case {
    int signal;
    int exit;
  };
  const Case cases[] = {{0, 130}, {2, 130}, {15, 143}, {1, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(host::ExitStatus(Status(StatusCode::kInterrupted, "", c.signal)), c.exit);
  }
  // The cause of another failure (an errno) is no signal.
  EXPECT_EQ(host::ExitStatus(Status(StatusCode::kIoError, "", 15)), 1);
}

TEST(StatusTest, AFailureKeepsCodeMessageAndCauseThroughCopiesAndContext) {
  const Status failed(StatusCode::kIoError, "brak miejsca", 28);
  Status copy = failed;
  Status moved = std::move(copy);
  const Status framed = moved.Prefixed("Nie można zapisać pliku A: ", ".");
  EXPECT_EQ(framed.code(), StatusCode::kIoError);
  EXPECT_EQ(framed.cause(), 28);
  EXPECT_EQ(framed.message(), "Nie można zapisać pliku A: brak miejsca.");
  EXPECT_EQ(failed.message(), "brak miejsca");  // the original is untouched
  // Context never turns a fine status into a failure.
  EXPECT_TRUE(Status().Prefixed("x: ").ok());
  EXPECT_TRUE(Status().message().empty());
}

TEST(StatusTest, AResultHoldsAValueOrTheFailure) {
  host::Result<std::string> value = std::string("wartość");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "wartość");
  EXPECT_TRUE(value.status().ok());
  host::Result<std::string> none = Status::NotFound("brak klucza");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.failure().code(), StatusCode::kNotFound);
  // A fine status is no value: it cannot pass for one.
  host::Result<int> empty = Status();
  EXPECT_FALSE(empty.ok());
}

}  // namespace
