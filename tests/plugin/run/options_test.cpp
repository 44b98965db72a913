// The options in "WtyczkiG.ini" (section "ZantoriaMK") and the default month range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/host_imports.h"
#include "frame/settings.h"
#include "import_patch.h"
#include "platform/platform.h"
#include "run_fixture.h"
#include "services/services.h"

namespace {

using plugin::CZantoriaKHTowary;
using run_test::RunHost;

// Builds a std::string from a NUL-terminated char field, so the expectations compare the field's
// text rather than its address.
std::string Text(const char* field) { return std::string(field); }

TEST(Options, MissingSectionGivesZerosAndTheDefaultFile) {
  RunHost h;
  CZantoriaKHTowary x{};
  // The 0x5A fill means each zero or empty field read back below must have been written by
  // LoadOptions; the zeroing by x{} alone would not show that.
  std::memset(&x.optionsBlock, 0x5A, sizeof x.optionsBlock);

  x.LoadOptions();

  const plugin::OptionsBlock& o = x.optionsBlock;
  EXPECT_EQ(o.scope.get(), 0);
  EXPECT_EQ(o.sending.get(), 0);
  EXPECT_EQ(o.options.get(), 0);
  EXPECT_EQ(o.contractorCodeMode.get(), 0);
  EXPECT_EQ(o.schemaIndex.get(), 0);
  EXPECT_EQ(Text(o.dateFrom), "");
  EXPECT_EQ(Text(o.dateTo), "");
  // With no stored file name, the field falls back to VOSTRA.TXT in the host's export folder.
  EXPECT_EQ(Text(o.fileName), h.ExportPath());
  for (const auto& name : o.rejestr) EXPECT_EQ(Text(name), "");
}

TEST(Options, StoredValuesAreReadIntoTheirFields) {
  RunHost h;
  // "/tmp/" plus 130 characters gives 135 characters, past the 120 that fileName holds, so the
  // load has to cut it.
  const std::string longName = "/tmp/" + std::string(130, 'x');
  // The five Opcje numbers fill scope, sending, options, contractorCodeMode and schemaIndex in
  // that order. Schema index 3 selects [DekrSchema_4], so the registers come from there and the
  // WRONG in [DekrSchema_1] must stay unread.
  h.WriteSettings("[ZantoriaMK]\nOpcje=1,2,5,0,3\nDates=20240101,20240131\nFile=" + longName +
                  "\n[DekrSchema_4]\nRejestr1=R1\nRejestr2=R2\nRejestr3=R3\nRejestr4=R4\n"
                  "[DekrSchema_1]\nRejestr1=WRONG\n");
  CZantoriaKHTowary x{};

  x.LoadOptions();

  const plugin::OptionsBlock& o = x.optionsBlock;
  EXPECT_EQ(o.scope.get(), 1);
  EXPECT_EQ(o.sending.get(), 2);
  EXPECT_EQ(o.options.get(), 5);
  EXPECT_EQ(o.contractorCodeMode.get(), 0);
  EXPECT_EQ(o.schemaIndex.get(), 3);
  EXPECT_EQ(Text(o.dateFrom), "20240101");
  EXPECT_EQ(Text(o.dateTo), "20240131");
  EXPECT_EQ(Text(o.fileName), longName.substr(0, 120));  // cut to the field's 120 characters
  EXPECT_EQ(Text(o.rejestr[0]), "R1");
  EXPECT_EQ(Text(o.rejestr[3]), "R4");
}

TEST(Options, SavedOptionsReadBackTheSame) {
  RunHost h;
  CZantoriaKHTowary saved{};
  plugin::OptionsBlock& o = saved.optionsBlock;
  o.scope.set(3);
  o.sending.set(2);
  o.options.set(6);  // bit 1 is kept although nothing in the file depends on it
  o.contractorCodeMode.set(5);
  o.schemaIndex.set(1);
  std::strcpy(o.dateFrom, "20240201");
  std::strcpy(o.dateTo, "20240229");
  // The path is stored as Mazovia bytes, as the host keeps text, so the read-back below compares
  // against the same bytes.
  std::strcpy(o.fileName, run_test::Mazovia("/tmp/eksport/pliki ąę/VOSTRA.TXT").c_str());
  std::strcpy(o.rejestr[0], "SPRZ");
  std::strcpy(o.rejestr[2], run_test::Mazovia("KORĘ").c_str());

  saved.SaveOptions();

  CZantoriaKHTowary loaded{};
  loaded.LoadOptions();
  const plugin::OptionsBlock& l = loaded.optionsBlock;
  EXPECT_EQ(l.scope.get(), 3);
  EXPECT_EQ(l.sending.get(), 2);
  EXPECT_EQ(l.options.get(), 6);
  EXPECT_EQ(l.contractorCodeMode.get(), 5);
  EXPECT_EQ(l.schemaIndex.get(), 1);
  EXPECT_EQ(Text(l.dateFrom), "20240201");
  EXPECT_EQ(Text(l.dateTo), "20240229");
  EXPECT_EQ(Text(l.fileName), Text(o.fileName));
  EXPECT_EQ(Text(l.rejestr[0]), "SPRZ");
  // rejestr[1] was never set on the zero-initialized block; an empty register must survive the
  // save and load as empty.
  EXPECT_EQ(Text(l.rejestr[1]), "");
  EXPECT_EQ(Text(l.rejestr[2]), Text(o.rejestr[2]));
  // The registers belong to the chosen schema.
  EXPECT_NE(h.Settings().find("[DekrSchema_2]"), std::string::npos);
  // Save writes the five numbers in field order, and schema index 1 goes to [DekrSchema_2]: the
  // index plus one.
  EXPECT_NE(h.Settings().find("Opcje=3,2,6,5,1"), std::string::npos);
}

TEST(Options, MonthRange) {
  struct Case {
    int year, month;
    const char* from;
    const char* to;
  };
  // The cases cover February in a leap year (29 days) and outside one (28), plus December, January
  // and a 30-day month.
  const Case cases[] = {
      {2024, 2, "20240201", "20240229"},  {2023, 2, "20230201", "20230228"},
      {2024, 12, "20241201", "20241231"}, {2024, 1, "20240101", "20240131"},
      {2024, 4, "20240401", "20240430"},
  };
  RunHost h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
    // Nine bytes fit an eight-digit YYYYMMDD date and its terminating NUL.
    char from[9] = {}, to[9] = {};
    plugin::GetStartEndMonthDate(from, to, c.year, c.month);
    EXPECT_STREQ(from, c.from);
    EXPECT_STREQ(to, c.to);
  }
}

// A structured exception inside the month computation is reported under the operation's name
// and raised again with its code; the operation's scope is left on the way out.
TEST(Options, MonthRangeFaultIsReportedAndRaisedAgain) {
  RunHost h;
  // Replaces the host's add-days import, used by the month computation, with one that raises a
  // structured exception with this code.
  testing_support::ImportPatch patch(
      kPos_HostDateAddDays,
      +[](char*, int) { platform::RaiseException(0xC0000094u, 0, 0, nullptr); });

  char from[9] = {}, to[9] = {};
  std::uint32_t raised = 0;
  // The fault report goes to stderr, so it is captured here to check its text.
  testing::internal::CaptureStderr();
  try {
    plugin::GetStartEndMonthDate(from, to, 2024, 2);
  } catch (const platform::SE_Exception& e) {
    raised = e.code();
  }
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(raised, 0xC0000094u);
  EXPECT_NE(report.find("0xC0000094"), std::string::npos) << report;
  EXPECT_NE(report.find("CZantoriaKHTowary::GetStartEndMonthDate"), std::string::npos) << report;
  // No command scope may stay open after the exception has passed out of GetStartEndMonthDate.
  EXPECT_TRUE(h.host().services->scopes().empty());
}

}  // namespace
