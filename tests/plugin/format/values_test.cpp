/*
 * Tests three value helpers of the exporter. FormatHostDate writes a host date as ISO text, and
 * przel_wal turns a stored amount into a rate. DajWartoscDokumentuWCenachZakupu sums a document's
 * purchase values in stored units. Each test runs over its own TestHost; the last loads JSON data
 * through the writer fixture and switches kindHandle between invoice and correction positions.
 */
#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace {

using writer_test::PutDate;

TEST(FormatHostDate, WritesIsoDatesAndNothingForNoDate) {
  testing_support::TestHost host;
  struct Case {
    const char* date;  // YYYY-MM-DD, "" for an empty host date
    const char* written;
  };
  // An empty host date must come out as empty text.
  const Case cases[] = {
      {"2024-03-07", "2024-03-07"},
      {"2024-03-05", "2024-03-05"},
      {"1999-12-31", "1999-12-31"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    HostDate date{};
    PutDate(date, c.date);
    // The buffer starts as "garbage", so a call that writes nothing would show.
    char out[256] = "garbage";
    EXPECT_EQ(plugin::FormatHostDate(out, sizeof out, &date), out);
    EXPECT_STREQ(out, c.written);
  }
  char out[256] = "garbage";
  // A null date pointer also yields empty text.
  plugin::FormatHostDate(out, sizeof out, nullptr);
  EXPECT_STREQ(out, "");
  // Cut to the buffer it is given.
  HostDate date{};
  PutDate(date, "2024-03-07");
  // A 5-byte buffer holds four characters plus the terminator, so "2024-03-07" is cut to "2024".
  char small[5];
  plugin::FormatHostDate(small, sizeof small, &date);
  EXPECT_STREQ(small, "2024");
}

TEST(PrzelWal, MissingRateCountsAsOne) {
  testing_support::TestHost host;
  plugin::CZantoriaKHTowary x{};
  struct Case {
    double stored;
    double rate;
  };
  // By these cases, a stored value whose magnitude is under 0.5 counts as no rate and gives 1. Any
  // other value is divided by 10000: 43000 gives 4.3, 25 gives 0.0025 and 0.6 gives 0.00006.
  const Case cases[] = {{0.0, 1.0}, {10000.0, 1.0}, {25.0, 0.0025}, {43000.0, 4.3},
                        {0.4, 1.0}, {-0.4, 1.0},    {0.6, 0.00006}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_DOUBLE_EQ(x.przel_wal(c.stored), c.rate);
  }
}

class PurchaseValueTest : public writer_test::WriterTest {};

// The sum is in units of 0.0001, and rows with VAT code 8 or 9 are left out. For example, 12.34 +
// 0.66 = 13.00, which gives 130000.
TEST_F(PurchaseValueTest, SumsPurchaseValuesExceptCodes8And9) {
  Load(R"({"format": "vostra-host-data/1",
    "vatRates": [{"code": 1, "percent": 23}, {"code": 2, "percent": 8}],
    "invoices": [
      {"documentId": 1, "kind": 811, "number": "FV 1", "issueDate": "2024-03-05", "positions": [
        {"name": "A", "quantity": 1, "vatCode": 1, "purchaseValue": 12.34},
        {"name": "B", "quantity": 1, "vatCode": 8, "purchaseValue": 100},
        {"name": "C", "quantity": 1, "vatCode": 9, "purchaseValue": 200},
        {"name": "D", "quantity": 1, "vatCode": 2, "purchaseValue": 0.66}]},
      {"documentId": 2, "kind": 811, "number": "FV 2", "issueDate": "2024-03-05", "positions": [
        {"name": "E", "quantity": 1, "vatCode": 1, "purchaseValue": 1000}]}],
    "corrections": [
      {"documentId": 3, "kind": 103, "number": "K 1", "issueDate": "2024-03-05", "positions": [
        {"rowKind": 1, "name": "F", "quantity": 0.5, "purchasePrice": 0.0333, "vatCode": 1},
        {"rowKind": 2, "name": "G", "quantity": -2, "purchasePrice": 1.25, "vatCode": 1},
        {"rowKind": 1, "name": "H", "quantity": 3, "purchasePrice": 7, "vatCode": 9}]}]})");
  // The positions kind is looked up from the document kind, as the exporter would receive it.
  x.kindHandle = plugin::HostGetPositionsKind(kKindInvoiceDomestic);
  EXPECT_DOUBLE_EQ(x.DajWartoscDokumentuWCenachZakupu(1), 130000.0);  // 12.34 + 0.66
  // Document 2's single row of 1000 gives 1000 × 10000.
  EXPECT_DOUBLE_EQ(x.DajWartoscDokumentuWCenachZakupu(2), 10000000.0);
  // For the correction, each value is quantity × purchasePrice, and row H is still skipped for its
  // VAT code 9.
  x.kindHandle = plugin::HostGetPositionsKind(kKindCorrectionDomestic);
  // 500 x 333 x 0.001 = 166.5 stored units, rounded to a multiple of 100: 200 (0.02); every
  // row the cursor yields counts, whatever its row kind: -2 x 1.25 = -2.50.
  EXPECT_DOUBLE_EQ(x.DajWartoscDokumentuWCenachZakupu(3), 200.0 - 25000.0);
}

}  // namespace
