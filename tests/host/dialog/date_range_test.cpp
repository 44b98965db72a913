// The date-range helper of the dialogs (HostDateRangeEvent) on a dialog of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "dialog/dialogs.h"
#include "test_host.h"

namespace {

using host::dialog::DialogTemplate;
using host::dialog::TemplateItem;

constexpr int kFrom = 0x10;
constexpr int kTo = 0x11;
constexpr int kButton = 0x40;

// A dialog with the two date fields of a range and the button that toggles day and month.
DialogTemplate RangeDialog() {
  DialogTemplate t;
  t.id = 1;
  t.width = 40;
  t.height = 6;
  t.caption = "Zakres";
  auto add = [&t](std::uint16_t type, int id, int row, std::uint16_t maxLength) {
    TemplateItem item;
    item.type = type;
    item.id = static_cast<std::uint16_t>(id);
    item.column = 2, item.row = static_cast<std::int16_t>(row), item.width = 14, item.height = 1;
    item.maxLength = maxLength;
    item.editKind = host::dialog::kEditKindDate;
    t.items.push_back(item);
  };
  add(host::dialog::kEditField, kFrom, 1, 8);
  add(host::dialog::kEditField, kTo, 2, 8);
  add(host::dialog::kButton, kButton, 3, 0);
  add(host::dialog::kButton, host::dialog::kIdOk, 4, 0);
  t.items.back().hotKey = 0x8600;  // F12
  host::dialog::BindTemplate(t);
  return t;
}

// YYYYMMDD of a broken-down time, after mktime has normalised it.
std::string Stored(std::tm tm) {
  std::mktime(&tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

// Puts the process into a time zone whose date differs from Greenwich's right now (fourteen
// hours east in the afternoon, twelve hours west in the morning) and back afterwards.
class FarZone {
 public:
  FarZone() {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) old_ = old;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Three-letter zone names: the form both the C library of Linux and that of Windows read.
    setenv("TZ", utc.tm_hour >= 12 ? "EAS-14" : "WES+12", 1);
    tzset();
  }
  ~FarZone() {
    if (hadZone_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  FarZone(const FarZone&) = delete;
  FarZone& operator=(const FarZone&) = delete;

 private:
  bool hadZone_ = false;
  std::string old_;
};

// Without a start date the range starts from today, and today is the date on the user's wall:
// a step forward from an empty range gives tomorrow in local time.
TEST(DateRange, AnEmptyRangeStartsFromTodayInLocalTime) {
  testing_support::TestHost test;
  test.host().options.today.clear();  // the system clock's today
  test.host().options.keys = "F12";
  FarZone zone;

  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  ASSERT_NE(Stored(local), Stored(utc)) << "the zone does not move the date";
  std::tm tomorrow = local;
  tomorrow.tm_mday += 1;
  const std::string expected = Stored(tomorrow);

  const DialogTemplate t = RangeDialog();
  std::vector<unsigned char> data(t.dataSize, 0);
  int answer = 1;
  host::dialog::Dialogs& dialogs = *test.host().dialogs;
  dialogs.RunOwnTemplate(t, data.data(), [&](int, int event) {
    if (event == host::dialog::kEventOpen)
      answer = HostDateRangeEvent(0, host::dialog::kEventStepForward, kButton, kFrom, kTo, 12);
    return 0;
  });
  ASSERT_EQ(answer, 0);
  const auto* from = reinterpret_cast<const char*>(&data[t.items[0].dataOffset]);
  const auto* to = reinterpret_cast<const char*>(&data[t.items[1].dataOffset]);
  EXPECT_EQ(std::string(from), expected);
  EXPECT_EQ(std::string(to), expected);
}

}  // namespace
