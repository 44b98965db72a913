/*
 * Checks the host's calendar helpers. ParseStored takes a year-month-day from the first eight
 * characters, accepts only a real date of years 1 to 9999, and leaves its output unchanged when it
 * refuses. ParseStoredText also wants nothing after those eight digits. Day numbers count from
 * 1970-01-01 and convert both ways. Today uses the host's fixed date when that date is a real day,
 * and otherwise the system's local date.
 */
#include "core/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "core/host.h"
#include "test_host.h"

namespace {

using host::calendar::Date;

TEST(Calendar, StoredDatesAreRealDatesOfYearsOneTo9999) {
  struct Case {
    const char* text;
    bool real;
  };
  const Case cases[] = {
      {"20240229", true},   {"20230229", false}, {"19000229", false}, {"20000229", true},
      {"20240431", false},  {"20241231", true},  {"20241301", false}, {"20240100", false},
      {"00000101", false},  {"00010101", true},  {"99991231", true},  {"2024031", false},
      {"2024-03-1", false}, {"20240315x", true}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Seeded with 7/7/7 so that a refused text can be shown to leave the output exactly as it was.
    Date date{7, 7, 7};
    EXPECT_EQ(host::calendar::ParseStored(c.text, &date), c.real);
    if (!c.real) {
      EXPECT_EQ(date, (Date{7, 7, 7}));  // untouched
    }
  }
  // A HostDate is exactly eight digits before its terminator.
  Date date;
  EXPECT_FALSE(host::calendar::ParseStoredText("20240315x", &date));
  EXPECT_FALSE(host::calendar::ParseStoredText(nullptr, &date));
  EXPECT_TRUE(host::calendar::ParseStoredText("20240315", &date));
  EXPECT_EQ(date, (Date{2024, 3, 15}));
}

TEST(Calendar, DayNumbersRunBothWaysThroughLeapDaysAndCenturies) {
  EXPECT_EQ(host::calendar::DaysFromCivil({1970, 1, 1}), 0);
  auto between = [](Date a, Date b) {
    return host::calendar::DaysFromCivil(b) - host::calendar::DaysFromCivil(a);
  };
  EXPECT_EQ(between({2000, 2, 28}, {2000, 3, 1}), 2);
  // 1900 is divisible by 100 but not by 400, so it has no February 29. March 1 follows February 28
  // at once, while 2000 keeps its leap day.
  EXPECT_EQ(between({1900, 2, 28}, {1900, 3, 1}), 1);
  EXPECT_EQ(between({2023, 12, 31}, {2024, 12, 31}), 366);
  // Walks the whole span from 0001-01-01 to 9999-12-31 in steps of 97 days. Each day number must
  // give a real date that converts back to the same number.
  for (std::int64_t day = host::calendar::DaysFromCivil({1, 1, 1});
       day <= host::calendar::DaysFromCivil({9999, 12, 31}); day += 97) {
    const Date date = host::calendar::CivilFromDays(day);
    ASSERT_TRUE(host::calendar::IsRealDate(date)) << day;
    ASSERT_EQ(host::calendar::DaysFromCivil(date), day);
  }
  EXPECT_EQ(host::calendar::MonthEnd({2024, 2, 10}), (Date{2024, 2, 29}));
  EXPECT_EQ(host::calendar::StoredText({2024, 3, 7}), "20240307");
  // Year 10000 needs five digits and cannot be written in eight characters, so the text comes back
  // empty.
  EXPECT_EQ(host::calendar::StoredText({10000, 1, 1}), "");
}

TEST(Calendar, TheHostsTodayIsItsFixedDateOrTheSystemsLocalDate) {
  testing_support::TestHost test("20240315");
  EXPECT_EQ(host::calendar::Today(&test.host()), (Date{2024, 3, 15}));
  // February 29 of 2023 does not exist, so the fixed date is ignored and Today falls back to
  // SystemToday.
  test.host().options.today = "20230229";  // no such day: the clock decides
  EXPECT_EQ(host::calendar::Today(&test.host()), host::calendar::SystemToday());
  EXPECT_EQ(host::calendar::Today(nullptr), host::calendar::SystemToday());
  EXPECT_TRUE(host::calendar::IsRealDate(host::calendar::SystemToday()));
}

}  // namespace
