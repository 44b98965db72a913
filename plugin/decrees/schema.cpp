// Decree schemas: the document templates and register names of the four user schemas, kept in
// "WtyczkiG.ini" in the sections DekrSchema_1 to DekrSchema_4 under the keys, formats and
// defaults of frame/setting_rules.h.
#include <cstdio>
#include <cstring>

#include "exporter.h"
#include "frame/host_imports.h"
#include "frame/settings.h"

namespace plugin {
namespace {

// The row rules share their parts; the rows' fields are as wide as those parts.
constexpr const PartRule& kOpis = kNettoRule.parts[kRowOpis];
constexpr const PartRule& kKonto = kNettoRule.parts[kRowKonto];
constexpr const PartRule& kRejestr = kRejestrRule.parts[0];
static_assert(sizeof(DekretRow::opis) == kOpis.length + 1);
static_assert(sizeof(DekretRow::konto) == kKonto.length + 1);
static_assert(sizeof(OptionsBlock::rejestr[0]) == kRejestr.length + 1);
static_assert(sizeof(DekrSchema::schemaCaption) == 45);
// One register name and one template per document type.
static_assert(sizeof(OptionsBlock::rejestr) / sizeof(OptionsBlock::rejestr[0]) == kDocTemplates);
static_assert(kTypeExportCorrections - kTypeInvoices + 1 == kDocTemplates);

struct TemplateInfo {
  const char* key;  // template key shown in the caption
};
constexpr TemplateInfo kTemplates[kDocTemplates] = {
    {"faktury.kraj"}, {"faktury.exp."}, {"korekty.kraj"}, {"korekty.exp."}};

void SetDefault(DekretRow* row, const RowDefault& d) {
  row->strona.set(d.strona);
  row->opis[0] = 0;
  HostStrCopyN(row->opis, d.opis, kOpis.length);
  if (d.suffix) HostStrAppendN(row->opis, sizeof row->opis, d.suffix, 0);
  row->konto[0] = 0;
  HostStrCopyN(row->konto, d.konto, kKonto.length);
}

// A row read from its key, or its default when the key cannot be read.
void LoadRow(const SettingRule& rule, const SettingPlace& place, DekretRow* row,
             const RowDefault& fallback) {
  std::int16_t strona = 0;
  const bool ok = ReadSetting(rule, place,
                              {TextTarget(row->opis, kOpis.length), NumberTarget(&strona),
                               TextTarget(row->konto, kKonto.length)}) == 0;
  row->opis[kOpis.length] = 0;
  row->konto[kKonto.length] = 0;
  if (ok)
    row->strona.set(strona);
  else
    SetDefault(row, fallback);
}

void SaveRow(const SettingRule& rule, const SettingPlace& place, const DekretRow& row) {
  // The row may have been edited in place by the decree dialog: write it terminated.
  char opis[kOpisChars + 1], konto[kKontoChars + 1];
  std::memcpy(opis, row.opis, kOpis.length);
  opis[kOpis.length] = 0;
  std::memcpy(konto, row.konto, kKonto.length);
  konto[kKonto.length] = 0;
  WriteSetting(rule, place, {TextValue(opis), NumberValue(row.strona.get()), TextValue(konto)});
}

// Where a document type's template lies: its number 1 to 4 (the keys' first number) in the
// chosen schema. False for a type id that is none of the four.
struct TemplatePlace {
  int schemaIndex;
  int docTemplate;
  bool correction;
};

bool PlaceOf(std::int16_t typeId, const OptionsBlock& options, TemplatePlace* place) {
  if (typeId < kTypeInvoices || typeId > kTypeExportCorrections) return false;
  place->schemaIndex = options.schemaIndex.get();
  place->docTemplate = typeId - kTypeInvoices + 1;
  place->correction = typeId >= kTypeCorrections;
  return true;
}

// "schemat <n>:<template key>:<register>", the caption of the decree dialog.
void SetCaption(DekrSchema& s, const OptionsBlock& options, int docTemplate) {
  char rejestr[kRejestrChars + 1] = {};
  std::memcpy(rejestr, options.rejestr[docTemplate - 1], kRejestr.length);
  std::snprintf(s.schemaCaption, sizeof s.schemaCaption, "schemat %d:%s:%s",
                options.schemaIndex.get() + 1, kTemplates[docTemplate - 1].key, rejestr);
}

}  // namespace

void CZantoriaKHTowary::LoadDekrSchema(std::int16_t typeId) {
  TemplatePlace t;
  if (!PlaceOf(typeId, optionsBlock, &t)) return;
  DekrSchema& s = dekrSchema;

  std::memset(&s, 0, sizeof s);
  for (int i = 0; i < kNettoRows; ++i)
    LoadRow(kNettoRule, SchemaPlace(kNettoRule, t.schemaIndex, t.docTemplate, i), &s.netto[i],
            kNettoDefaults[i]);
  LoadRow(kVatRule, SchemaPlace(kVatRule, t.schemaIndex, t.docTemplate), &s.vat,
          t.correction ? kVatCorrectionDefault : kVatInvoiceDefault);
  LoadRow(kBruttoRule, SchemaPlace(kBruttoRule, t.schemaIndex, t.docTemplate), &s.brutto,
          kBruttoDefault);
  for (int i = 0; i < kNettoRows; ++i) {
    std::int16_t towarKey = 0, towarAttr = 0;
    if (ReadSetting(kTowarRule, SchemaPlace(kTowarRule, t.schemaIndex, t.docTemplate, i),
                    {NumberTarget(&towarKey), NumberTarget(&towarAttr)}) != 0)
      towarKey = towarAttr = 0;
    s.towarRef[i].towarKey.set(towarKey);
    s.towarRef[i].towarAttr.set(towarAttr);
  }
  SetCaption(s, optionsBlock, t.docTemplate);
}

void CZantoriaKHTowary::SaveDekrSchema(std::int16_t typeId) {
  TemplatePlace t;
  if (!PlaceOf(typeId, optionsBlock, &t)) return;
  DekrSchema& s = dekrSchema;

  for (int i = 0; i < kNettoRows; ++i)
    SaveRow(kNettoRule, SchemaPlace(kNettoRule, t.schemaIndex, t.docTemplate, i), s.netto[i]);
  SaveRow(kVatRule, SchemaPlace(kVatRule, t.schemaIndex, t.docTemplate), s.vat);
  SaveRow(kBruttoRule, SchemaPlace(kBruttoRule, t.schemaIndex, t.docTemplate), s.brutto);
  for (int i = 0; i < kNettoRows; ++i)
    WriteSetting(
        kTowarRule, SchemaPlace(kTowarRule, t.schemaIndex, t.docTemplate, i),
        {NumberValue(s.towarRef[i].towarKey.get()), NumberValue(s.towarRef[i].towarAttr.get())});
  SetCaption(s, optionsBlock, t.docTemplate);
}

void CZantoriaKHTowary::LoadRejestrNames() {
  const int schemaIndex = optionsBlock.schemaIndex.get();
  for (int k = 1; k <= kDocTemplates; ++k) {
    char* name = optionsBlock.rejestr[k - 1];
    if (ReadSetting(kRejestrRule, SchemaPlace(kRejestrRule, schemaIndex, k),
                    {TextTarget(name, kRejestr.length)}) != 0)
      name[0] = 0;
    name[kRejestr.length] = 0;
  }
}

void CZantoriaKHTowary::SaveRejestrNames() {
  const int schemaIndex = optionsBlock.schemaIndex.get();
  for (int k = 1; k <= kDocTemplates; ++k) {
    char name[kRejestrChars + 1] = {};
    std::memcpy(name, optionsBlock.rejestr[k - 1], kRejestr.length);
    WriteSetting(kRejestrRule, SchemaPlace(kRejestrRule, schemaIndex, k), {TextValue(name)});
  }
}

}  // namespace plugin
