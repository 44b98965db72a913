// The exchange document: refusals that name record, field and reason; all-or-nothing; money
// and quantity scaling; the round trip through dump; the sample generator.
#include <gtest/gtest.h>

#include <sstream>

#include "status_assert.h"
#include "store/store.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

// Uses `EXPECT_TRUE` rather than `ASSERT_TRUE`, because gtest's fatal assertions can only be used
// in functions returning void; a failed dump is recorded and whatever was written is still
// returned.
std::string DumpOf(testing_support::TestHost& h) {
  std::ostringstream out;
  EXPECT_TRUE(testing_support::IsOk(h.host().store->Dump(out)));
  return out.str();
}

// A zero or negative `times` gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The name is spliced into the JSON without escaping, so it must not contain a quote or a
// backslash.
std::string Goods(const std::string& name) {
  return R"({"goods":[{"key":1,"name":")" + name + "\"}]}";
}

// One refusal case: a label for the trace, the document to import, and the substrings its error
// must contain.
struct Refusal {
  const char* name;
  std::string document;
  std::vector<std::string> parts;  // each must appear in the message
};

// Each case below carries one fault, and the message is checked for the record path (array, index
// and key), the quoted field and the reason; `parts` are matched with `find`, so their order
// within the message is not checked.
TEST(ImportTest, BadDocumentsAreRefusedNamingRecordFieldAndReason) {
  // Eleven distinct VAT codes, 1 through 11, make one more than the ten rates a document may hold;
  // this list goes into `vatSummary`.
  std::string elevenSlots;
  for (int i = 1; i <= 11; ++i)
    elevenSlots += std::string(i > 1 ? "," : "") + "{\"vatCode\":" + std::to_string(i) + "}";
  // Built the same way as `elevenSlots` but placed in `positions`, so the count is refused there
  // too, naming that field.
  std::string elevenCodes;
  for (int i = 1; i <= 11; ++i)
    elevenCodes += std::string(i > 1 ? "," : "") + "{\"vatCode\":" + std::to_string(i) + "}";
  const Refusal cases[] = {
      {"unknown field",
       R"({"contractors":[{"id":1,"nmae":"x"}]})",
       {"contractors[0] (id 1)", "\"nmae\"", "nieznane pole"}},
      {"wrong type",
       R"({"invoices":[{"documentId":3,"kind":811,"paymentDays":"14"}]})",
       {"invoices[0] (documentId 3)", "\"paymentDays\"", "zły typ"}},
      {"text too long",
       R"({"contractors":[{"id":2,"code":"ABCDEFGHIJKLMNOPQR"}]})",
       {"contractors[0] (id 2)", "\"code\"", "za długi", "18", "najwyżej 17"}},
      {"Polish letters count as one byte each",
       Goods(Repeat("ą", 42)),
       {"goods[0] (key 1)", "\"name\"", "42", "najwyżej 41"}},
      {"character Mazovia cannot hold",
       R"({"contractors":[{"id":3,"name":"5 €"}]})",
       {"contractors[0] (id 3)", "\"name\"", "€", "Mazovia"}},
      // Mazovia holds box drawing and "∞"; the export file's Windows-1250 does not.
      {"character the export file cannot carry",
       R"({"contractors":[{"id":3,"name":"Sklep ╬ Róża"}]})",
       {"contractors[0] (id 3)", "\"name\"",
        "znak \"╬\" nie istnieje w stronie kodowej Windows-1250", "(U+256C, pozycja 7)"}},
      {"infinity in a payment form",
       R"({"paymentForms":[{"code":2,"text":"raty ∞"}]})",
       {"paymentForms[0] (code 2)", "\"text\"", "U+221E", "Windows-1250"}},
      {"line feed",
       R"({"invoices":[{"documentId":4,"kind":811,"number":"A\nB"}]})",
       {"invoices[0] (documentId 4)", "\"number\"", "sterujący (kod 10)"}},
      {"carriage return", R"({"firm":{"name":"A\rB"}})", {"firm", "\"name\"", "kod 13"}},
      {"tab",
       R"({"paymentForms":[{"code":1,"text":"a\tb"}]})",
       {"paymentForms[0] (code 1)", "\"text\"", "kod 9"}},
      {"NUL", R"({"goods":[{"key":1,"name":"a\u0000b"}]})", {"goods[0]", "kod 0"}},
      {"number beyond a double",
       R"({"invoices":[{"documentId":1,"kind":811,"paid":4e999}]})",
       {"dokument", "liczba poza zakresem"}},
      {"duplicate contractor id",
       R"({"contractors":[{"id":1},{"id":1}]})",
       {"contractors[1] (id 1)", "\"id\"", "powtórzony"}},
      {"duplicate document id",
       R"({"invoices":[{"documentId":5,"kind":811},{"documentId":5,"kind":24}]})",
       {"invoices[1] (documentId 5)", "\"documentId\"", "powtórzony"}},
      {"duplicate goods key",
       R"({"goods":[{"key":2},{"key":2}]})",
       {"goods[1] (key 2)", "powtórzony"}},
      {"duplicate VAT code",
       R"({"vatRates":[{"code":1,"percent":23},{"code":1}]})",
       {"vatRates[1] (code 1)", "powtórzony kod 1"}},
      {"contractor without id",
       R"({"contractors":[{"name":"X"}]})",
       {"contractors[0]", "\"id\"", "brak identyfikatora"}},
      {"invoice of a correction kind",
       R"({"invoices":[{"documentId":6,"kind":103}]})",
       {"invoices[0] (documentId 6)", "\"kind\"", "nieznany rodzaj dokumentu 103"}},
      {"correction of an unknown kind",
       R"({"corrections":[{"documentId":6,"kind":812}]})",
       {"corrections[0] (documentId 6)", "nieznany rodzaj dokumentu 812"}},
      {"invoice without kind",
       R"({"invoices":[{"documentId":7}]})",
       {"invoices[0] (documentId 7)", "nieznany rodzaj dokumentu 0"}},
      {"eleven summary slots",
       R"({"invoices":[{"documentId":8,"kind":811,"vatSummary":[)" + elevenSlots + "]}]}",
       {"invoices[0] (documentId 8)", "\"vatSummary\"", "więcej niż dziesięć stawek VAT (11)"}},
      {"eleven VAT codes in the positions",
       R"({"invoices":[{"documentId":8,"kind":811,"positions":[)" + elevenCodes + "]}]}",
       {"invoices[0] (documentId 8)", "\"positions\"", "więcej niż dziesięć"}},
      {"29 February of a common year",
       R"({"invoices":[{"documentId":9,"kind":811,"issueDate":"2023-02-29"}]})",
       {"invoices[0] (documentId 9)", "\"issueDate\"", "2023-02-29", "prawdziwą datą"}},
      {"date without leading zeros",
       R"({"corrections":[{"documentId":9,"kind":103,"saleDate":"2024-3-7"}]})",
       {"corrections[0] (documentId 9)", "\"saleDate\"", "2024-3-7"}},
      {"field of a position",
       R"({"invoices":[{"documentId":10,"kind":811,"positions":[{},{"quantity":"1,5"}]}]})",
       {"invoices[0] (documentId 10), positions[1]", "\"quantity\"", "1,5"}},
      {"quantity beyond the record",
       R"({"invoices":[{"documentId":10,"kind":811,"positions":[{"quantity":2147484}]}]})",
       {"positions[0]", "\"quantity\"", "zakresie"}},
      {"number beyond a 16-bit field",
       R"({"invoices":[{"documentId":11,"kind":811,"paymentDays":40000}]})",
       {"\"paymentDays\"", "40000", "poza zakresem -32768..32767"}},
      {"negative exchange rate",
       R"({"corrections":[{"documentId":11,"kind":103,"rate":-0.0005}]})",
       {"corrections[0] (documentId 11)", "\"rate\"", "wartość ujemna"}},
      {"negative unsigned flags",
       R"({"invoices":[{"documentId":11,"kind":811,"calcFlags":-1}]})",
       {"\"calcFlags\"", "poza zakresem 0..65535"}},
      {"unknown marking name",
       R"({"invoices":[{"documentId":12,"kind":811,"procMarks":["SW","XX"]}]})",
       {"\"procMarks\"", "nieznane oznaczenie \"XX\""}},
      {"GTU beyond 32",
       R"({"invoices":[{"documentId":12,"kind":811,"gtuMask":["GTU_33"]}]})",
       {"\"gtuMask\"", "GTU_33"}},
      {"unknown summary field",
       R"({"invoices":[{"documentId":13,"kind":811,"vatSummary":[{"vatCode":1,"nett":1}]}]})",
       {"invoices[0] (documentId 13), vatSummary[0]", "\"nett\"", "nieznane pole"}},
      {"name given twice",
       R"({"invoices":[{"documentId":1,"kind":811},
                       {"documentId":2,"kind":811,"positions":[{},{"name":"a","name":"b"}]}]})",
       {"invoices[1].positions[1]", "\"name\"", "dwa razy"}},
      {"top-level name given twice",
       R"({"goods":[],"goods":[]})",
       {"dokument", "\"goods\"", "dwa razy"}},
      {"unknown top-level field",
       R"({"format":"vostra-host-data/1","extra":[]})",
       {"dokument", "\"extra\"", "nieznane pole"}},
      {"other format", R"({"format":"vostra-host-data/2"})", {"dokument", "\"format\""}},
      {"array instead of object", R"([])", {"dokument", "zły typ"}},
      {"syntax", R"({"contractors":[{"id":1,}]})", {"dokument", "składni JSON", "bajcie"}},
      {"deep nesting",
       std::string(100, '[') + std::string(100, ']'),
       {"dokument", "zagnieżdżenie"}},
  };
  // Each case gets a fresh `TestHost`, so nothing an earlier import stored can change a later
  // result; `SCOPED_TRACE` labels any failure with the case name.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TestHost h;
    std::string error;
    // `EXPECT_FALSE` rather than `ASSERT_FALSE`, so that the message parts are still checked when
    // a bad document is wrongly accepted.
    EXPECT_FALSE(h.Import(c.document, &error));
    for (const std::string& part : c.parts)
      EXPECT_NE(error.find(part), std::string::npos)
          << "message: " << error << "\nmissing: " << part;
  }
  // The width counts the bytes of the host's code page, not those of UTF-8.
  testing_support::TestHost h;
  std::string error;
  // Forty-one "ą" are 82 bytes of UTF-8 but 41 bytes in the host's code page, exactly the limit
  // that the 42-letter case above exceeds.
  EXPECT_TRUE(h.Import(Goods(Repeat("ą", 41)), &error)) << error;
}

TEST(ImportTest, RefusedImportLeavesTheDatabaseAsItWas) {
  testing_support::TestHost h;
  // The database first holds contractor 1 and invoice 1, so the refused import below has existing
  // data it could disturb.
  ASSERT_TRUE(h.Import(R"({"contractors":[{"id":1,"name":"Pierwszy"}],
                          "invoices":[{"documentId":1,"kind":811}]})"));
  // Snapshot taken before the failing import; the comparison after it covers every table the dump
  // writes.
  std::string before = DumpOf(h);
  // The fault lies in the last record: everything before it was already checked.
  std::string error;
  // Contractor 2 and invoice 2 are valid, and kind 1 in invoice 3 is the fault, so an equal dump
  // afterwards shows the valid records were not written either.
  EXPECT_FALSE(h.Import(R"({"contractors":[{"id":2,"name":"Drugi"}],
                           "invoices":[{"documentId":2,"kind":811},{"documentId":3,"kind":1}]})",
                        &error));
  EXPECT_EQ(DumpOf(h), before);
}

TEST(ImportTest, MoneyAndQuantitiesAreScaledAndRoundedHalfAwayFromZero) {
  struct Case {
    const char* json;
    // Stored values are ten-thousandths of the currency unit; `double` lets `paid.get()` compare
    // directly, and every expected value is a whole number.
    double stored;  // ten-thousandths
  };
  // Numbers and quoted decimals are both accepted. For example "1.00005" gives 10000.5, rounded
  // away from zero to 10001; "-0.00005" gives -0.5, rounded to -1; "0.00004999" gives 0.4999,
  // rounded to 0; "+7.5" with a sign gives 75000.
  const Case money[] = {
      {"12", 120000},         {"\"12\"", 120000},   {"0.1", 1000},
      {"\"1.00005\"", 10001}, {"1.00005", 10001},   {"\"-1.00005\"", -10001},
      {"\"0.00004999\"", 0},  {"\"-0.00005\"", -1}, {"\"123456789.12345\"", 1234567891235},
      {"-0.0001", -1},        {"\"+7.5\"", 75000},
  };
  for (const Case& c : money) {
    SCOPED_TRACE(c.json);
    testing_support::TestHost h;
    std::string error;
    ASSERT_TRUE(h.Import(
        std::string(R"({"invoices":[{"documentId":1,"kind":811,"paid":)") + c.json + "}]}", &error))
        << error;
    // The value is read back from the host table rather than from a dump, so the check sees the
    // scaled integer the record itself holds.
    HostCursor cursor{};
    HostTable* t = HostGetTable(kTableTspr);
    // `HostCursorOpen` and `HostCursorNext` return 1 on success; after `Next` the current record
    // sits in `t->record`.
    ASSERT_EQ(HostCursorOpen(&cursor, t, 811, nullptr, 0, 0), 1);
    ASSERT_EQ(HostCursorNext(&cursor), 1);
    EXPECT_EQ(static_cast<TsprRecord*>(t->record)->paid.get(), c.stored);
    HostCursorFree(&cursor);
  }
  // Quantities are kept in thousandths, not ten-thousandths. "1.5" gives 1500, "1.0005" gives
  // 1000.5 and rounds to 1001, and "-0.0005" gives -0.5 and rounds to -1.
  const Case quantities[] = {
      {"1.5", 1500}, {"\"1.0005\"", 1001}, {"\"-0.0005\"", -1}, {"-2", -2000}};
  for (const Case& c : quantities) {
    SCOPED_TRACE(c.json);
    testing_support::TestHost h;
    std::string error;
    ASSERT_TRUE(h.Import(
        std::string(R"({"invoices":[{"documentId":1,"kind":811,"positions":[{"quantity":)") +
            c.json + "}]}]}",
        &error))
        << error;
    HostTable* table = nullptr;
    HostQuery query{};
    HostCursor cursor{};
    // `HostQueryPrepare` fills in both the table and the query for kind 812, under which the
    // position rows of the imported invoice are read.
    HostQueryPrepare(812, &table, &query, 1);
    ASSERT_EQ(HostCursorOpen(&cursor, table, 812, &query, 0, 0), 1);
    ASSERT_EQ(HostCursorNext(&cursor), 1);
    EXPECT_EQ(static_cast<TsprDokRecord*>(table->record)->quantity.get(), c.stored);
    HostCursorFree(&cursor);
  }
}

// One document that exercises many edge cases at once. It holds a leap day, a rate and an amount
// given as strings, an amount beyond fifteen digits, GTU and procedure marks given by name, a VAT
// rate without a percentage, two invoices with `documentId` 0, and a correction row with an
// explicit `rowKind`.
constexpr const char* kRich = R"({
  "format": "vostra-host-data/1",
  "firm": {"name": "Żółć Sp. z o.o.", "nip": "123"},
  "vatRates": [{"code": 1, "percent": 23}, {"code": 6, "percent": "5.5"}, {"code": 8}],
  "paymentForms": [{"code": 0, "text": "gotówka"}, {"code": 7, "text": "barter"}],
  "contractors": [{"id": 3, "name": "Ćma", "kind": 3}, {"id": 1, "code": "A"}],
  "goods": [{"key": 9, "name": "Śruba", "attr": 1}],
  "invoices": [
    {"documentId": 2, "kind": 807, "issueDate": "2024-02-29", "rate": "4.3215",
     "grossAmount": "123456789012.3456", "gtuMask": ["GTU_32"], "procMarks": ["IED"],
     "vatSummary": [{"vatCode": 1, "net": 10, "vat": 2.3, "gross": 12.3}, {"vatCode": 0}],
     "positions": [{"name": "A", "quantity": "0.001", "value": "-0.0001"}, {"name": "B"}]},
    {"documentId": 0, "kind": 811},
    {"documentId": 0, "kind": 811, "positions": [{"name": "sierota"}]}
  ],
  "corrections": [{"documentId": 2, "kind": 1838, "positions": [{"rowKind": 2}]}]
})";

TEST(ImportTest, DumpImportedIntoAnEmptyDatabaseGivesTheSameDump) {
  std::string first;
  {
    testing_support::TestHost h;
    std::string error;
    ASSERT_TRUE(h.Import(kRich, &error)) << error;
    first = DumpOf(h);
  }
  testing_support::TestHost h;
  std::string error;
  // A dump imported into an empty database must dump identically, so the dump is a fixed point of
  // import.
  ASSERT_TRUE(h.Import(first, &error)) << error;
  EXPECT_EQ(DumpOf(h), first);
  // What was given stays as given: marks by name become bits, a missing percentage stays out.
  EXPECT_NE(first.find("\"gtuMask\":-2147483648"), std::string::npos);
  EXPECT_NE(first.find("\"procMarks\":8192"), std::string::npos);
  EXPECT_NE(first.find("{\"code\":8}"), std::string::npos);
  // Beyond fifteen digits a double would not give the decimal back: it is written as text.
  EXPECT_NE(first.find("\"grossAmount\":\"123456789012.3456\""), std::string::npos);
}

TEST(ImportTest, LeftOutListsTakeTheHostDefaults) {
  testing_support::TestHost h;
  // An empty object replaces nothing, so the host's built-in VAT rates and payment form texts
  // stay: codes 1 to 4 give 23, 8, 5 and 0 percent.
  ASSERT_TRUE(h.Import("{}"));
  EXPECT_DOUBLE_EQ(HostVatRate(1), 23.0);
  EXPECT_DOUBLE_EQ(HostVatRate(2), 8.0);
  EXPECT_DOUBLE_EQ(HostVatRate(3), 5.0);
  EXPECT_DOUBLE_EQ(HostVatRate(4), 0.0);
  // The payment form code is passed by pointer as a 16-bit value, together with field number 151.
  std::int16_t form = 3;
  char text[256];
  // With a buffer, the text comes back converted into the buffer.
  EXPECT_STREQ(HostFieldText(text, sizeof text, &form, 151), "kredyt kupiecki");
  form = 0;
  // Without a buffer the host's own text comes back; "gotówka" in Mazovia.
  EXPECT_STREQ(HostFieldText(nullptr, 0, &form, 151), "got\xA2wka");
}

TEST(SampleTest, IsDeterministicForASeedAndImportsBackUnchanged) {
  std::string a, b, c;
  {
    testing_support::TestHost h;
    // The first argument is the number of invoices to generate (60 below yields 60 invoices) and
    // the second is the seed.
    ASSERT_TRUE(testing_support::IsOk(h.host().store->Sample(40, 7)));
    a = DumpOf(h);
  }
  {
    testing_support::TestHost h;
    ASSERT_TRUE(testing_support::IsOk(h.host().store->Sample(40, 7)));
    b = DumpOf(h);
  }
  // The same seed gives byte-identical dumps in two separate hosts.
  EXPECT_EQ(a, b);
  {
    testing_support::TestHost h;
    ASSERT_TRUE(testing_support::IsOk(h.host().store->Sample(40, 8)));
    // A different seed must change at least something in the dump.
    EXPECT_NE(DumpOf(h), a);
  }
  // Every generated text and value passes the import's checks.
  testing_support::TestHost h;
  std::string error;
  // Importing the generated dump into a fresh host and dumping it again must reproduce it exactly.
  ASSERT_TRUE(h.Import(a, &error)) << error;
  EXPECT_EQ(DumpOf(h), a);
}

TEST(SampleTest, CoversEveryKindOverTheCurrentAndThePreviousMonth) {
  // The host's date is fixed at 15 March 2024, so the sample spans February and March 2024.
  testing_support::TestHost h("20240315");
  ASSERT_TRUE(testing_support::IsOk(h.host().store->Sample(60, 1)));
  // The invoice kinds are looked up in `kTableTspr` and the correction kinds in `kTableTsprKor`;
  // each kind must have at least one document.
  for (int kind : {811, 24, 807, 1836}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(WalkIds(kTableTspr, kind).empty());
  }
  for (int kind : {103, 809, 1838}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(WalkIds(kTableTsprKor, kind).empty());
  }
  // Dates fall in February or March 2024, never after today.
  HostCursor cursor{};
  HostTable* t = HostGetTable(kTableTspr);
  ASSERT_EQ(HostCursorOpen(&cursor, t, 811, nullptr, 0, 0), 1);
  int documents = 0, netBased = 0, split = 0;
  while (HostCursorNext(&cursor) == 1) {
    auto* r = static_cast<TsprRecord*>(t->record);
    std::string date(r->issueDate.view());
    // Dates are fixed-width YYYYMMDD text, so comparing them as strings follows calendar order.
    EXPECT_GE(date, "20240201");
    EXPECT_LE(date, "20240315");
    ++documents;
    // Bit 0 of `calcFlags` marks an invoice calculated from net amounts, and bit 0x100 of
    // `stateFlags` marks a split one; both must occur at least once in the sample.
    netBased += r->calcFlags.get() & 1;
    split += (r->stateFlags.get() & 0x100) != 0;
  }
  HostCursorFree(&cursor);
  EXPECT_EQ(documents, 61);  // 60 invoices and one empty slot
  EXPECT_GT(netBased, 0);
  EXPECT_GT(split, 0);
}

}  // namespace
