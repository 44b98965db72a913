// The dump of the database as a host-data exchange document (JSON) that the import takes back
// unchanged: one read transaction, so that the dump is one state of the database.
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/platform.h"
#include "store/decimal.h"
#include "store/store.h"
#include "store/store_impl.h"

namespace host::store {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Stored values are integers in units of `scale`, so an exact multiple comes out as a JSON
// integer: with n equal to 3 × scale the result is 3, and with 3 × scale + 1 it is a fraction
// instead.
OrderedJson Scaled(std::int64_t n, std::int64_t scale) {
  if (n % scale == 0) return n / scale;
  // Up to fifteen significant digits a double gives its decimal back exactly; beyond that the
  // exact decimal text is written.
  if (n > -1'000'000'000'000'000 && n < 1'000'000'000'000'000)
    return static_cast<double>(n) / static_cast<double>(scale);
  // Past that bound the value is written as a JSON string, with four fraction digits for money and
  // three for every other scale, so the import has to accept text as well as numbers here.
  return ExactDecimalText(n, scale == kMoneyScale ? 4 : 3);
}

// Field i is read from column firstColumn + i, so the SELECT must list the fields in the order of
// `def.fields`, as `Columns(def, "")` does; the ordered object keeps the keys in that order too.
OrderedJson RowJson(const RecordDef& def, const Statement& stmt, int firstColumn) {
  OrderedJson obj = OrderedJson::object();
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    int col = firstColumn + static_cast<int>(i);
    switch (f.kind) {
      case FieldKind::kText:
        obj[std::string(f.name)] = stmt.Text(col);
        break;
      case FieldKind::kDate: {
        std::string d = stmt.Text(col);
        // Only an eight-character date is split into 4-2-2 parts joined by dashes; an empty or
        // other-length text is written as it is stored.
        if (d.size() == 8) d = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
        obj[std::string(f.name)] = d;
        break;
      }
      case FieldKind::kMoney:
        obj[std::string(f.name)] = Scaled(stmt.Int(col), kMoneyScale);
        break;
      case FieldKind::kQuantity:
        obj[std::string(f.name)] = Scaled(stmt.Int(col), kQuantityScale);
        break;
      // Every kind not named above is written as the raw stored integer, without scaling.
      default:
        obj[std::string(f.name)] = stmt.Int(col);
        break;
    }
  }
  return obj;
}

Result<Statement> Query(Store::Impl& impl, const std::string& sql) {
  Result<Statement> stmt = impl.Prepare(sql);
  if (!stmt.ok()) return stmt.failure().Prefixed("Błąd bazy: ");
  return stmt;
}

Status ReadFailure(const Statement& stmt) { return stmt.status().Prefixed("Błąd odczytu bazy: "); }

// Runs `sql` and writes one line per row, separated by commas; `make` builds the row's JSON
// (and may fail).
template <class Make>
Status DumpRows(Store::Impl& impl, std::ostream& out, const std::string& sql, Make make) {
  // The caller has already written the opening bracket, so this only adds the rows and the closing
  // bracket.
  Result<Statement> stmt = Query(impl, sql);
  if (!stmt.ok()) return stmt.failure();
  bool first = true;
  while (stmt->Step()) {
    // A row is the safe point of a long dump: a break ends it with what was written.
    if (const int signal = platform::BreakSignal(); signal != 0)
      return Status(StatusCode::kInterrupted,
                    std::string("przerwano (") + platform::BreakName(signal) + ")", signal);
    Result<OrderedJson> row = make(*stmt);
    if (!row.ok()) return row.failure();
    // A row's JSON is dumped on its own line, so only one row is held in memory at a time rather
    // than the whole array.
    out << (first ? "\n    " : ",\n    ") << row->dump();
    first = false;
  }
  // `Step` returning false means either the end or a failed read, and only the statement's status
  // tells the two apart.
  if (!stmt->status().ok()) return ReadFailure(*stmt);
  // An empty result closes the array at once as `[]`; otherwise the bracket goes on its own line
  // after the last row. On an early return the array is left open, and the output is unfinished.
  out << (first ? "]" : "\n  ]");
  return Status();
}

// The stored VAT summary and the rows of one document, into its object.
Status DocumentParts(Store::Impl& impl, const RecordDef& def, std::int64_t row, bool hasSummary,
                     OrderedJson& o) {
  const std::string table(def.table);
  // Corrections take their own position layout; any other document definition uses the invoice
  // positions.
  const RecordDef& posDef = &def == &kCorrectionDef ? kCorrectionPositionDef : kInvoicePositionDef;
  if (hasSummary) {
    // Summary slots live in the `<table>_vat` table, keyed by the document's `row` and written in
    // slot order.
    Result<Statement> v = Query(impl, "SELECT vatCode, net, vat, gross FROM " + table +
                                          "_vat WHERE doc = ?1 ORDER BY slot");
    if (!v.ok()) return v.failure();
    v->Bind(1, row);
    OrderedJson slots = OrderedJson::array();
    while (v->Step()) {
      OrderedJson slot = OrderedJson::object();
      slot["vatCode"] = static_cast<int>(v->Int(0));
      slot["net"] = Scaled(v->Int(1), kMoneyScale);
      slot["vat"] = Scaled(v->Int(2), kMoneyScale);
      slot["gross"] = Scaled(v->Int(3), kMoneyScale);
      slots.push_back(std::move(slot));
    }
    if (!v->status().ok()) return ReadFailure(*v);
    o["vatSummary"] = std::move(slots);
  }
  Result<Statement> p = Query(impl, "SELECT " + Store::Impl::Columns(posDef, "") + " FROM " +
                                        table + "_position WHERE doc = ?1 ORDER BY seq");
  if (!p.ok()) return p.failure();
  p->Bind(1, row);
  OrderedJson positions = OrderedJson::array();
  while (p->Step()) positions.push_back(RowJson(posDef, *p, 0));
  if (!p->status().ok()) return ReadFailure(*p);
  o["positions"] = std::move(positions);
  return Status();
}

Status DumpDocuments(Store::Impl& impl, std::ostream& out, const RecordDef& def) {
  const std::string table(def.table);
  return DumpRows(impl, out,
                  "SELECT row, hasSummary, " + Store::Impl::Columns(def, "") + " FROM " + table +
                      " ORDER BY row",
                  [&](const Statement& s) -> Result<OrderedJson> {
                    // Columns 0 and 1 are `row` and `hasSummary`; they steer `DocumentParts` and
                    // are not written as fields, so the fields start at column 2.
                    OrderedJson o = RowJson(def, s, 2);
                    // These per-document queries run while the outer statement is still stepping
                    // over the documents.
                    if (Status parts = DocumentParts(impl, def, s.Int(0), s.Int(1) != 0, o);
                        !parts.ok())
                      return parts;
                    return o;
                  });
}

}  // namespace

Status Store::Dump(std::ostream& out) {
  Impl& impl = *impl_;
  Result<Database*> db = impl.Db();
  if (!db.ok()) return db.failure();
  // One read transaction, so that the dump is one state of the database.
  Result<Transaction> read = Transaction::Begin(**db, Transaction::Kind::kRead);
  if (!read.ok()) return read.failure().Prefixed("Błąd odczytu bazy: ");

  // The top level is written by hand so that each array streams row by row; the format name goes
  // through JSON so that it is quoted and escaped.
  out << "{\n  \"format\": " << OrderedJson(kFormatName).dump() << ",\n  \"firm\": ";
  {
    Result<Statement> stmt =
        Query(impl, "SELECT " + Impl::Columns(kFirmDef, "") + " FROM firm WHERE row = 1");
    if (!stmt.ok()) return stmt.failure();
    OrderedJson firm = OrderedJson::object();
    // With no firm row, `firm` is written as an empty object.
    if (stmt->Step()) firm = RowJson(kFirmDef, *stmt, 0);
    out << firm.dump();
  }
  out << ",\n  \"vatRates\": [";
  Status s = DumpRows(impl, out, "SELECT code, percent FROM vat_rate ORDER BY code",
                      [](const Statement& st) -> Result<OrderedJson> {
                        OrderedJson o = OrderedJson::object();
                        o["code"] = static_cast<int>(st.Int(0));
                        // A null percent leaves out the key rather than writing a number.
                        if (!st.IsNull(1)) o["percent"] = Scaled(st.Int(1), kMoneyScale);
                        return o;
                      });
  if (!s.ok()) return s;
  out << ",\n  \"paymentForms\": [";
  s = DumpRows(impl, out, "SELECT code, text FROM payment_form ORDER BY code",
               [](const Statement& st) -> Result<OrderedJson> {
                 OrderedJson o = OrderedJson::object();
                 o["code"] = static_cast<int>(st.Int(0));
                 o["text"] = st.Text(1);
                 return o;
               });
  if (!s.ok()) return s;
  for (const RecordDef* def : {&kContractorDef, &kGoodsDef}) {
    // Contractors and goods share one row shape, so both go through `RowJson` from column 0.
    out << (def == &kContractorDef ? ",\n  \"contractors\": [" : ",\n  \"goods\": [");
    s = DumpRows(
        impl, out,
        "SELECT " + Impl::Columns(*def, "") + " FROM " + std::string(def->table) + " ORDER BY row",
        [def](const Statement& st) -> Result<OrderedJson> { return RowJson(*def, st, 0); });
    if (!s.ok()) return s;
  }
  out << ",\n  \"invoices\": [";
  if (s = DumpDocuments(impl, out, kInvoiceDef); !s.ok()) return s;
  out << ",\n  \"corrections\": [";
  if (s = DumpDocuments(impl, out, kCorrectionDef); !s.ok()) return s;
  out << "\n}\n";
  out.flush();
  // The stream is checked only once, after the flush, so a write failure anywhere in the dump is
  // caught here.
  if (!out) return Status(StatusCode::kIoError, "Nie można zapisać zrzutu bazy");
  // Committing the read transaction ends it, and a failure there is also reported as a read error.
  return read->Commit().Prefixed("Błąd odczytu bazy: ");
}

}  // namespace host::store
