// KSeF invoices through the whole program: `vostra db import-ksef` over the FA(3) samples, then
// the real export run. Each sample alone in a fresh database either imports or is refused with
// its reason; an imported one's register lines per rate are the XML's P_13_x/P_14_x, its
// settlement is P_15 and its decree balances. The samples together give an export file of the
// form of the golden files, and a second import adds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "export_check.h"
#include "process_support.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

const std::string kSamples = std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples";

// An amount text ("-162.6", "2051", "15000.00") in hundredths.
long long Cents(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string t = negative ? text.substr(1) : text;
  std::size_t dot = t.find('.');
  std::string whole = t.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
  frac = (frac + "00").substr(0, 2);
  long long v = std::stoll(whole.empty() ? "0" : whole) * 100 + std::stoll(frac);
  return negative ? -v : v;
}

// The register's rate text of a sum of the invoice (the host codes of the default rate table).
std::string RateOfSum(const std::string& name) {
  static const std::map<std::string, std::string> rates = {
      {"1", "23.00"},  {"2", "8.00"}, {"3", "5.00"}, {"6_1", "0.00"}, {"6_2", "0.00"},
      {"6_3", "0.00"}, {"7", "-1"},   {"8", "-2"},   {"9", "-2"},     {"10", "-2"}};
  auto it = rates.find(name.substr(5));
  return it == rates.end() ? "?" + name : it->second;
}

struct Expected {
  std::map<std::string, std::pair<long long, long long>> perRate;  // rate → net, VAT
  long long total = 0;                                             // P_15
  std::string issueDate;                                           // P_1
};

Expected FromXml(const std::string& xml) {
  Expected e;
  static const std::regex sum("<(P_1[34]_[0-9_]+)>([^<]+)</");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), sum); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1];
    auto& slot = e.perRate[RateOfSum(name)];
    (name.rfind("P_13_", 0) == 0 ? slot.first : slot.second) += Cents((*it)[2]);
  }
  std::smatch m;
  if (std::regex_search(xml, m, std::regex("<P_15>([^<]+)</P_15>"))) e.total = Cents(m[1]);
  if (std::regex_search(xml, m, std::regex("<P_1>([^<]+)</P_1>"))) e.issueDate = m[1];
  return e;
}

// What the export file says about its documents.
struct Exported {
  int documents = 0;
  std::map<std::string, std::pair<long long, long long>> perRate;
  long long registerGross = 0;
  std::vector<long long> settlements;                    // Rozliczenie kwota
  std::vector<std::pair<long long, long long>> decrees;  // per document: WN, MA
};

// The structural checks of the golden files (Windows-1250, CR LF, balanced blocks), then the
// values of the blocks that concern the VAT and the settlement.
Exported ReadExport(const std::string& bytes) {
  Exported x;
  std::string utf8;
  EXPECT_TRUE(host::ConvertCodePage(bytes, 3, 5, utf8)) << "not Windows-1250";
  int depth = 0;
  std::string block;  // the innermost named block
  std::string key, value;
  std::map<std::string, std::string> fields;
  std::string side;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = utf8.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the last line has no line end";
    if (end == std::string::npos) end = utf8.size();
    EXPECT_TRUE(end > at && utf8[end - 1] == '\r') << "line without CR LF at byte " << at;
    std::string line = utf8.substr(at, end - at - (end > at && utf8[end - 1] == '\r' ? 1 : 0));
    at = end + 1;
    std::size_t first = line.find_first_not_of('\t');
    std::string t = first == std::string::npos ? "" : line.substr(first);
    if (!t.empty() && t.back() == '{') {
      ++depth;
      block = t.substr(0, t.size() - 1);
      fields.clear();
      if (block == "Dokument") {
        ++x.documents;
        x.decrees.push_back({0, 0});
      }
      continue;
    }
    if (t == "}") {
      EXPECT_GT(depth, 0) << "a block closed that was not opened";
      --depth;
      if (block == "Rejestr") {
        auto& r = x.perRate[fields["stawka"]];
        r.first += Cents(fields["netto"]);
        r.second += Cents(fields["vat"]);
        x.registerGross += Cents(fields["brutto"]);
      } else if (block == "Rozliczenie") {
        x.settlements.push_back(Cents(fields["kwota"]));
      } else if (block == "Zapis" && !x.decrees.empty()) {
        (fields["strona"] == "WN" ? x.decrees.back().first : x.decrees.back().second) +=
            Cents(fields["kwota"]);
      }
      block.clear();
      continue;
    }
    std::size_t eq = t.find(" =");
    if (eq != std::string::npos) fields[t.substr(0, eq)] = t.substr(eq + 2);
  }
  EXPECT_EQ(depth, 0) << "blocks left open";
  return x;
}

class KsefProgramTest : public ::testing::Test {
 protected:
  ProcessResult Vostra(const std::vector<std::string>& args) {
    return RunVostra(work.path(), work.path() + "/out", args);
  }
  // The unattended export of sales invoices and corrections up to `today`.
  std::string Export(const std::string& today) {
    fs::create_directories(work.path() + "/config");
    std::ofstream(work.path() + "/config/WtyczkiG.ini") << "[ZantoriaMK]\nOpcje=1,0,0,0,0\n";
    fs::remove(work.path() + "/out/VOSTRA.TXT");
    ProcessResult r =
        Vostra({"--today", today, "--unattended", "run", "Eksport Zantoria 3.0 (towary)"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing_support::FilePassesCheck(work.path() + "/out/VOSTRA.TXT"));
    return ReadAll(work.path() + "/out/VOSTRA.TXT");
  }
  TempDir work;
};

// Every sample, alone: imported (and exported with the invoice's own sums) or refused.
TEST_F(KsefProgramTest, EachSampleImportsWithItsOwnSumsOrIsRefusedWithAReason) {
  struct Case {
    const char* file;
    const char* refusal;  // null: imported
  };
  const Case cases[] = {
      {"FA_3_Przyklad_1.xml", nullptr},
      {"FA_3_Przyklad_2.xml", nullptr},
      {"FA_3_Przyklad_3.xml", nullptr},
      {"FA_3_Przyklad_4.xml", nullptr},
      {"FA_3_Przyklad_5.xml", nullptr},
      {"FA_3_Przyklad_6.xml", nullptr},
      {"FA_3_Przyklad_7.xml", nullptr},
      {"FA_3_Przyklad_8.xml", "faktura w procedurze marży (P_13_11)"},
      {"FA_3_Przyklad_9.xml", nullptr},
      {"FA_3_Przyklad_10.xml", nullptr},
      {"FA_3_Przyklad_11.xml", nullptr},
      {"FA_3_Przyklad_12.xml", nullptr},
      {"FA_3_Przyklad_13.xml", nullptr},
      {"Fa_3_Przyklad_14.xml", nullptr},
      {"FA_3_Przyklad_15.xml", nullptr},
      {"FA_3_Przyklad_16.xml", nullptr},
      {"Fa_3_Przyklad_17.xml", nullptr},
      {"Fa_3_Przyklad_18.xml", nullptr},
      {"Fa_3_Przyklad_19.xml", "faktura w procedurze marży (P_13_11)"},
      {"Fa_3_Przyklad_20.xml", nullptr},
      {"FA_3_Przyklad_21.xml", "wiersze faktury mają różne kursy waluty"},
      {"FA_3_Przyklad_22.xml", nullptr},
      {"FA_3_Przyklad_23.xml", nullptr},
      {"KSEF_01_VAT_STANDARD.xml", nullptr},
      {"KSEF_02_KOR.xml", nullptr},
      {"KSEF_03_ZAL.xml", nullptr},
      {"KSEF_04_UPR.xml", nullptr},
      {"KSEF_05_WDT.xml", nullptr},
      {"KSEF_06_EXP.xml", "a żaden wiersz faktury nie ma tej stawki"},
  };
  std::size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(kSamples))
    samples += entry.path().extension() == ".xml";
  EXPECT_EQ(samples, std::size(cases)) << "a sample without a case";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(work.path() + "/data");
    std::string file = kSamples + "/" + c.file;
    ProcessResult r = Vostra({"db", "import-ksef", "--adopt-firm", file});
    if (c.refusal) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Odrzucono " + file + ", wiersz "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("zaimportowano 0, już były w bazie 0, odrzucono 1"), std::string::npos);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    Expected want = FromXml(ReadAll(file));
    Exported got = ReadExport(Export(want.issueDate));
    ASSERT_EQ(got.documents, 1);
    if (!want.perRate.empty()) {
      EXPECT_EQ(got.perRate, want.perRate);
    } else {
      EXPECT_EQ(got.registerGross, want.total);  // a simplified invoice: computed from P_15
    }
    EXPECT_EQ(got.settlements, std::vector<long long>{want.total});
    EXPECT_EQ(got.decrees[0].first, got.decrees[0].second) << "the decree does not balance";
    EXPECT_EQ(got.decrees[0].first, want.total);
  }
}

TEST_F(KsefProgramTest, TheSamplesTogetherExportCleanlyAndASecondImportAddsNothing) {
  ProcessResult first = Vostra({"db", "import-ksef", "--adopt-firm", kSamples});
  // Refused: the four of the test above, and nine whose number an earlier sample of another
  // content already has (the public samples reuse FV2026/02/150 and others); two are the same
  // correction as an earlier one.
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("Faktury KSeF: zaimportowano 14, już były w bazie 2, odrzucono 13 "
                           "(plików: 29)."),
            std::string::npos)
      << first.err;

  // February and March 2026: two invoices and three corrections.
  Exported x = ReadExport(Export("2026-03-31"));
  EXPECT_EQ(x.documents, 5);
  for (const auto& [wn, ma] : x.decrees) EXPECT_EQ(wn, ma) << "a decree that does not balance";

  ProcessResult dump = Vostra({"db", "dump"});
  ASSERT_EQ(dump.status, 0);
  ProcessResult second = Vostra({"db", "import-ksef", kSamples});
  EXPECT_NE(second.err.find("Faktury KSeF: zaimportowano 0, już były w bazie 16, odrzucono 13"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(Vostra({"db", "dump"}).out, dump.out);
}

TEST_F(KsefProgramTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"db", "import-ksef"}, 2, "Użycie"},
      {{"db", "import-ksef", "--bogus", kSamples}, 2, "Błędna opcja: --bogus"},
      {{"db", "import-ksef", "--ksef-number", "x", kSamples}, 2, "dotyczy jednego pliku"},
      {{"db", "import-ksef", "/nonexistent/folder"},
       1,
       "Nie ma pliku ani folderu: /nonexistent/folder"},
      {{"db", "import-ksef", "--schema", "/nonexistent", kSamples}, 1, "Brak schematu FA(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcessResult r = Vostra(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace app_test
