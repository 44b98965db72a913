// The export options in "WtyczkiG.ini", section "ZantoriaMK", and the default month range.
//
// The keys, their formats, widths and defaults are the rules of frame/setting_rules.h. A key
// that cannot be read leaves the zeros that loading starts from.
#include <cstring>

#include "exporter.h"
#include "frame/host_imports.h"
#include "frame/settings.h"
#include "platform/platform.h"

namespace plugin {
namespace {

constexpr const PartRule& kDateFrom = kDatesRule.parts[0];
constexpr const PartRule& kDateTo = kDatesRule.parts[1];
constexpr const PartRule& kFileName = kFileRule.parts[0];
static_assert(sizeof(OptionsBlock::dateFrom) == kDateFrom.length + 1);
static_assert(sizeof(OptionsBlock::dateTo) == kDateTo.length + 1);
static_assert(sizeof(OptionsBlock::fileName) == kFileName.length + 1);
static_assert(kOpcjeRule.partCount == 5);

std::int16_t Signed(const LeU16& field) { return static_cast<std::int16_t>(field.get()); }

}  // namespace

void CZantoriaKHTowary::LoadOptions() {
  OptionsBlock& o = optionsBlock;
  std::memset(&o, 0, sizeof o);

  // A number fills an int16: read into aligned locals and store them into the block's fields.
  std::int16_t opcje[5] = {};
  ReadSetting(kOpcjeRule, OptionsPlace(kOpcjeRule),
              {NumberTarget(&opcje[0]), NumberTarget(&opcje[1]), NumberTarget(&opcje[2]),
               NumberTarget(&opcje[3]), NumberTarget(&opcje[4])});
  o.scope.set(static_cast<std::uint16_t>(opcje[kOpcjeScope]));
  o.sending.set(static_cast<std::uint16_t>(opcje[kOpcjeSending]));
  o.options.set(static_cast<std::uint16_t>(opcje[kOpcjeOptions]));
  o.contractorCodeMode.set(opcje[kOpcjeCodeMode]);
  o.schemaIndex.set(opcje[kOpcjeSchema]);

  ReadSetting(kDatesRule, OptionsPlace(kDatesRule),
              {TextTarget(o.dateFrom, kDateFrom.length), TextTarget(o.dateTo, kDateTo.length)});
  ReadSetting(kFileRule, OptionsPlace(kFileRule), {TextTarget(o.fileName, kFileName.length)});
  // Whatever the host stored, the texts end inside their fields.
  o.dateFrom[kDateFrom.length] = 0;
  o.dateTo[kDateTo.length] = 0;
  o.fileName[kFileName.length] = 0;

  if (o.fileName[0] == 0) {
    char buffer[256] = {};
    HostDefaultPath(buffer, kFileName.fallback);
    buffer[sizeof buffer - 1] = 0;
    HostStrCopyN(o.fileName, buffer, kFileName.length);
  }

  LoadRejestrNames();
}

void CZantoriaKHTowary::SaveOptions() {
  const OptionsBlock& o = optionsBlock;
  PartValue opcje[5];
  opcje[kOpcjeScope] = NumberValue(Signed(o.scope));
  opcje[kOpcjeSending] = NumberValue(Signed(o.sending));
  opcje[kOpcjeOptions] = NumberValue(Signed(o.options));
  opcje[kOpcjeCodeMode] = NumberValue(o.contractorCodeMode.get());
  opcje[kOpcjeSchema] = NumberValue(o.schemaIndex.get());
  WriteSetting(kOpcjeRule, OptionsPlace(kOpcjeRule), opcje);
  WriteSetting(kDatesRule, OptionsPlace(kDatesRule), {TextValue(o.dateFrom), TextValue(o.dateTo)});
  WriteSetting(kFileRule, OptionsPlace(kFileRule), {TextValue(o.fileName)});
  SaveRejestrNames();
}

void GetStartEndMonthDate(char* from, char* to, int year, int month) {
  static constexpr const char* kName = "CZantoriaKHTowary::GetStartEndMonthDate";
  ScopeTrace scope;
  HostScopeEnter(&scope, kName, &from);
  // The scope is left on every way out, also when the exception is raised again.
  struct Leave {
    ScopeTrace* scope;
    ~Leave() { HostScopeLeave(scope); }
  } leave{&scope};

  try {
    HostDateCompose(from, year, month, 1, 0);
    if (month == 12)
      HostDateCompose(to, year + 1, 1, 1, 0);
    else
      HostDateCompose(to, year, month + 1, 1, 0);
    HostDateAddDays(to, -1);
  } catch (const platform::SE_Exception& e) {
    ExceptionReportFn** reporter = HostGetExceptionReporter();
    if (reporter && *reporter) (*reporter)(kName, e.code(), e.info(), &from);
    platform::RaiseException(e.code(), 0, 0, nullptr);
  }
}

}  // namespace plugin
