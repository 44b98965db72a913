// The guarded operations under a structured exception: a host call inside them is made to raise
// one (through the plug-in's own import entry, the seam every host call passes), and the
// operation must report it under its name, release what it holds, leave its scope trace and
// raise the same code again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import_patch.h"
#include "platform/platform.h"
#include "writer_fixture.h"

namespace {

#define VOSTRA_IMPORT_POSITION(pos, ord, Name, Ret, Params) constexpr int kPos##Name = pos;
VOSTRA_HOST_IMPORTS(VOSTRA_IMPORT_POSITION)
#undef VOSTRA_IMPORT_POSITION

constexpr std::uint32_t kFaultCode = 0xE0DB0001;
int g_faultInfo;

struct Observed {
  int enters = 0;
  int leaves = 0;
  int frees = 0;
  int reports = 0;
  std::string name;
  std::uint32_t code = 0;
  void* info = nullptr;
  const void* args = nullptr;
} g_seen;

plugin::HostEntry g_realEnter, g_realLeave, g_realFree;

void VOSTRA_MEMBER CountingEnter(ScopeTrace* scope, const char* name, const void* first) {
  ++g_seen.enters;
  reinterpret_cast<HostScopeEnter_fn*>(g_realEnter)(scope, name, first);
}
void VOSTRA_MEMBER CountingLeave(ScopeTrace* scope) {
  ++g_seen.leaves;
  reinterpret_cast<HostScopeLeave_fn*>(g_realLeave)(scope);
}
void CountingFree(HostCursor* cursor) {
  ++g_seen.frees;
  reinterpret_cast<HostCursorFree_fn*>(g_realFree)(cursor);
}
void Report(const char* name, std::uint32_t code, void* info, const void* args) {
  ++g_seen.reports;
  g_seen.name = name;
  g_seen.code = code;
  g_seen.info = info;
  g_seen.args = args;
}
std::int32_t RaisingRound(double, int) { throw platform::SE_Exception(kFaultCode, &g_faultInfo); }
int RaisingNext(HostCursor*) { throw platform::SE_Exception(kFaultCode, &g_faultInfo); }
int RaisingFind(int) { throw platform::SE_Exception(kFaultCode, &g_faultInfo); }

// Swaps import entries for the test and puts everything back.
class GuardedTest : public writer_test::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    g_seen = Observed{};
    reporter_ = plugin::HostGetExceptionReporter();
    savedReporter_ = *reporter_;
    *reporter_ = &Report;
    g_realEnter = Swap(kPosHostScopeEnter, &CountingEnter);
    g_realLeave = Swap(kPosHostScopeLeave, &CountingLeave);
    g_realFree = Swap(kPosHostCursorFree, &CountingFree);
  }
  void TearDown() override {
    while (!patches_.empty()) patches_.pop_back();  // last patched, first put back
    *reporter_ = savedReporter_;
    WriterTest::TearDown();
  }
  template <class Fn>
  plugin::HostEntry Swap(int position, Fn* replacement) {
    patches_.push_back(std::make_unique<testing_support::ImportPatch>(position, replacement));
    return patches_.back()->original<void()>();
  }
  void ExpectReported(const char* name) {
    EXPECT_EQ(g_seen.reports, 1);
    EXPECT_EQ(g_seen.name, name);
    EXPECT_EQ(g_seen.code, kFaultCode);
    EXPECT_EQ(g_seen.info, &g_faultInfo);
    EXPECT_NE(g_seen.args, nullptr);
    EXPECT_EQ(g_seen.enters, 1);
    EXPECT_EQ(g_seen.leaves, 1);
  }

  std::vector<std::unique_ptr<testing_support::ImportPatch>> patches_;
  ExceptionReportFn** reporter_ = nullptr;
  ExceptionReportFn* savedReporter_ = nullptr;
};

std::uint32_t RaisedCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::SE_Exception& e) {
    return e.code();
  }
  return 0;
}

TEST_F(GuardedTest, RateConversionReportsAndRaisesAgain) {
  Swap(kPosHostRoundToLong, &RaisingRound);
  EXPECT_EQ(RaisedCode([&] { x.przel_wal(25.0); }), kFaultCode);
  ExpectReported("przel_wal");
}

TEST_F(GuardedTest, PurchaseValueReleasesItsCursor) {
  Load(R"({"format": "vostra-host-data/1", "invoices": [
    {"documentId": 1, "kind": 811, "number": "FV 1", "issueDate": "2024-03-05",
     "positions": [{"name": "A", "quantity": 1, "vatCode": 1, "purchaseValue": 1}]}]})");
  x.kindHandle = kPositionsInvoiceDomestic;
  Swap(kPosHostCursorNext, &RaisingNext);
  EXPECT_EQ(RaisedCode([&] { x.DajWartoscDokumentuWCenachZakupu(1); }), kFaultCode);
  ExpectReported("CZantoriaKHTowary::DajWartoscDokumentuWCenachZakupu");
  EXPECT_EQ(g_seen.frees, 1);
}

TEST_F(GuardedTest, ContractorCodeReportsAndRaisesAgain) {
  Swap(kPosHostFindContractor, &RaisingFind);
  char out[256];
  EXPECT_EQ(RaisedCode([&] { x.NrKontrZantoria(5, 1, out); }), kFaultCode);
  ExpectReported("CZantoriaKHTowary::NrKontrZantoria");
}

#ifdef _WIN32
// On Windows the structured exceptions are the system's: a processor fault inside a host
// function, and an exception the host raises with RaiseException, reach the guarded operation
// as SE_Exception; the operation reports them and raises the code again for real.
int* volatile g_nowhere = nullptr;
std::int32_t FaultingRound(double, int) { return *g_nowhere; }  // an access violation
std::int32_t RaisingRoundForReal(double, int) {
  platform::RaiseException(kFaultCode, 0, 0, nullptr);
}

TEST_F(GuardedTest, ProcessorFaultInAHostFunctionIsReportedAndRaisedAgain) {
  constexpr std::uint32_t kAccessViolation = 0xC0000005u;
  Swap(kPosHostRoundToLong, reinterpret_cast<plugin::HostEntry>(&FaultingRound));
  EXPECT_EQ(RaisedCode([&] { x.przel_wal(25.0); }), kAccessViolation);
  EXPECT_EQ(g_seen.reports, 1);
  EXPECT_EQ(g_seen.name, "przel_wal");
  EXPECT_EQ(g_seen.code, kAccessViolation);
  EXPECT_NE(g_seen.info, nullptr);  // the exception's record
  EXPECT_EQ(g_seen.enters, 1);
  EXPECT_EQ(g_seen.leaves, 1);
}

TEST_F(GuardedTest, ExceptionRaisedByTheHostIsReportedAndRaisedAgain) {
  Swap(kPosHostRoundToLong, reinterpret_cast<plugin::HostEntry>(&RaisingRoundForReal));
  EXPECT_EQ(RaisedCode([&] { x.przel_wal(25.0); }), kFaultCode);
  EXPECT_EQ(g_seen.reports, 1);
  EXPECT_EQ(g_seen.code, kFaultCode);
  EXPECT_EQ(g_seen.enters, 1);
  EXPECT_EQ(g_seen.leaves, 1);
}
#endif

TEST_F(GuardedTest, NothingIsReportedWithoutAFault) {
  EXPECT_DOUBLE_EQ(x.przel_wal(25.0), 0.0025);
  char out[256];
  x.NrKontrZantoria(-5, 0, out);
  EXPECT_EQ(g_seen.reports, 0);
  EXPECT_EQ(g_seen.enters, 2);
  EXPECT_EQ(g_seen.leaves, 2);
}

}  // namespace
