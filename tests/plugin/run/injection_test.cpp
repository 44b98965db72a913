// Nothing injected: whatever the database holds (texts written straight into the SQLite file
// by "another program", with line breaks, NUL, braces, block names and printf conversions) and
// whatever the settings hold, every value of the export file stays on its own line. A text the
// export file cannot carry, or one that is not even text, refuses the run with the record and
// field named and leaves the previous export as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "platform/platform.h"
#include "run_fixture.h"
#include "store/store_impl.h"

namespace {

using run_test::RunHost;

// The lines of an export file reduced to what the templates put there: a field line up to
// its "=", any other line whole. Fails the test on a line break that is not CR LF.
std::vector<std::string> Skeleton(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the file does not end with CR LF";
      break;
    }
    std::string line = file.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << "a line break inside a line: " << line;
    }
    std::size_t eq = line.find('=');
    lines.push_back(eq == std::string::npos ? line : line.substr(0, eq + 1));
    at = end + 2;
  }
  return lines;
}

// Hostile texts: pieces that would break a line, close a block, open a new one or steer a
// formatted write, mixed with letters the export file carries.
class HostileText {
 public:
  explicit HostileText(std::uint32_t seed) : random_(seed) {}

  std::string Next() {
    static const std::vector<std::string> kPieces = {"\r",
                                                     "\n",
                                                     "\r\n",
                                                     std::string(1, '\0'),
                                                     "}",
                                                     "{",
                                                     "\n}\nDokument{\n",
                                                     "\t",
                                                     "%n",
                                                     "%s",
                                                     "%d",
                                                     "=",
                                                     "\x1b",
                                                     "\x7f",
                                                     "\x01",
                                                     "a",
                                                     "Z",
                                                     "7",
                                                     " ",
                                                     "ą",
                                                     "Ł",
                                                     "ó",
                                                     "/",
                                                     ",",
                                                     "-"};
    std::uniform_int_distribution<std::size_t> count(0, 12), piece(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = count(random_); n > 0; --n) text += kPieces[piece(random_)];
    return text;
  }

  // A text that cannot reach the export file: a character Windows-1250 lacks, or bytes that
  // are no UTF-8 at all; first, so that no field is too short to hold it.
  std::string Bad() {
    std::uniform_int_distribution<int> which(0, 2);
    switch (which(random_)) {
      case 0:
        return "╬ ramka " + Next();
      case 1:
        return "∞" + Next();
      default:
        return "\xff\xfe" + Next();
    }
  }

  std::mt19937& random() { return random_; }

 private:
  std::mt19937 random_;
};

// Every text column of every record table, for "UPDATE".
struct Column {
  std::string table;
  std::string name;
  bool read = true;  // materialised into the record the module reads
  int width = 255;   // characters the field holds (a longer text is refused, never cut)
};

std::vector<Column> TextColumns() {
  using namespace host::store;
  std::vector<Column> columns;
  for (const RecordDef* def : {&kFirmDef, &kContractorDef, &kGoodsDef, &kInvoiceDef,
                               &kInvoicePositionDef, &kCorrectionDef, &kCorrectionPositionDef})
    for (const FieldDef& f : def->fields)
      if (f.kind == FieldKind::kText)
        columns.push_back({std::string(def->table), std::string(f.name), f.inRecord, f.width});
  columns.push_back({"payment_form", "text"});
  return columns;
}

// Another program's connection that writes hostile texts, one of its own per row.
class Writer {
 public:
  Writer(const std::string& path, HostileText& texts) : texts_(texts) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_create_function(db_, "hostile", 1, SQLITE_UTF8, this, &Writer::Hostile, nullptr,
                            nullptr);
  }
  ~Writer() { sqlite3_close_v2(db_); }

  void Fill(const Column& c) {
    std::string sql =
        "UPDATE " + c.table + " SET \"" + c.name + "\" = hostile(" + std::to_string(c.width) + ")";
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // One row of one column gets a text the export cannot take.
  void Spoil(const Column& c) {
    std::string text = texts_.Bad();
    sqlite3_stmt* stmt = nullptr;
    std::string sql = "UPDATE " + c.table + " SET \"" + c.name +
                      "\" = CAST(?1 AS TEXT) WHERE rowid IN "
                      "(SELECT rowid FROM " +
                      c.table + " LIMIT 1)";
    if (c.table.find("_position") != std::string::npos)  // no rowid: the first row by its key
      sql = "UPDATE " + c.table + " SET \"" + c.name +
            "\" = CAST(?1 AS TEXT) WHERE (doc, seq) IN "
            "(SELECT doc, seq FROM " +
            c.table + " LIMIT 1)";
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    sqlite3_bind_blob(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  }

 private:
  // A hostile text of at most the field's width in characters.
  static void Hostile(sqlite3_context* context, int, sqlite3_value** args) {
    auto* self = static_cast<Writer*>(sqlite3_user_data(context));
    std::string text = self->texts_.Next();
    const int width = sqlite3_value_int(args[0]);
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation
      if (++characters > width) {
        text.resize(i);
        break;
      }
    }
    // Bound with its length: a NUL inside stays inside.
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

  sqlite3* db_ = nullptr;
  HostileText& texts_;
};

const char kPrevious[] = "poprzedni eksport\r\n";

TEST(Injection, HostileTextsInEveryFieldStayOnTheirLinesOrRefuseTheRun) {
  const std::vector<Column> columns = TextColumns();
  const char* fixtures[] = {"invoices.json", "corrections.json"};
  HostileText texts(20240315);
  int written = 0, refused = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunHost h;
    h.ImportFixture(fixtures[round % 2]);
    h.WriteSettings(std::string("[ZantoriaMK]\nOpcje=3,0,0,0,0\n") + run_test::kRegisters);
    const std::vector<std::string> expected = Skeleton(
        run_test::ExpectedExport(round % 2 ? "corrections.expected.txt" : "invoices.expected.txt"));

    // Every fourth round one text of a record that every run reads (the firm, or a document
    // of the walked kinds) is one the export cannot take.
    const bool spoil = round % 4 == 3;
    {
      Writer writer(h.test.dir + "/vostra.db", texts);
      for (const Column& c : columns) writer.Fill(c);
      if (spoil) {
        std::vector<Column> read;
        for (const Column& c : columns)
          if (c.read && (c.table == "firm" || c.table == (round % 2 ? "correction" : "invoice")))
            read.push_back(c);
        std::uniform_int_distribution<std::size_t> pick(0, read.size() - 1);
        writer.Spoil(read[pick(texts.random())]);
      }
    }
    std::ofstream(h.ExportPath(), std::ios::binary) << kPrevious;

    host::services::CommandOutcome outcome;
    try {
      h.Run(&outcome);
    } catch (const platform::SE_Exception&) {
      // A record the host cannot read ends the command with its structured exception.
    }

    if (!outcome.published.empty()) {
      ++written;
      EXPECT_EQ(Skeleton(h.Exported()), expected);
      EXPECT_TRUE(h.sink.errors.empty()) << h.sink.errors.front();
    } else {
      ++refused;
      EXPECT_EQ(h.Exported(), kPrevious);
      ASSERT_FALSE(h.sink.errors.empty());
      const std::string& told = h.sink.errors.front();
      EXPECT_NE(told.find("pole \""), std::string::npos) << told;
    }
    EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
  }
  // Only a spoiled text may refuse a run, and a spoiled one must: a quarter of the rounds.
  EXPECT_EQ(refused, 15);
  EXPECT_EQ(written, 45);
}

// Numbers, dates and texts that another program wrote and that do not fit their record's field
// are neither wrapped, clamped nor cut: the run stops before anything is published, names the
// table, the record and the field, and marks nothing.
TEST(Injection, ValuesThatDoNotFitTheirFieldsStopTheRunAndMarkNothing) {
  struct Case {
    const char* name;
    std::string sql;
    std::string record;  // UTF-8 pieces of the message
    std::string field;
  };
  const std::string first = " WHERE documentId = 1";
  const std::string firstRow =
      " WHERE (doc, seq) IN (SELECT doc, seq FROM invoice_position ORDER BY doc, seq LIMIT 1)";
  const Case cases[] = {
      {"a quantity beyond 32 bits", "UPDATE invoice_position SET quantity = 99999999999" + firstRow,
       "tabela invoice_position, pozycja 1 dokumentu o id 1",
       "pole \"quantity\": wartość 99999999.999 poza zakresem -2147483.647..2147483.647"},
      {"payment days beyond 16 bits", "UPDATE invoice SET paymentDays = 100000" + first,
       "tabela invoice, dokument \"FV 1/03/2024\" (rodzaj 811, id 1)",
       "pole \"paymentDays\": wartość 100000 poza zakresem -32768..32767"},
      {"a gross amount stored as text", "UPDATE invoice SET grossAmount = 'abc'" + first,
       "tabela invoice, dokument \"FV 1/03/2024\"",
       "pole \"grossAmount\": tekst \"abc\" zamiast liczby"},
      {"a gross amount beyond a double's exact integers",
       "UPDATE invoice SET grossAmount = 1.5e300" + first, "tabela invoice, dokument",
       "pole \"grossAmount\": liczba 1.5e+300 zamiast liczby całkowitej"},
      {"money one unit beyond 2^53", "UPDATE invoice SET vatAmount = 9007199254740993" + first,
       "tabela invoice, dokument", "pole \"vatAmount\": wartość 900719925474.0993 poza zakresem"},
      {"a day that no calendar has", "UPDATE invoice SET issueDate = '20240230'" + first,
       "tabela invoice, dokument",
       "pole \"issueDate\": \"20240230\" nie jest prawdziwą datą w postaci RRRRMMDD"},
      {"a negative exchange rate", "UPDATE invoice SET rate = -5" + first,
       "tabela invoice, dokument",
       "pole \"rate\": wartość -0.0005 poza zakresem 0.0000..900719925474.0992"},
      {"a name of 5,000 characters",
       "UPDATE contractor SET name = substr(replace(hex(zeroblob(5000)), '0', 'N'), 1, 5000)",
       "tabela contractor, kontrahent o id",
       "pole \"name\": tekst za długi: 5000 znaków, najwyżej"},
      {"a stored VAT summary with a text for the net",
       "UPDATE invoice SET hasSummary = 1" + first +
           "; INSERT INTO invoice_vat SELECT row, 0, 1, 'abc', 0, 0 FROM invoice" + first,
       "tabela invoice_vat, podsumowanie VAT dokumentu o id 1",
       "pole \"net\": nie liczba całkowita"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHost h;
    h.ImportFixture("invoices.json");
    h.WriteSettings(std::string("[ZantoriaMK]\nOpcje=3,0,0,0,0\n") + run_test::kRegisters);
    const std::string db = h.test.dir + "/vostra.db";
    auto exec = [&db](const std::string& sql) {
      sqlite3* other = nullptr;
      EXPECT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
      sqlite3_close_v2(other);
    };
    auto marked = [&db]() {
      sqlite3* other = nullptr;
      sqlite3_stmt* stmt = nullptr;
      EXPECT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_prepare_v2(other, "SELECT count(*) FROM invoice WHERE exportFlags & 4", -1, &stmt,
                         nullptr);
      sqlite3_step(stmt);
      const int n = sqlite3_column_int(stmt, 0);
      sqlite3_finalize(stmt);
      sqlite3_close_v2(other);
      return n;
    };
    exec(c.sql);
    const int markedBefore = marked();
    std::ofstream(h.ExportPath(), std::ios::binary) << kPrevious;

    host::services::CommandOutcome outcome;
    try {
      h.Run(&outcome);
    } catch (const platform::SE_Exception&) {
      // A record the host cannot hand over ends the command with its structured exception.
    }

    EXPECT_TRUE(outcome.published.empty());
    EXPECT_EQ(h.Exported(), kPrevious);
    EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
    EXPECT_EQ(marked(), markedBefore);
    ASSERT_FALSE(h.sink.errors.empty());
    const std::string told = host::MazoviaToUtf8(h.sink.errors.front());
    EXPECT_NE(told.find("Nie można wyeksportować: " + c.record), std::string::npos) << told;
    EXPECT_NE(told.find(c.field), std::string::npos) << told;
  }
}

// Settings are read as text files: a lone CR or another control byte refuses the file whole
// with its line; braces, block names and conversions in a value are just characters.
TEST(Injection, HostileSettingsAreRefusedOrStayOnTheirLines) {
  struct Case {
    const char* name;
    std::string registers;
    bool written;
  };
  const Case cases[] = {
      {"a lone CR in a register", "[DekrSchema_1]\nRejestr1=SPRZ\r}\nRejestr2=EXP\n", false},
      {"a NUL in a register", std::string("[DekrSchema_1]\nRejestr1=SP\0RZ\n", 30), false},
      {"an escape in a description", "[DekrSchema_1]\nNetto_1_0=Opis\x1b[2J,1,701-1\n", false},
      {"braces, block names and conversions",
       "[DekrSchema_1]\nRejestr1=}Dokument{\nRejestr2=%n%s%d\nNetto_1_0=%n},1,701-1\n"
       "Brutto_1={opis}\tDokument{,0,200-1-K\n",
       true},
  };
  const std::vector<std::string> expected =
      Skeleton(run_test::ExpectedExport("invoices.expected.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHost h;
    h.ImportFixture("invoices.json");
    {
      std::ofstream out(h.SettingsPath(), std::ios::binary);
      out << "[ZantoriaMK]\nOpcje=3,0,0,0,0\n" << c.registers;
    }
    std::ofstream(h.ExportPath(), std::ios::binary) << kPrevious;

    host::services::CommandOutcome outcome;
    h.Run(&outcome);

    EXPECT_EQ(!outcome.published.empty(), c.written);
    if (c.written) {
      EXPECT_EQ(Skeleton(h.Exported()), expected);
    } else {
      EXPECT_EQ(h.Exported(), kPrevious);
      EXPECT_TRUE(h.sink.ErrorShown(run_test::Mazovia("wiersz ")));
    }
  }
}

}  // namespace
