// The date range of a dialog (HostDateRangeEvent): the button that toggles between a day and its
// month, and "+" / "-" that step the range by its own length or by a month.
#include <cstring>

#include "core/calendar.h"
#include "dialog/dialogs.h"

namespace host::dialog {
namespace {

// Writes a date into a date field's buffer (nine bytes); a year beyond 1..9999 empties it.
void WriteStored(char* buffer, const calendar::Date& date) {
  const std::string text = calendar::StoredText(date);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

int Dialogs::DateRangeEvent(int item, int event, int buttonId, int fromId, int toId, int months) {
  Dialog* d = Top();
  if (d == nullptr || months < 1) return -1;
  const bool toggle = event == kEventPressed && item == buttonId;
  const bool step = event == kEventStepForward || event == kEventStepBack;
  if (!toggle && !step) return -1;
  char* fromText = d->ItemBuffer(fromId);
  char* toText = d->ItemBuffer(toId);
  if (fromText == nullptr || toText == nullptr) return -1;
  using calendar::Date;
  Date from, to;
  if (!calendar::ParseStoredText(fromText, &from)) from = calendar::Today(&host_);
  if (!calendar::ParseStoredText(toText, &to) ||
      calendar::DaysFromCivil(to) < calendar::DaysFromCivil(from))
    to = from;
  const bool wholeMonth = from.day == 1 && to == calendar::MonthEnd(from);
  if (toggle) {
    if (from == to) {
      from.day = 1;
      to = calendar::MonthEnd(from);
    } else {
      to = from;
    }
  } else {
    const int direction = event == kEventStepForward ? 1 : -1;
    if (wholeMonth) {
      // A month step; `months` months make a year.
      int index = from.month - 1 + direction;
      int year = from.year;
      if (index < 0) index += months, --year;
      if (index >= months) index -= months, ++year;
      from = Date{year, index % 12 + 1, 1};
      to = calendar::MonthEnd(from);
    } else {
      const std::int64_t length = calendar::DaysFromCivil(to) - calendar::DaysFromCivil(from) + 1;
      from = calendar::CivilFromDays(calendar::DaysFromCivil(from) + direction * length);
      to = calendar::CivilFromDays(calendar::DaysFromCivil(to) + direction * length);
    }
  }
  WriteStored(fromText, from);
  WriteStored(toText, to);
  d->Refresh();
  return 0;
}

}  // namespace host::dialog
