// What the stages of the KSeF import share: the invoice as the host will store it (Prepared),
// the table of the VAT summary's rate groups, the first refusal of a stage (Failure), and the
// conversions of texts and numbers into what the records hold.
//
// The stages, each in a file of its own: reading (ksef_xml.cpp, the XML into ksef_model.h),
// mapping (ksef_map.cpp, the Preparer on the document alone), checking (ksef_check.cpp, the
// rows against the invoice's own sums), saving (ksef_save.cpp, the Saver in one savepoint),
// and the importer that runs them per file, in batches, and reports (ksef_import.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "store/fields.h"
#include "store/ksef.h"
#include "store/ksef_model.h"

namespace host::store {

class Writer;

namespace ksef {

inline constexpr std::int64_t kGrosz = kMoneyScale / 100;         // 0.01 in stored units
inline constexpr std::int64_t kMaxMoney = std::int64_t{1} << 53;  // exact in the record's double
inline constexpr std::uint16_t kAdvance = 0x1000;                 // kindFlags: advance invoice
inline constexpr std::uint16_t kPartialAdvance = 0x0200;          // kindFlags: not the final one
inline constexpr std::uint16_t kForReceipts = 0x0400;             // kindFlags: issued for receipts
inline constexpr std::uint32_t kSplitPayment = 0x0100;            // stateFlags

// --- The rate groups of the VAT summary -------------------------------------------------------

// One sum of the invoice's summary and what the host makes of it.
struct GroupDef {
  const char* net;      // P_13_x
  const char* vat;      // P_14_x, or null: no tax in this group
  const char* label;    // for messages
  int percent;          // the rate when the rows do not name it; -1: no percentage
  int specialCode;      // the host's own code (5 exempt, 8 reverse charge, 9 not taxable), or 0
  bool exportSale;      // intra-community supply or export: the host's export kinds
  const char* refusal;  // non-null: the host's register cannot take this group
};

inline constexpr GroupDef kGroups[] = {
    {"P_13_1", "P_14_1", "stawka podstawowa", 23, 0, false, nullptr},
    {"P_13_2", "P_14_2", "stawka obniżona pierwsza", 8, 0, false, nullptr},
    {"P_13_3", "P_14_3", "stawka obniżona druga", 5, 0, false, nullptr},
    {"P_13_4", "P_14_4", "ryczałt dla taksówek", 4, 0, false, nullptr},
    {"P_13_5", "P_14_5", "procedura szczególna OSS", -1, 0, false,
     "sprzedaż w procedurze szczególnej OSS (P_13_5) ma podatek innego państwa UE, którego "
     "rejestr VAT bazy nie przyjmuje; zaksięguj ją ręcznie"},
    {"P_13_6_1", nullptr, "0% (0 KR)", 0, 0, false, nullptr},
    {"P_13_6_2", nullptr, "0% wewnątrzwspólnotowa dostawa (0 WDT)", 0, 0, true, nullptr},
    {"P_13_6_3", nullptr, "0% eksport (0 EX)", 0, 0, true, nullptr},
    {"P_13_7", nullptr, "zwolnione (zw)", -1, 5, false, nullptr},
    {"P_13_8", nullptr, "niepodlegające (np I)", -1, 9, false, nullptr},
    {"P_13_9", nullptr, "niepodlegające (np II)", -1, 9, false, nullptr},
    {"P_13_10", nullptr, "odwrotne obciążenie (oo)", -1, 8, false, nullptr},
    {"P_13_11", nullptr, "procedura marży", -1, 0, false,
     "faktura w procedurze marży (P_13_11): podatek liczy się od marży, której faktura nie "
     "podaje, więc rejestr VAT bazy nie może jej przyjąć; zaksięguj ją ręcznie"},
};
inline constexpr int kGroupCount = static_cast<int>(std::size(kGroups));
inline constexpr int kGroupOss = 4;
inline constexpr int kGroupMargin = 12;

// P_12 → group and percent.
struct RateName {
  const char* text;
  int group;
  int percent;
};
inline constexpr RateName kRates[] = {
    {"23", 0, 23}, {"22", 0, 22},   {"8", 1, 8},       {"7", 1, 7},     {"5", 2, 5},
    {"4", 3, 4},   {"3", 3, 3},     {"0 KR", 5, 0},    {"0 WDT", 6, 0}, {"0 EX", 7, 0},
    {"zw", 8, -1}, {"np I", 9, -1}, {"np II", 10, -1}, {"oo", 11, -1},
};
// The rate of a P_12 text; null for a text the table does not know.
const RateName* RateNamed(const std::string& text);

// --- The prepared document --------------------------------------------------------------------

struct Position {
  int line = 0;  // the row's line; 0 for a row made from the summary
  std::string name, code, unit, classification;
  std::int64_t quantity = 1000;
  std::int64_t netPrice = 0, grossPrice = 0;
  bool netPriceGiven = false, grossPriceGiven = false;
  std::int64_t net = 0, vat = 0;
  int group = -1;
  int rowKind = 1;  // corrections: 1 position row, 2 goods row
};

struct Sum {
  int group = 0;
  int percent = -1;
  std::int64_t net = 0, vat = 0;
  int line = 0;
};

struct Prepared {
  bool correction = false;
  int kind = kKindInvoiceDomestic;
  std::string kindName;  // RodzajFaktury
  std::uint16_t kindFlags = 0;
  std::uint32_t stateFlags = 0;
  std::int64_t procMarks = 0;
  std::int64_t gtuMask = 0;
  std::uint16_t calcFlags = 1;
  std::string number, issueIso, issueDate, saleDate, correctedNumber, correctedDate, reason;
  std::string currency;
  std::int64_t rate = 0;
  std::int64_t gross = 0, vatTotal = 0, paid = 0, toPay = 0;
  std::vector<Sum> sums;
  std::vector<Position> positions;
  std::array<int, kGroupCount> groupPercent{};  // the rate of each group
  // The buyer as the invoice names it.
  std::string buyerName, buyerAddress, buyerNip, buyerCountry, buyerEmail;
  std::string buyerKey;      // tax number without blanks and dashes, upper case; "" for none
  bool buyerPolish = false;  // the key is a Polish NIP
  // Payment.
  std::string paymentText;  // the payment form's text (UTF-8)
  int paymentDays = 0;
  std::string ksefNumber;
  std::vector<std::string> notes;
};

// The first refusal of a stage: the line and element it names, and why.
class Failure {
 public:
  bool Fail(int line, std::string element, std::string reason) {
    if (!failed_) problem_ = Problem{line, std::move(element), std::move(reason)};
    failed_ = true;
    return false;
  }
  bool Fail(const Field& f, std::string reason) {
    return Fail(f.line, f.element, std::move(reason));
  }
  bool Fail(const Field& f, const Status& why) { return Fail(f, why.message()); }
  bool failed() const { return failed_; }
  const Problem& problem() const { return problem_; }

 private:
  bool failed_ = false;
  Problem problem_;
};

// --- Conversions ------------------------------------------------------------------------------

// The text of a field as a record field of `def` holds it: refused when the code page cannot
// hold a character or the text is longer than the field.
bool TextFor(Failure& f, const Field& field, const std::string& text, const RecordDef& def,
             std::string_view name, std::string& out);
bool TextFor(Failure& f, const Field& field, const RecordDef& def, std::string_view name,
             std::string& out);

// What a number of the invoice is: its scale in the database, its limit and its name.
enum class Unit { kMoney, kQuantity, kRate };
// The number of a field in stored units (ten-thousandths of money and rates, thousandths of a
// quantity); 0 when the element is absent. Refused when it carries more decimals than the host
// keeps (an amount is never rounded on its way in) or lies beyond what the record holds.
bool ValueOf(Failure& f, const Field& field, Unit unit, std::int64_t& out);

// Rounded to whole grosze, half away from zero.
std::int64_t ToGrosz(std::int64_t units);
// "YYYY-MM-DD" (valid: the schema checked it) as the host keeps it, "YYYYMMDD".
std::string HostDateOf(const std::string& iso);
// Upper case, without blanks and dashes: tax numbers compare in this form.
std::string TaxKey(std::string_view text);
// A Polish NIP in key form: the key without a leading "PL".
std::string PolishNip(std::string_view text);

// --- The stages -------------------------------------------------------------------------------

// Maps the document alone (ksef_map.cpp) and makes its rows add up to its own sums
// (ksef_check.cpp).
class Preparer {
 public:
  Preparer(const Invoice& in, Prepared& out) : in_(in), d_(out) {}
  // A refusal names the line and element (Refusal).
  Status Run();

 private:
  // Mapping.
  bool Kind();
  bool Buyer();
  bool Dates();
  bool Sums();
  bool Rows();
  bool RowMarkings(const Row& r);
  bool RowRate(const Row& r, int* group, int* percent);
  bool ValuedRow(const Row& r, int group, int percent, bool* gross);
  bool Payment();
  bool Currency();
  // Checking.
  bool Reconcile();
  bool SimplifiedSum();
  bool RowsFromSums();
  bool ReconcileGroup(int g);
  bool Money();
  bool PaidAndDue();

  const Invoice& in_;
  Prepared& d_;
  Failure f_;
  // The rows that carry no amount (the valued ones become positions).
  std::vector<const Row*> plainRows_;
  int groupPercent_[kGroupCount];
  bool grossBased_[kGroupCount] = {};
};

// What a file's transaction ends in.
enum class Stored { kNew, kAlready };

// Stores one prepared invoice in one savepoint (of the importer's batch), in this order: the seller
// against the firm (or the firm adopted), a duplicate, the VAT codes, the contractor, goods, the
// payment form, then the document with its rows and summary (ksef_save.cpp). Any refusal rolls
// everything back. message() says what was stored or found.
class Saver {
 public:
  Saver(Store::Impl& impl, const KsefOptions& options, const Invoice& in, Prepared& d);
  ~Saver();
  Result<Stored> Run();
  const std::string& message() const { return message_; }
  // The database's own failure behind a refusal (fine when the invoice itself was refused), so
  // that the importer can tell a file it cannot store from a database it cannot write.
  const Status& databaseFailure() const { return databaseFailure_; }

 private:
  class Query;
  bool Firm();
  bool AdoptFirm(Query& firm);
  bool Duplicate();
  bool Codes();
  bool Contractor();
  bool NewContractorCode();
  bool Goods();
  bool PaymentForm();
  bool Document();
  void DocumentRows(std::int64_t row);

  bool DbFail(const Status& why);
  bool Refused(const Failure& f, const std::string& prefix = "");

  Store::Impl& impl_;
  const KsefOptions& options_;
  const Invoice& in_;
  Prepared& d_;
  std::unique_ptr<Writer> w_;
  Failure f_;
  Status databaseFailure_;
  std::string message_;
  bool already_ = false;
  std::map<int, int> codes_;                        // rate group → the host's VAT code
  std::vector<std::array<std::int64_t, 4>> slots_;  // code, net, VAT, gross
  std::int64_t contractorId_ = 0;
  std::string contractorCode_;
  bool newContractor_ = false;
  std::int64_t paymentForm_ = 0;
};

}  // namespace ksef
}  // namespace host::store
