// The settings read strictly before a run, by their rules: every key the run uses is missing,
// or usable whole; anything else stops the run with the key and the reason named. And the
// reads and writes of a setting, which must fit its rule or touch nothing.
#include <gtest/gtest.h>

#include <string>

#include "frame/lifecycle.h"
#include "frame/setting_rules.h"
#include "frame/settings.h"
#include "run/run_steps.h"
#include "run_fixture.h"
#include "services/ini.h"
#include "status_assert.h"

namespace {

using run_test::RunHost;

std::string Joined(const run_test::RecordingSink& sink) {
  std::string all;
  for (const std::string& line : sink.Lines()) all += line + "\n";
  return all;
}

TEST(SettingsCheck, EachRuleTakesItsEdgesAndRefusesWhatLiesBeyond) {
  struct Case {
    const char* name;
    std::string settings;  // WtyczkiG.ini, UTF-8
    const char* key;       // the key a refusal names; null: the settings are usable
    const char* reason;    // what the refusal says of it
  };
  const std::string opcje = "[ZantoriaMK]\nOpcje=";
  const std::string schema1 = "[ZantoriaMK]\nOpcje=3,0,0,0,0\n[DekrSchema_1]\n";
  const std::string opis40(40, 'o'), konto20(20, 'k'), file120(120, 'f');
  const Case cases[] = {
      {"an empty file", "", nullptr, nullptr},
      {"every number at the top of its range", opcje + "3,3,7,6,3\n", nullptr, nullptr},
      {"scope beyond", opcje + "4,0,0,0,0\n", "Opcje",
       "zakres (pierwsza liczba) musi być od 0 do 3"},
      {"sending below", opcje + "0,-1,0,0,0\n", "Opcje",
       "wysyłka (druga liczba) musi być od 0 do 3"},
      {"options beyond", opcje + "0,0,8,0,0\n", "Opcje",
       "słowo opcji (trzecia liczba) musi być od 0 do 7"},
      {"contractor-code mode beyond", opcje + "0,0,0,7,0\n", "Opcje",
       "sposób kodu kontrahenta (czwarta liczba) musi być od 0 do 6"},
      {"schema beyond", opcje + "0,0,0,0,4\n", "Opcje",
       "numer schematu (piąta liczba) musi być od 0 do 3"},
      {"65535 is -1 as a 16-bit number", opcje + "65535,0,0,0,0\n", "Opcje", "musi być od 0 do 3"},
      {"empty dates", "[ZantoriaMK]\nDates=,\n", nullptr, nullptr},
      {"a leap day", "[ZantoriaMK]\nDates=20240229,20240301\n", nullptr, nullptr},
      {"no leap day", "[ZantoriaMK]\nDates=20230229,20230301\n", "Dates",
       "data początkowa musi mieć postać RRRRMMDD i być prawdziwym dniem"},
      {"a short end", "[ZantoriaMK]\nDates=20240101,2024013\n", "Dates",
       "data końcowa musi mieć postać RRRRMMDD i być prawdziwym dniem"},
      {"a file name of 120 characters", "[ZantoriaMK]\nFile=" + file120 + "\n", nullptr, nullptr},
      {"a file name of 121", "[ZantoriaMK]\nFile=" + file120 + "g\n", "File",
       "ścieżka pliku może mieć najwyżej 120 znaków"},
      // A path goes to the file system, not into the export file.
      {"a file name that Windows-1250 cannot carry", "[ZantoriaMK]\nFile=╬.TXT\n", nullptr,
       nullptr},
      {"a row at its widths", schema1 + "Netto_2_11=" + opis40 + ",1," + konto20 + "\n", nullptr,
       nullptr},
      {"a description of 41", schema1 + "Netto_2_11=" + opis40 + "o,1,701\n", "Netto_2_11",
       "opis może mieć najwyżej 40 znaków"},
      {"an account of 21", schema1 + "Vat_3=Sprzedaż,1," + konto20 + "k\n", "Vat_3",
       "konto może mieć najwyżej 20 znaków"},
      {"a side of 2", schema1 + "Brutto_4=Sprzedaż,2,200\n", "Brutto_4",
       "strona (0 = WN, 1 = MA) musi być od 0 do 1"},
      {"a description the export file cannot carry", schema1 + "Brutto_1=╬,0,200\n", "Brutto_1",
       "opis: znak, którego nie ma w stronie kodowej Windows-1250"},
      {"a register of 21", schema1 + "Rejestr4=" + konto20 + "r\n", "Rejestr4",
       "rejestr może mieć najwyżej 20 znaków"},
      {"a register the export file cannot carry", schema1 + "Rejestr2=R╬\n", "Rejestr2",
       "rejestr: znak, którego nie ma w stronie kodowej Windows-1250"},
      // A key the module does not keep in its own sections is one misspelt or misplaced.
      {"a key the run does not read",
       schema1 + "Netto_5_0=x,9,y\nNetto_1_12=x,9,y\nRejestr5=" + std::string(30, 'r') + "\n",
       "Netto_5_0", "wiersz 4: nieznany klucz Netto_5_0 w sekcji [DekrSchema_1]"},
      {"another schema's keys", "[ZantoriaMK]\nOpcje=3,0,0,0,1\n[DekrSchema_1]\nNetto_1_0=x,9,y\n",
       nullptr, nullptr},
      {"the chosen schema's keys",
       "[ZantoriaMK]\nOpcje=3,0,0,0,1\n[DekrSchema_2]\nNetto_1_0=x,9,y\n", "Netto_1_0",
       "strona (0 = WN, 1 = MA) musi być od 0 do 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHost h;
    h.WriteSettings(c.settings);

    const bool usable = plugin::CheckExportSettings();

    const std::string said = Joined(h.sink);
    EXPECT_EQ(usable, c.key == nullptr) << said;
    if (c.key == nullptr) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(std::string("klucz ") + c.key + " "), std::string::npos) << said;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      EXPECT_NE(said.find("Operacja niekompletna!"), std::string::npos) << said;
    }
  }
}

// A value the host cannot read by its format is told by the host, with its line; the run stops
// all the same, naming the key.
TEST(SettingsCheck, AValueTheHostCannotReadStopsTheRun) {
  RunHost h;
  h.WriteSettings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n[DekrSchema_1]\nTowar_2_7=a,b\n");

  EXPECT_FALSE(plugin::CheckExportSettings());

  const std::string said = Joined(h.sink);
  EXPECT_NE(said.find("wiersz 4"), std::string::npos) << said;
  EXPECT_NE(said.find("Nie można odczytać ustawienia eksportu"), std::string::npos) << said;
  EXPECT_NE(said.find("klucz Towar_2_7"), std::string::npos) << said;
}

// Targets or values that do not fit the rule (another number of parts, a missing buffer) would
// let the host read arguments that are not there: such a call reaches no host function.
TEST(SettingsCheck, ReadsAndWritesThatDoNotFitTheirRuleTouchNothing) {
  RunHost h;
  h.WriteSettings("[DekrSchema_1]\nNetto_1_0=Opis,1,701\n");
  const std::string before = h.Settings();
  const plugin::SettingPlace place = plugin::SchemaPlace(plugin::kNettoRule, 0, 1, 0);
  char opis[41] = "x";
  std::int16_t strona = 7;

  EXPECT_EQ(plugin::ReadSetting(plugin::kNettoRule, place,
                                {plugin::TextTarget(opis, 40), plugin::NumberTarget(&strona)}),
            plugin::kSettingMisfit);
  EXPECT_EQ(plugin::ReadSetting(plugin::kNettoRule, place,
                                {plugin::TextTarget(opis, 40), plugin::NumberTarget(nullptr),
                                 plugin::TextTarget(opis, 20)}),
            plugin::kSettingMisfit);
  EXPECT_EQ(plugin::WriteSetting(
                plugin::kNettoRule, place,
                {plugin::TextValue("a"), plugin::NumberValue(0), plugin::TextValue(nullptr)}),
            plugin::kSettingMisfit);
  EXPECT_STREQ(opis, "x");
  EXPECT_EQ(strona, 7);
  EXPECT_EQ(h.Settings(), before);

  // The same read, fitting, reads.
  char konto[21] = {};
  EXPECT_EQ(plugin::ReadSetting(plugin::kNettoRule, place,
                                {plugin::TextTarget(opis, 40), plugin::NumberTarget(&strona),
                                 plugin::TextTarget(konto, 20)}),
            0);
  EXPECT_STREQ(opis, "Opis");
  EXPECT_EQ(strona, 1);
  EXPECT_STREQ(konto, "701");
}

// The host refuses a key in the module's own sections that the module does not keep, so every
// key the module reads or writes must be one the host knows; a near miss must not be.
TEST(SettingsCheck, HostKnowsEveryKeyTheModuleKeeps) {
  using namespace plugin;
  std::string file =
      "[" + std::string(kInstallSection) + "]\n" + kInstallKey + "=1\n[" + kOptionsSection + "]\n";
  for (const SettingRule* rule : kOptionsRules)
    file += OptionsPlace(*rule).key + std::string("=x\n");
  for (int schema = 0; schema < kSchemas; ++schema) {
    file += "[" + std::string(SchemaPlace(kVatRule, schema, 1).section) + "]\n";
    for (const SettingRule* rule : kSchemaRules) {
      const int rows = rule->scope == KeyScope::kPerRow ? kNettoRows : 1;
      for (int t = 1; t <= kDocTemplates; ++t)
        for (int row = 0; row < rows; ++row)
          file += SchemaPlace(*rule, schema, t, row).key + std::string("=x\n");
    }
  }
  const auto& rules = host::services::PluginSettingsRules(kSettingsFile);
  EXPECT_TRUE(testing_support::IsOk(host::services::IniDocument::Parse(file, {}, rules)));
  const char* nearMisses[][2] = {{"DekrSchema_1", "Netto_1_12"},
                                 {"DekrSchema_1", "Vat_5"},
                                 {"DekrSchema_4", "Rejestr0"},
                                 {"ZantoriaMK", "Opcja"}};
  for (const auto& [section, key] : nearMisses) {
    SCOPED_TRACE(key);
    const std::string bad = "[" + std::string(section) + "]\n" + key + "=x\n";
    EXPECT_FALSE(host::services::IniDocument::Parse(bad, {}, rules).ok());
  }
}

}  // namespace
