// The KSeF import (FA(3) e-invoices) into the store: what the records hold afterwards, which
// documents are refused and why, duplicates, the firm, and the KSeF number's round trip.
// Refusals are made from one sample by changing a few texts, so each case shows its fault.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "platform/files.h"
#include "status_assert.h"
#include "store/ksef.h"
#include "test_host.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using host::store::KsefImporter;
using host::store::KsefOptions;
using host::store::KsefOutcome;

const std::string kSamples = std::string(VOSTRA_SOURCE_DIR) + "/tests/host/store/ksef/samples/";
const std::string kSchema = std::string(VOSTRA_SOURCE_DIR) + "/host/store/fa3";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class KsefHost {
 public:
  KsefHost() = default;

  host::store::KsefFileResult Import(const std::string& path, bool adopt = true,
                                     const std::string& ksefNumber = "") {
    KsefOptions o;
    o.schemaDir = kSchema;
    o.adoptFirm = adopt;
    o.ksefNumber = ksefNumber;
    KsefImporter importer(*h.host().store, o);
    EXPECT_TRUE(testing_support::IsOk(importer.Ready()));
    return importer.ImportFile(path);
  }
  host::store::KsefFileResult ImportSample(const std::string& name, bool adopt = true) {
    return Import(kSamples + name, adopt);
  }
  // A sample with texts replaced, written into the host's folder under `name`.
  std::string Variant(const std::string& sample, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string text = ReadText(kSamples + sample);
    for (const auto& [from, to] : changes) {
      std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    std::string path = h.dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string DumpText() {
    std::ostringstream out;
    EXPECT_TRUE(testing_support::IsOk(h.host().store->Dump(out)));
    return out.str();
  }
  Json Dump() { return Json::parse(DumpText()); }

  testing_support::TestHost h;
};

// Amounts of the dump are numbers in currency units; compared in ten-thousandths.
long long Units(const Json& v) { return std::llround(v.get<double>() * 10000); }

TEST(KsefImport, InvoiceBecomesDocumentContractorGoodsAndSummary) {
  KsefHost k;
  auto r = k.ImportSample("FA_3_Przyklad_1.xml");
  ASSERT_EQ(r.outcome, KsefOutcome::kImported) << r.message;
  Json db = k.Dump();
  EXPECT_EQ(db["firm"]["nip"], "9999999999");
  EXPECT_EQ(db["firm"]["name"], "ABC AGD sp. z o. o.");
  EXPECT_EQ(db["firm"]["street"], "ul. Kwiatowa");
  EXPECT_EQ(db["firm"]["house"], "1");
  EXPECT_EQ(db["firm"]["flat"], "2");
  EXPECT_EQ(db["firm"]["postalCode"], "00-001");
  EXPECT_EQ(db["firm"]["city"], "Warszawa");

  ASSERT_EQ(db["contractors"].size(), 1u);
  const Json& c = db["contractors"][0];
  EXPECT_EQ(c["nip"], "1111111111");
  EXPECT_EQ(c["name"], "F.H.U. Jan Kowalski");
  EXPECT_EQ(c["address"], "ul. Polna 1, 00-001 Warszawa");
  EXPECT_EQ(c["email"], "jan@kowalski.pl");

  ASSERT_EQ(db["invoices"].size(), 1u);
  const Json& d = db["invoices"][0];
  EXPECT_EQ(d["kind"], 811);
  EXPECT_EQ(d["number"], "FV2026/02/150");
  EXPECT_EQ(d["issueDate"], "2026-02-15");
  EXPECT_EQ(d["saleDate"], "2026-01-27");
  EXPECT_EQ(d["calcFlags"], 1);
  EXPECT_EQ(d["contractorId"], c["id"]);
  EXPECT_EQ(d["contractorCode"], c["code"]);
  EXPECT_EQ(d["contractorNip"], "1111111111");
  EXPECT_EQ(d["currency"], "PLN");
  EXPECT_EQ(Units(d["rate"]), 10000);
  EXPECT_EQ(Units(d["grossAmount"]), 20510000);
  EXPECT_EQ(Units(d["vatAmount"]), 3833800);
  EXPECT_EQ(Units(d["paid"]), 20510000);  // Zaplacono
  EXPECT_EQ(Units(d["toPay"]), 0);
  EXPECT_EQ(d["kindFlags"], 0x0400);  // FP: issued for receipts
  // The summary is the invoice's own: 23 % and 5 % as P_13_x / P_14_x give them.
  ASSERT_EQ(d["vatSummary"].size(), 2u);
  EXPECT_EQ(d["vatSummary"][0]["vatCode"], 1);
  EXPECT_EQ(Units(d["vatSummary"][0]["net"]), 16666600);
  EXPECT_EQ(Units(d["vatSummary"][0]["vat"]), 3833300);
  EXPECT_EQ(d["vatSummary"][1]["vatCode"], 3);
  EXPECT_EQ(Units(d["vatSummary"][1]["net"]), 9500);
  EXPECT_EQ(Units(d["vatSummary"][1]["vat"]), 500);
  // Rows: net values as given, except the grosz by which P_15 exceeds the rates' sums, which
  // the largest row takes up so that the decree balances.
  ASSERT_EQ(d["positions"].size(), 3u);
  const Json& p = d["positions"][0];
  EXPECT_EQ(p["name"], "lodówka Zimnotech mk1");
  EXPECT_EQ(p["unit"], "szt.");
  EXPECT_EQ(p["quantity"], 1);
  EXPECT_EQ(Units(p["priceAlt"]), 16260100);
  EXPECT_EQ(Units(p["valueAlt"]), 16260200);
  EXPECT_EQ(p["vatCode"], 1);
  long long net = 0, vat = 0;
  for (const Json& row : d["positions"]) {
    net += Units(row["valueAlt"]);
    vat += Units(row["vatValue"]);
  }
  EXPECT_EQ(net + vat, 20510000);
  EXPECT_EQ(vat, 3833800);
  ASSERT_EQ(r.notes.size(), 2u);  // rounding taken up, firm adopted
  EXPECT_NE(r.notes[0].find("różnica zaokrągleń 0.01"), std::string::npos) << r.notes[0];
  // Goods named by the rows are in the catalogue.
  std::vector<std::string> goods;
  for (const Json& g : db["goods"]) goods.push_back(g["name"]);
  EXPECT_EQ(goods, (std::vector<std::string>{"lodówka Zimnotech mk1", "wniesienie sprzętu",
                                             "promocja lodówka pełna mleka"}));
  // The payment form the database has by that name.
  EXPECT_EQ(d["paymentForm"], 1);  // przelew
}

TEST(KsefImport, KindsFlagsAndRowsOfTheOtherDocumentTypes) {
  struct Case {
    const char* file;
    int kind;
    int kindFlags;
    std::vector<std::string> names;  // row names in order (position rows, then goods rows)
    std::vector<long long> values;   // their net values, ten-thousandths
  };
  const Case cases[] = {
      // Advance invoice without rows: one row per rate from the summary.
      {"KSEF_03_ZAL.xml", 811, 0x1200, {"Zaliczka"}, {406504100}},
      // Settlement: the whole order, less the advances already invoiced, per rate.
      {"Fa_3_Przyklad_14.xml",
       811,
       0x1000,
       {"mieszkanie 50m^2", "usługi dodatkowe", "Rozliczenie zaliczek", "Rozliczenie zaliczek"},
       {3075000000, 45000000, -3998400, -273224100}},
      // Correction: the state before taken back, the state after, then the goods as they are.
      {"KSEF_02_KOR.xml",
       103,
       0,
       {"Laptop Dell XPS 15", "Laptop Dell XPS 15", "Laptop Dell XPS 15"},
       {-40650400, 36585400, 36585400}},
      // Correction of an advance invoice: the changes per rate.
      {"FA_3_Przyklad_11.xml",
       103,
       0x1200,
       {"Korekta zaliczki", "Korekta zaliczki", "Korekta zaliczki"},
       {-159936000, 182149400, 182149400}},
      // Intra-community supply: an export kind.
      {"FA_3_Przyklad_22.xml", 807, 0, {"lodówka Zimnotech mk1"}, {40000000}},
      // Simplified invoice with the gross amount and the rate alone.
      {"FA_3_Przyklad_16.xml", 811, 0, {"wiertarka Wiertex mk5"}, {3658500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KsefHost k;
    auto r = k.ImportSample(c.file);
    ASSERT_EQ(r.outcome, KsefOutcome::kImported) << r.message;
    Json db = k.Dump();
    const Json& docs = c.kind == 103 || c.kind == 809 ? db["corrections"] : db["invoices"];
    ASSERT_EQ(docs.size(), 1u);
    const Json& d = docs[0];
    EXPECT_EQ(d["kind"], c.kind);
    EXPECT_EQ(d["kindFlags"], c.kindFlags);
    std::vector<std::string> names;
    std::vector<long long> values;
    for (const Json& p : d["positions"]) {
      names.push_back(p["name"]);
      values.push_back(Units(p["valueAlt"]));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(values, c.values);
  }
}

// A settlement whose advances covered one rate entirely has no sum of that rate; its rows
// still get the rate's code and are settled to nothing.
TEST(KsefImport, SettlementRowsOfARateWithoutASum) {
  KsefHost k;
  std::string path = k.Variant("Fa_3_Przyklad_14.xml", "roz.xml",
                               {{"<P_13_1>4100.16</P_13_1>", ""},
                                {"<P_14_1>943.04</P_14_1>", ""},
                                {"<P_15>307635</P_15>", "<P_15>302591.80</P_15>"}});
  auto r = k.Import(path);
  ASSERT_EQ(r.outcome, KsefOutcome::kImported) << r.message;
  const Json d = k.Dump()["invoices"][0];
  ASSERT_EQ(d["vatSummary"].size(), 1u);
  EXPECT_EQ(d["vatSummary"][0]["vatCode"], 2);
  std::vector<std::tuple<std::string, int, long long, long long>> rows;
  for (const Json& p : d["positions"])
    rows.emplace_back(p["name"], p["vatCode"], Units(p["valueAlt"]), Units(p["vatValue"]));
  using Row = std::tuple<std::string, int, long long, long long>;
  EXPECT_EQ(rows, (std::vector<Row>{{"mieszkanie 50m^2", 2, 3075000000, 246000000},
                                    {"usługi dodatkowe", 1, 45000000, 10350000},
                                    {"Rozliczenie zaliczek", 1, -45000000, -10350000},
                                    {"Rozliczenie zaliczek", 2, -273224100, -21857900}}));
}

TEST(KsefImport, CorrectionKeepsTheCorrectedInvoiceAndRowKinds) {
  KsefHost k;
  ASSERT_EQ(k.ImportSample("KSEF_02_KOR.xml").outcome, KsefOutcome::kImported);
  const Json d = k.Dump()["corrections"][0];
  EXPECT_EQ(d["number"], "FK/2025/12/0001");
  EXPECT_EQ(d["correctedNumber"], "FV/2025/12/0001");
  EXPECT_EQ(d["correctedDate"], "2025-12-15");
  EXPECT_EQ(d["correctionText"],
            "Rabat udzielony po dostawie - obnizka ceny o 500 PLN z tytulu promocji");
  EXPECT_EQ(d["saleDate"], "2025-12-10");
  std::vector<int> kinds, quantities;
  for (const Json& p : d["positions"]) {
    kinds.push_back(p["rowKind"]);
    quantities.push_back(p["quantity"]);
  }
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(quantities, (std::vector<int>{-2, 2, 2}));
  EXPECT_EQ(Units(d["vatSummary"][0]["net"]), -4065000);
  EXPECT_EQ(Units(d["vatSummary"][0]["vat"]), -935000);
  EXPECT_EQ(Units(d["grossAmount"]), -5000000);
}

TEST(KsefImport, ContractorIsFoundAgainByTaxNumberOrByNameAndAddress) {
  KsefHost k;
  // A contractor the database has, its NIP written with dashes.
  std::string error;
  ASSERT_TRUE(k.h.Import(R"({"firm":{"nip":"9999999999"},
      "contractors":[{"id":1,"code":"ABC","name":"ABC","nip":"111-111-11-11"}]})",
                         &error))
      << error;
  ASSERT_EQ(k.ImportSample("KSEF_01_VAT_STANDARD.xml").outcome, KsefOutcome::kImported);
  ASSERT_EQ(k.ImportSample("KSEF_02_KOR.xml").outcome, KsefOutcome::kImported);
  ASSERT_EQ(k.ImportSample("KSEF_03_ZAL.xml").outcome, KsefOutcome::kImported);
  // Without a tax number: by name and address.
  auto noId = [&](const std::string& name, const std::string& number) {
    return k.Variant(
        "FA_3_Przyklad_23.xml", name,
        {{"<KodKraju>US</KodKraju>\r\n\t\t\t<NrID>999999999</NrID>", "<BrakID>1</BrakID>"},
         {"FV2026/02/150", number}});
  };
  ASSERT_EQ(k.Import(noId("a.xml", "EX/1")).outcome, KsefOutcome::kImported);
  ASSERT_EQ(k.Import(noId("b.xml", "EX/2")).outcome, KsefOutcome::kImported);
  Json db = k.Dump();
  ASSERT_EQ(db["contractors"].size(), 2u);
  EXPECT_EQ(db["contractors"][0]["code"], "ABC");  // found again, left as it was
  EXPECT_EQ(db["contractors"][1]["nip"], "");
  EXPECT_EQ(db["contractors"][1]["name"], "EFG Ltd.");
  EXPECT_EQ(db["contractors"][1]["address"], "Flower (St) 1, Seattle, WA 99999");
  std::vector<int> ids;
  for (const Json& d : db["invoices"]) ids.push_back(d["contractorId"]);
  for (const Json& d : db["corrections"]) ids.push_back(d["contractorId"]);
  EXPECT_EQ(ids, (std::vector<int>{1, 1, 2, 2, 1}));
  // Foreign buyers keep their country code and VAT number.
  KsefHost eu;
  ASSERT_EQ(eu.ImportSample("KSEF_05_WDT.xml").outcome, KsefOutcome::kImported);
  Json e = eu.Dump();
  EXPECT_EQ(e["contractors"][0]["nip"], "DE999888777");
  EXPECT_EQ(e["invoices"][0]["countryCode"], "DE");
  EXPECT_EQ(e["invoices"][0]["contractorNip"], "DE999888777");
}

TEST(KsefImport, SameInvoiceTwiceChangesNothingAndAnotherUnderItsNumberIsRefused) {
  KsefHost k;
  ASSERT_EQ(k.ImportSample("Fa_3_Przyklad_20.xml").outcome, KsefOutcome::kImported);
  std::string before = k.DumpText();
  auto again = k.ImportSample("Fa_3_Przyklad_20.xml");
  EXPECT_EQ(again.outcome, KsefOutcome::kAlreadyImported);
  EXPECT_NE(again.message.find("już zaimportowana, nic nie zmieniono"), std::string::npos)
      << again.message;
  auto other = k.ImportSample("FA_3_Przyklad_9.xml");  // the same number, another invoice
  EXPECT_EQ(other.outcome, KsefOutcome::kRefused);
  EXPECT_NE(
      other.message.find("element P_2: w bazie jest już inny dokument o numerze FV2026/02/150"),
      std::string::npos)
      << other.message;
  EXPECT_EQ(k.DumpText(), before);
}

TEST(KsefImport, KsefNumberComesFromTheFileNameAndSurvivesDumpAndImport) {
  KsefHost k;
  const std::string number = "9999999999-20251215-A1B2C3-D4E5F6-AB";
  std::string path = k.h.dir + "/" + number + ".xml";
  fs::copy_file(kSamples + "KSEF_01_VAT_STANDARD.xml", path);
  auto r = k.Import(path);
  ASSERT_EQ(r.outcome, KsefOutcome::kImported) << r.message;
  std::string dump = k.DumpText();
  EXPECT_EQ(Json::parse(dump)["invoices"][0]["ksefNumber"], number);
  // The dump loads back into a database that dumps the same.
  KsefHost copy;
  std::string error;
  ASSERT_TRUE(copy.h.Import(dump, &error)) << error;
  EXPECT_EQ(copy.DumpText(), dump);
  // Known by its KSeF number, the invoice is found again under another file name too.
  std::string renamed = k.h.dir + "/renamed.xml";
  fs::copy_file(kSamples + "KSEF_01_VAT_STANDARD.xml", renamed);
  EXPECT_EQ(k.Import(renamed, true, number).outcome, KsefOutcome::kAlreadyImported);
  EXPECT_EQ(k.Import(renamed, true, "not-a-number").outcome, KsefOutcome::kRefused);
}

// A database file of version 1 (before the KSeF number) gets the column when it is opened and
// keeps its documents.
TEST(KsefImport, VersionOneFileGetsTheKsefNumberColumn) {
  testing_support::TestHost h;
  std::string error;
  ASSERT_TRUE(h.Import(R"({"invoices":[{"documentId":7,"kind":811,"number":"FV/1"}]})", &error))
      << error;
  std::string path = h.dir + "/vostra.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* downgrade =
      "DROP INDEX IF EXISTS invoice_ksef; DROP INDEX IF EXISTS correction_ksef;"
      "ALTER TABLE invoice DROP COLUMN \"ksefNumber\";"
      "ALTER TABLE correction DROP COLUMN \"ksefNumber\"; PRAGMA user_version = 1;";
  EXPECT_EQ(sqlite3_exec(db, downgrade, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  host::HostOptions options = h.host().options;
  host::Host reopened(options);
  std::ostringstream out;
  ASSERT_TRUE(testing_support::IsOk(reopened.store->Dump(out)));
  Json dump = Json::parse(out.str());
  EXPECT_EQ(dump["invoices"][0]["number"], "FV/1");
  EXPECT_EQ(dump["invoices"][0]["ksefNumber"], "");
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(KsefImport, SellerMustBeTheFirm) {
  KsefHost k;
  // A database whose firm has no NIP takes nothing without --adopt-firm.
  auto r = k.ImportSample("KSEF_01_VAT_STANDARD.xml", false);
  EXPECT_EQ(r.outcome, KsefOutcome::kRefused);
  EXPECT_NE(r.message.find("--adopt-firm"), std::string::npos) << r.message;
  // A firm NIP with dashes and the country prefix is the seller's.
  std::string error;
  ASSERT_TRUE(k.h.Import(R"({"firm":{"nip":"PL 999-999-99-99","name":"Nasza"}})", &error)) << error;
  EXPECT_EQ(k.ImportSample("KSEF_01_VAT_STANDARD.xml", false).outcome, KsefOutcome::kImported);
  // --adopt-firm never replaces a firm that has a NIP.
  std::string other = k.Variant("KSEF_04_UPR.xml", "other.xml",
                                {{"<NIP>9999999999</NIP>", "<NIP>5260250274</NIP>"}});
  r = k.Import(other, true);
  EXPECT_EQ(r.outcome, KsefOutcome::kRefused);
  EXPECT_NE(r.message.find("to nie jest nasza faktura sprzedaży"), std::string::npos) << r.message;
  EXPECT_EQ(k.Dump()["firm"]["name"], "Nasza");
}

// Each refusal names the line and the element and leaves the database as it was.
TEST(KsefImport, RefusalsNameLineElementAndReasonAndChangeNothing) {
  struct Case {
    const char* name;
    const char* sample;
    std::vector<std::pair<std::string, std::string>> changes;
    const char* message;  // the beginning of the message
  };
  const Case cases[] = {
      {"invalid XML",
       "KSEF_01_VAT_STANDARD.xml",
       {{"</P_2>", "</P_3>"}},
       "wiersz 47, to nie jest poprawny dokument XML: Opening and ending tag mismatch: P_2"},
      {"schema violation",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_12>23</P_12>", "<P_12>24</P_12>"}},
       "wiersz 77, element P_12: niezgodność ze schematem FA(3): wartość spoza listy dozwolonych "
       "(Element 'P_12': [facet 'enumeration'] The value '24' is not an element of the set {'23'"},
      {"not an FA(3) document",
       "KSEF_01_VAT_STANDARD.xml",
       {{"xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\"", "xmlns=\"urn:inny\""}},
       "wiersz 3, element Faktura: niezgodność ze schematem FA(3): to nie jest faktura"},
      {"another seller",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<NIP>9999999999</NIP>", "<NIP>5260250274</NIP>"}},
       "wiersz 12, element NIP: to nie jest nasza faktura sprzedaży: sprzedawca ma NIP 5260250274"},
      {"unknown rate",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_12>23</P_12>", "<P_12>22</P_12>"},
        {"<P_14_1>934.96</P_14_1>", "<P_14_1>894.31</P_14_1>"},
        {"<P_15>5000</P_15>", "<P_15>4959.35</P_15>"}},
       "wiersz 49, element P_13_1: stawka 22% (stawka podstawowa) nie ma kodu VAT"},
      {"character outside the code page",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<Nazwa>ABC HANDEL sp. z o.o.</Nazwa>", "<Nazwa>Dvořák HANDEL</Nazwa>"}},
       "wiersz 28, element Nazwa: tekst \"Dvořák HANDEL\": znak \"ř\" nie istnieje w stronie "
       "kodowej"},
      {"character outside the export's code page",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_7>Laptop Dell XPS 15</P_7>", "<P_7>Laptop ═ XPS 15</P_7>"}},
       "wiersz 72, element P_7: tekst \"Laptop ═ XPS 15\": znak \"═\" nie istnieje w stronie "
       "kodowej Windows-1250"},
      {"quantity more precise than the host",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_8B>2</P_8B>", "<P_8B>2.0005</P_8B>"}},
       "wiersz 74, element P_8B: ilość 2.0005 ma więcej miejsc po przecinku"},
      {"price more precise than the host",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_9A>2032.52</P_9A>", "<P_9A>2032.520001</P_9A>"}},
       "wiersz 75, element P_9A: kwota 2032.520001 ma więcej miejsc po przecinku"},
      {"rows against the summary",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<P_11>4065.04</P_11>", "<P_11>4065.05</P_11>"}},
       "wiersz 49, element P_13_1: wiersze ze stawką stawka podstawowa dają netto 4065.05, a suma "
       "P_13_1 (stawka podstawowa) wynosi 4065.04"},
      {"document type declaration",
       "KSEF_01_VAT_STANDARD.xml",
       {{"<Faktura ", "<!DOCTYPE Faktura [<!ENTITY x \"y\">]>\n<Faktura "}},
       "wiersz 2, element DOCTYPE: dokument zawiera deklarację DTD"},
      {"margin procedure",
       "FA_3_Przyklad_8.xml",
       {},
       "wiersz 64, element P_PMarzy: faktura w procedurze marży (P_13_11)"},
      {"rows with different exchange rates",
       "FA_3_Przyklad_21.xml",
       {},
       "wiersz 94, element KursWaluty: wiersze faktury mają różne kursy waluty (4.4080 i 4.5005)"},
      {"export rows against an intra-community sum",
       "KSEF_06_EXP.xml",
       {},
       "wiersz 47, element P_13_6_2: suma P_13_6_2 (0% wewnątrzwspólnotowa dostawa (0 WDT)) wynosi "
       "15000.00, a żaden wiersz faktury nie ma tej stawki"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KsefHost k;
    ASSERT_EQ(k.ImportSample("FA_3_Przyklad_10.xml").outcome, KsefOutcome::kImported);
    std::string before = k.DumpText();
    std::string path = k.Variant(c.sample, "case.xml", c.changes);
    auto r = k.Import(path);
    EXPECT_EQ(r.outcome, KsefOutcome::kRefused);
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
    EXPECT_EQ(k.DumpText(), before);
  }
}

TEST(KsefImport, FilesOfFoldersInNameOrder) {
  testing_support::TestHost h;
  fs::create_directories(h.dir + "/in/sub");
  for (const char* name : {"in/b.xml", "in/a.XML", "in/sub/c.xml", "in/notes.txt"})
    std::ofstream(h.dir + "/" + name) << "x";
  std::vector<std::string> missing;
  auto files = host::store::ListKsefFiles({h.dir + "/in", h.dir + "/in/notes.txt", h.dir + "/none"},
                                          &missing);
  EXPECT_EQ(files, (std::vector<std::string>{h.dir + "/in/a.XML", h.dir + "/in/b.xml",
                                             h.dir + "/in/sub/c.xml", h.dir + "/in/notes.txt"}));
  EXPECT_EQ(missing, std::vector<std::string>{h.dir + "/none"});
}

// Folders of Windows users carry Polish letters: the schema's folder (with the files that its
// main file imports by relative path) and the invoices' folder are found and read by UTF-8 name.
TEST(KsefImport, SchemaAndInvoicesInFoldersWithPolishLetters) {
  testing_support::TestHost h;
  const std::string schema = h.dir + "/Schemat Łódź";
  const std::string invoices = h.dir + "/Faktury źródłowe";
  fs::create_directories(platform::Utf8Path(schema));
  fs::create_directories(platform::Utf8Path(invoices));
  for (const auto& entry : fs::directory_iterator(kSchema))
    fs::copy_file(entry.path(), platform::Utf8Path(schema) / entry.path().filename());
  fs::copy_file(kSamples + "KSEF_01_VAT_STANDARD.xml",
                platform::Utf8Path(invoices + "/Grudzień żółty.xml"));

  std::vector<std::string> missing;
  auto files = host::store::ListKsefFiles({invoices}, &missing);
  ASSERT_EQ(files, std::vector<std::string>{invoices + "/Grudzień żółty.xml"});
  KsefOptions o;
  o.schemaDir = schema;
  o.adoptFirm = true;
  KsefImporter importer(*h.host().store, o);
  ASSERT_TRUE(testing_support::IsOk(importer.Ready()));
  auto r = importer.ImportFile(files[0]);
  EXPECT_EQ(r.outcome, KsefOutcome::kImported) << r.message;
}

}  // namespace
