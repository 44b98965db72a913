// Decree schemas: the document templates and register names of the four user schemas, kept in
// "WtyczkiG.ini" in the sections DekrSchema_1 to DekrSchema_4.
#include <cstdio>
#include <cstring>

#include "abi/codepage.h"
#include "format/fields.h"
#include "frame/settings.h"
#include "exporter.h"

namespace plugin {
namespace {

constexpr const char* kSectionPrefix = "DekrSchema_";
static_assert(sizeof(DekretRow::opis) == kOpisChars + 1);
static_assert(sizeof(DekretRow::konto) == kKontoChars + 1);
static_assert(sizeof(OptionsBlock::rejestr[0]) == kRejestrChars + 1);
static_assert(sizeof(DekrSchema::schemaCaption) == 45);

constexpr const char* kRowRead = "%*s,%d,%*s";
constexpr const char* kRowWrite = "%s,%d,%s";

struct TemplateInfo {
  const char* key;  // template key shown in the caption
};
constexpr TemplateInfo kTemplates[4] = {
    {"faktury.kraj"}, {"faktury.exp."}, {"korekty.kraj"}, {"korekty.exp."}};

// Defaults of the Netto rows: the suffix after "Netto" (row 0 has its own text) and the account.
struct NettoDefault {
  const char* suffix;
  const char* konto;
};
const NettoDefault kNettoDefaults[kNettoRows] = {
    {nullptr, "701-1"},
    {" - cat8%", "701-1-2-10-20-18"},
    {" - gast23%", "701-1-2-10-20-23"},
    {" - gast8%", "701-1-2-10-20-18"},
    {" - muz23%", "701-1-2-10-40-60"},
    {" - najem23%", "701-1-2-80-10"},
    {" - najem23%", "701-1-2-80-10"},
    {" - wpisz nazwę towaru!"_mz, "701-1"},
    {" - wpisz nazwę towaru!"_mz, "701-1"},
    {" - wpisz nazwę towaru!"_mz, "701-1"},
    {" - wpisz nazwę towaru!"_mz, "701-1"},
    {" - wpisz nazwę towaru!"_mz, "701-1"},
};

void SectionName(char* section, int schemaIndex) {
  std::snprintf(section, kTextSize, "%s%d", kSectionPrefix, schemaIndex + 1);
}

void SetRow(DekretRow* row, const char* opis, int strona, const char* konto) {
  row->opis[0] = 0;
  HostStrCopyN(row->opis, opis, kOpisChars);
  row->strona.set(static_cast<std::int16_t>(strona));
  row->konto[0] = 0;
  HostStrCopyN(row->konto, konto, kKontoChars);
}

bool ReadRow(const char* section, const char* key, DekretRow* row) {
  std::int16_t strona = 0;
  const bool ok = IniAccess(kSettingsFile, kIniRead, section, key, kRowRead, kOpisChars, row->opis,
                            &strona, kKontoChars, row->konto) == 0;
  row->opis[kOpisChars] = 0;
  row->konto[kKontoChars] = 0;
  if (ok) row->strona.set(strona);
  return ok;
}

void WriteRow(const char* section, const char* key, const DekretRow& row) {
  // The row may have been edited in place by the decree dialog: write it terminated.
  char opis[kOpisChars + 1], konto[kKontoChars + 1];
  std::memcpy(opis, row.opis, kOpisChars);
  opis[kOpisChars] = 0;
  std::memcpy(konto, row.konto, kKontoChars);
  konto[kKontoChars] = 0;
  IniWrite(kSettingsFile, section, key, kRowWrite, opis, static_cast<int>(row.strona.get()), konto);
}

// Where a document type's template lies: its number 1 to 4 (the keys' suffix) and the section
// of the chosen schema. False for a type id that is none of the four.
struct TemplatePlace {
  int docTemplate;
  bool correction;
  char section[kTextSize];
};

bool PlaceOf(std::int16_t typeId, const OptionsBlock& options, TemplatePlace* place) {
  if (typeId < kTypeInvoices || typeId > kTypeExportCorrections) return false;
  place->docTemplate = typeId - kTypeInvoices + 1;
  place->correction = typeId >= kTypeCorrections;
  SectionName(place->section, options.schemaIndex.get());
  return true;
}

// "schemat <n>:<template key>:<register>", the caption of the decree dialog.
void SetCaption(DekrSchema& s, const OptionsBlock& options, int docTemplate) {
  char rejestr[kRejestrChars + 1] = {};
  std::memcpy(rejestr, options.rejestr[docTemplate - 1], kRejestrChars);
  std::snprintf(s.schemaCaption, sizeof s.schemaCaption, "schemat %d:%s:%s",
                options.schemaIndex.get() + 1, kTemplates[docTemplate - 1].key, rejestr);
}

}  // namespace

void CZantoriaKHTowary::LoadDekrSchema(std::int16_t typeId) {
  TemplatePlace place;
  if (!PlaceOf(typeId, optionsBlock, &place)) return;
  const char* section = place.section;
  char key[kTextSize];
  DekrSchema& s = dekrSchema;

  std::memset(&s, 0, sizeof s);
  for (int i = 0; i < kNettoRows; ++i) {
    std::snprintf(key, sizeof key, "Netto_%d_%d", place.docTemplate, i);
    DekretRow& row = s.netto[i];
    if (ReadRow(section, key, &row)) continue;
    row.strona.set(1);
    row.opis[0] = 0;
    HostStrCopyN(row.opis, "Netto", kOpisChars);
    if (i == 0)
      HostStrCopyN(row.opis, "Netto niewyszczególnione"_mz, kOpisChars);
    else
      HostStrAppendN(row.opis, sizeof row.opis, kNettoDefaults[i].suffix, 0);
    row.konto[0] = 0;
    HostStrCopyN(row.konto, kNettoDefaults[i].konto, kKontoChars);
  }
  std::snprintf(key, sizeof key, "Vat_%d", place.docTemplate);
  if (!ReadRow(section, key, &s.vat))
    SetRow(&s.vat, "Sprzedaż"_mz, 1, place.correction ? "222-1-21" : "210-1-20");
  std::snprintf(key, sizeof key, "Brutto_%d", place.docTemplate);
  if (!ReadRow(section, key, &s.brutto)) SetRow(&s.brutto, "Sprzedaż"_mz, 0, "200-1-K");
  for (int i = 0; i < kNettoRows; ++i) {
    std::snprintf(key, sizeof key, "Towar_%d_%d", place.docTemplate, i);
    std::int16_t towarKey = 0, towarAttr = 0;
    if (IniAccess(kSettingsFile, kIniRead, section, key, "%d,%d", &towarKey, &towarAttr) != 0)
      towarKey = towarAttr = 0;
    s.towarRef[i].towarKey.set(towarKey);
    s.towarRef[i].towarAttr.set(towarAttr);
  }
  SetCaption(s, optionsBlock, place.docTemplate);
}

void CZantoriaKHTowary::SaveDekrSchema(std::int16_t typeId) {
  TemplatePlace place;
  if (!PlaceOf(typeId, optionsBlock, &place)) return;
  const char* section = place.section;
  char key[kTextSize];
  DekrSchema& s = dekrSchema;

  for (int i = 0; i < kNettoRows; ++i) {
    std::snprintf(key, sizeof key, "Netto_%d_%d", place.docTemplate, i);
    WriteRow(section, key, s.netto[i]);
  }
  std::snprintf(key, sizeof key, "Vat_%d", place.docTemplate);
  WriteRow(section, key, s.vat);
  std::snprintf(key, sizeof key, "Brutto_%d", place.docTemplate);
  WriteRow(section, key, s.brutto);
  for (int i = 0; i < kNettoRows; ++i) {
    std::snprintf(key, sizeof key, "Towar_%d_%d", place.docTemplate, i);
    IniWrite(kSettingsFile, section, key, "%d,%d", static_cast<int>(s.towarRef[i].towarKey.get()),
             static_cast<int>(s.towarRef[i].towarAttr.get()));
  }
  SetCaption(s, optionsBlock, place.docTemplate);
}

void CZantoriaKHTowary::LoadRejestrNames() {
  char section[kTextSize], key[kTextSize];
  SectionName(section, optionsBlock.schemaIndex.get());
  for (int k = 1; k <= 4; ++k) {
    std::snprintf(key, sizeof key, "Rejestr%d", k);
    char* name = optionsBlock.rejestr[k - 1];
    if (IniAccess(kSettingsFile, kIniRead, section, key, "%*s", kRejestrChars, name) != 0)
      name[0] = 0;
    name[kRejestrChars] = 0;
  }
}

void CZantoriaKHTowary::SaveRejestrNames() {
  char section[kTextSize], key[kTextSize];
  SectionName(section, optionsBlock.schemaIndex.get());
  for (int k = 1; k <= 4; ++k) {
    std::snprintf(key, sizeof key, "Rejestr%d", k);
    char name[kRejestrChars + 1] = {};
    std::memcpy(name, optionsBlock.rejestr[k - 1], kRejestrChars);
    IniWrite(kSettingsFile, section, key, "%s", name);
  }
}

}  // namespace plugin
