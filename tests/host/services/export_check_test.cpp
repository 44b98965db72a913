// The reader of export files behind "vostra check", over the golden export files of the run's
// tests (tests/plugin/run/fixtures, turned into Windows-1250 with CR LF as the finished file
// holds them): the golden files are sound, and each kind of damage done to one is found on its
// line; a file cut at any line and a "}" deleted anywhere are found by sweeps.
#include "services/export_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "export_check.h"
#include "temp_dir.h"
#include "test_host.h"

namespace {

using host::services::CheckExportText;
using host::services::CheckFinding;
using host::services::CheckSummary;
using Severity = host::services::CheckFinding::Severity;

std::string Golden(const std::string& name) {
  return testing_support::ExportBytes(testing_support::TestHost::ReadFile(
      std::string(VOSTRA_SOURCE_DIR) + "/tests/plugin/run/fixtures/" + name));
}

// A text of the test (UTF-8) as the file holds it.
std::string Cp1250(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(host::ConvertCodePage(utf8, 5, 3, out)) << utf8;
  return out;
}

struct Checked {
  CheckSummary summary;
  std::vector<CheckFinding> findings;
  std::string Listing() const {
    std::string out;
    for (const CheckFinding& f : findings) out += host::services::FormatFinding("f", f) + "\n";
    return out;
  }
  const CheckFinding* First(Severity severity) const {
    for (const CheckFinding& f : findings)
      if (f.severity == severity) return &f;
    return nullptr;
  }
};

Checked Check(const std::string& bytes) {
  Checked c;
  c.summary = CheckExportText(bytes, [&](const CheckFinding& f) { c.findings.push_back(f); });
  return c;
}

// The 1-based number of the first line holding `needle` at or after the line holding
// `anchor` (when given).
std::uint64_t LineOf(const std::string& bytes, const std::string& needle,
                     const std::string& anchor = "") {
  std::size_t from = anchor.empty() ? 0 : bytes.find(anchor);
  std::size_t at = bytes.find(needle, from == std::string::npos ? 0 : from);
  if (at == std::string::npos) return 0;
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += bytes[i] == '\n';
  return line;
}

// Replaces the first `from` at or after `anchor`; the test fails when there is none.
std::string Replace(std::string bytes, const std::string& from, const std::string& to,
                    const std::string& anchor = "") {
  const std::size_t start = anchor.empty() ? 0 : bytes.find(anchor);
  EXPECT_NE(start, std::string::npos) << anchor;
  const std::size_t at = bytes.find(from, start == std::string::npos ? 0 : start);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += lines[i] + "\r\n";
  return out;
}

TEST(ExportCheck, TheGoldenFilesAreSoundAndSummed) {
  const Checked invoices = Check(Golden("invoices.expected.txt"));
  EXPECT_TRUE(invoices.findings.empty()) << invoices.Listing();
  EXPECT_EQ(invoices.summary.invoices, 5u);
  EXPECT_EQ(invoices.summary.corrections, 0u);
  EXPECT_EQ(invoices.summary.lines, 1392u);
  // SPRZ in PLN: 100 + 10 (23 % and 8 %), 150 (8 %), 6 (23 %), 50 (code 5); rSNV in EUR: 500.
  ASSERT_EQ(invoices.summary.registers.size(), 2u);
  const auto& sprz = invoices.summary.registers[0];
  EXPECT_EQ(sprz.symbol, "SPRZ");
  EXPECT_EQ(sprz.currency, "PLN");
  EXPECT_EQ(sprz.net, 3160000);
  EXPECT_EQ(sprz.vat, 371800);
  EXPECT_EQ(sprz.gross, 3531800);
  EXPECT_EQ(invoices.summary.registers[1].symbol, "rSNV");
  EXPECT_EQ(invoices.summary.registers[1].currency, "EUR");
  EXPECT_EQ(invoices.summary.registers[1].gross, 5000000);

  const Checked corrections = Check(Golden("corrections.expected.txt"));
  EXPECT_TRUE(corrections.findings.empty()) << corrections.Listing();
  EXPECT_EQ(corrections.summary.invoices, 0u);
  EXPECT_EQ(corrections.summary.corrections, 3u);
}

// Each damage done to the invoices' golden file, and where the finding must point.
TEST(ExportCheck, FindsEveryMutationOfAGoldenFile) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    Severity severity;   // of the first finding; a warning means: no error at all
    const char* says;    // part of that finding's text (UTF-8)
    std::string lineOf;  // the finding's line holds this (in the damaged file)...
    std::string after;   // ...first after this
  };
  const std::string opened = "\t\tRozliczenie{";
  const Case cases[] = {
      {"a register entry's net amount",
       [](const std::string& f) {
         return Replace(f, "\t\t\t\tnetto =100.00\r\n", "\t\t\t\tnetto =101.00\r\n");
       },
       Severity::kError, "nie jest sumą netto 101.00", "\t\tRejestr{", ""},
      {"a position's value",
       [](const std::string& f) {
         return Replace(f, "wartnetto =100.0000", "wartnetto =100.5000");
       },
       Severity::kError, "a pozycje 110.50", "Dokument{", ""},
      {"the document's amount",
       [](const std::string& f) {
         return Replace(f, "\t\t\t\tkwota =133.800000000000", "\t\t\t\tkwota =134.800000000000");
       },
       Severity::kError, "wkwota 133.80 różni się od kwoty 134.80", "\t\tRozrachunek{", ""},
      {"the FK amount",
       [](const std::string& f) {
         return Replace(f, "\t\tkwota =133.80\r\n", "\t\tkwota =133.08\r\n");
       },
       Severity::kError, "kwota 133.08 różni się od kwoty rozrachunku 133.80", "\t\tkwota =133.08",
       ""},
      {"the settlement's amount",
       [=](const std::string& f) { return Replace(f, "kwota =133.80", "kwota =13.80", opened); },
       Severity::kError, "kwota rozliczenia 13.80", "kwota =13.80", ""},
      {"a decree line's amount (a warning)",
       [](const std::string& f) { return Replace(f, "kwota =110.00", "kwota =111.00"); },
       Severity::kWarning, "nie bilansuje: Wn 133.80, Ma 134.80", "Dokument{", ""},
      {"an unknown key",
       [](const std::string& f) { return Replace(f, "kodTW =MLT-1", "kodTX =MLT-1"); },
       Severity::kError, "nieznany klucz \"kodTX\" w bloku Pozycja dokumentu", "kodTX", ""},
      {"a stray LF",
       [](const std::string& f) { return Replace(f, "\t\tkodKH =ALFA\r\n", "\t\tkodKH =ALFA\n"); },
       Severity::kError, "samym znakiem LF", "\t\tkodKH =ALFA", ""},
      {"a line break inside a value",
       [](const std::string& f) {
         return Replace(f, "nazwa =Alfa Handel Sp.", "nazwa =Alfa Handel\nSp.");
       },
       Severity::kError, "samym znakiem LF", "nazwa =Alfa Handel", ""},
      {"a CR inside a line",
       [](const std::string& f) { return Replace(f, "kodKH =ALFA", "kodKH =AL\rFA"); },
       Severity::kError, "znak CR w środku wiersza (kolumna 12)", "kodKH =AL", ""},
      {"a byte Windows-1250 does not have",
       [](const std::string& f) {
         return Replace(f, "odebrane =Jan Nowak", "odebrane =Jan \x81Nowak");
       },
       Severity::kError, "bajt 0x81 w kolumnie 17 nie jest znakiem Windows-1250", "odebrane =", ""},
      {"a control character",
       [](const std::string& f) {
         return Replace(f, "odebrane =Jan Nowak", "odebrane =Jan\x01Nowak");
       },
       Severity::kError, "znak sterujący 0x01", "odebrane =", ""},
      {"the file in UTF-8",
       [](const std::string& f) {
         std::string utf8;
         EXPECT_TRUE(host::ConvertCodePage(f, 3, 5, utf8));
         return utf8;
       },
       Severity::kError, "UTF-8", "ulica =D", ""},
      {"text after the last block", [](const std::string& f) { return f + "koniec\r\n"; },
       Severity::kError, "\"koniec\"", "koniec", ""},
      {"a key after the last block", [](const std::string& f) { return f + "kwota =1.00\r\n"; },
       Severity::kError, "tekst po zamknięciu bloku", "kwota =1.00\r\n", "\r\n}\r\nkwota"},
      {"a decree line outside a document",
       [](const std::string& f) { return f + "\t\tZapis{\r\n\t\t\t\tstrona =WN\r\n\t\t}\r\n"; },
       Severity::kError, "blok \"Zapis\" poza blokiem", "\t\tZapis{\r\n\t\t\t\tstrona =WN\r\n\t\t}",
       "\r\n}\r\n\t\tZapis"},
      {"a position's closing brace",
       [](const std::string& f) { return Replace(f, "\t\t}\r\n", "", "Pozycja dokumentu{"); },
       Severity::kError, "brak \"}\" bloku Pozycja dokumentu otwartego w wierszu 198",
       "\t\tPozycja dokumentu{", "typ_pozycji"},
      {"a file that does not start with INFO",
       [](const std::string& f) { return f.substr(f.find("Kontrahent{\r\n\t\tNotatka_Dl")); },
       Severity::kError, "plik nie zaczyna się blokiem INFO", "Kontrahent{", ""},
      {"a quantity with a comma",
       [](const std::string& f) { return Replace(f, "ilosc =2.000", "ilosc =2,000"); },
       Severity::kError, "\"2,000\" nie jest liczbą", "ilosc =2,000", ""},
      {"a date that does not exist",
       [](const std::string& f) {
         return Replace(f, "\t\tdata =2024-03-05", "\t\tdata =2024-02-30");
       },
       Severity::kError, "\"2024-02-30\" nie jest datą", "\t\tdata =2024-02-30", ""},
      {"a side other than WN and MA",
       [](const std::string& f) { return Replace(f, "strona =WN", "strona =Wn"); },
       Severity::kError, "nie jest stroną WN ani MA", "strona =Wn", ""},
      {"a second settlement",
       [=](const std::string& f) {
         return Replace(f, opened, opened + "\r\n\t\t\t\tkwota =133.80\r\n\t\t}\r\n" + opened,
                        "\t\tRozliczenie{");
       },
       Severity::kError, "drugi blok Rozliczenie", "\t\tRozliczenie{",
       "kwota =133.80\r\n\t\t}\r\n\t\tRozliczenie{"},
      {"a position after the decree",
       [](const std::string& f) {
         return Replace(f, "\t\tRejestr{",
                        "\t\tPozycja dokumentu{\r\n\t\t\t\twartnetto =0.00\r\n"
                        "\t\t\t\twartvat =0.00\r\n\t\t}\r\n\t\tRejestr{");
       },
       Severity::kError, "blok Pozycja dokumentu po bloku Zapis", "\t\tPozycja dokumentu{",
       "ZapisRownolegly"},
  };
  const std::string golden = Golden("invoices.expected.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = c.damage(golden);
    const Checked r = Check(damaged);
    if (c.severity == Severity::kWarning) {
      EXPECT_EQ(r.summary.errors, 0u) << r.Listing();
    }
    const CheckFinding* found = r.First(c.severity);
    ASSERT_NE(found, nullptr) << r.Listing();
    EXPECT_NE(found->text.find(c.says), std::string::npos) << r.Listing();
    EXPECT_EQ(found->line, LineOf(damaged, Cp1250(c.lineOf), Cp1250(c.after))) << r.Listing();
  }
}

// A cut at a line end leaves a sound file only between documents: the format has no count and
// no end mark, so a file that lost whole documents at its end reads as a shorter export, and the
// summary's count of whole documents is what tells it from the export's own. Any other cut is
// found.
TEST(ExportCheck, ACutAtAnyLineIsFoundUnlessItFallsBetweenDocuments) {
  const std::string golden = Golden("corrections.expected.txt");
  const std::vector<std::string> lines = Lines(golden);
  std::string lastTop;
  std::uint64_t closed = 0;  // documents whose "}" lies before the cut
  for (std::size_t count = 0; count < lines.size(); ++count) {
    if (count > 0) {
      const std::string& last = lines[count - 1];
      if (last.back() == '{' && last[0] != '\t') lastTop = last;
      if (last == "}" && lastTop == "Dokument{") ++closed;
    }
    const bool betweenDocuments =
        count > 0 && lines[count - 1] == "}" && (lastTop == "INFO{" || lastTop == "Dokument{");
    SCOPED_TRACE("after line " + std::to_string(count));
    const std::string cut = Join(lines, count);
    const Checked r = Check(cut);
    EXPECT_EQ(r.summary.errors == 0, betweenDocuments);
    EXPECT_EQ(r.summary.corrections, closed);  // only whole documents are counted
    // Inside a line, and between its CR and LF.
    const std::string& next = lines[count];
    EXPECT_GT(Check(cut + next.substr(0, next.size() / 2)).summary.errors, 0u);
    EXPECT_GT(Check(cut + next + "\r").summary.errors, 0u);
  }
}

// A "}" deleted anywhere is found, without a cascade of findings after it.
TEST(ExportCheck, ADeletedClosingBraceIsFoundWhereverItStood) {
  const std::vector<std::string> lines = Lines(Golden("corrections.expected.txt"));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of('\t') == std::string::npos ||
        lines[i].substr(lines[i].find_first_not_of('\t')) != "}")
      continue;
    SCOPED_TRACE("line " + std::to_string(i + 1));
    std::vector<std::string> damaged = lines;
    damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(i));
    const Checked r = Check(Join(damaged, damaged.size()));
    ASSERT_GT(r.summary.errors, 0u);
    EXPECT_LE(r.summary.errors + r.summary.warnings, 3u) << r.Listing();
  }
}

// A document of one register entry and one position: the sums agree to the rounding that the
// decimals written allow, and no further.
TEST(ExportCheck, SumsAgreeWithinTheRoundingOfTheirDecimals) {
  struct Case {
    const char* amount;  // the document's gross (12 decimals)
    const char* positionNet;
    const char* positionVat;
    const char* gross;  // register entry (2 decimals)
    const char* net;
    const char* vat;
    const char* wn;  // decree
    const char* ma;
    std::uint64_t errors;
    std::uint64_t warnings;
  };
  const Case cases[] = {
      {"123.000000000000", "100.0000", "23.0000", "123.00", "100.00", "23.00", "123.00", "123.00",
       0, 0},
      // Sub-grosz values: each line rounded on its own.
      {"1.234500000000", "1.0035", "0.2310", "1.23", "1.00", "0.23", "1.23", "1.24", 0, 0},
      {"0.010000000000", "0.0050", "0.0050", "0.01", "0.01", "0.01", "0.01", "0.01", 0, 0},
      // A grosz more than the rounding explains.
      {"123.000000000000", "100.0000", "23.0000", "123.01", "100.00", "23.00", "123.00", "123.00",
       2, 0},
      {"123.000000000000", "100.0000", "23.0000", "123.00", "100.01", "22.99", "123.00", "123.00",
       2, 0},
      {"123.000000000000", "100.0000", "23.0000", "123.00", "100.00", "23.00", "123.00", "122.99",
       0, 0},  // one line each side: half a grosz each way is rounding
      {"123.000000000000", "100.0000", "23.0000", "123.00", "100.00", "23.00", "123.00", "122.98",
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gross) + " " + c.net + " " + c.vat);
    const std::string file =
        std::string("INFO{\r\n}\r\nDokument{\r\n\t\tnazwa_rejestru_vat =Sprzeda\xBF VAT\r\n") +
        "\t\tRozrachunek{\r\n\t\t\t\tkwota =" + c.amount + "\r\n\t\t}\r\n" +
        "\t\tPozycja dokumentu{\r\n\t\t\t\twartnetto =" + c.positionNet +
        "\r\n\t\t\t\twartvat =" + c.positionVat + "\r\n\t\t}\r\n" +
        "\t\tZapis{\r\n\t\t\t\tstrona =WN\r\n\t\t\t\tkwota =" + c.wn + "\r\n\t\t}\r\n" +
        "\t\tZapis{\r\n\t\t\t\tstrona =MA\r\n\t\t\t\tkwota =" + c.ma + "\r\n\t\t}\r\n" +
        "\t\tRejestr{\r\n\t\t\t\tbrutto =" + c.gross + "\r\n\t\t\t\tnetto =" + c.net +
        "\r\n\t\t\t\tvat =" + c.vat + "\r\n\t\t}\r\n" +
        "\t\tRozliczenie{\r\n\t\t\t\tkwota =" + c.gross + "\r\n\t\t}\r\n}\r\n";
    const Checked r = Check(file);
    EXPECT_EQ(r.summary.errors, c.errors) << r.Listing();
    EXPECT_EQ(r.summary.warnings, c.warnings) << r.Listing();
  }
}

// Amounts beyond what a sum can hold: a number too long is refused, and sums of many huge
// amounts stop at the end of the range and disagree instead of wrapping around to agree.
TEST(ExportCheck, HugeAmountsAreRefusedOrDisagreeButNeverWrapAround) {
  std::string file =
      "INFO{\r\n}\r\nDokument{\r\n\t\tRozrachunek{\r\n\t\t\t\tkwota =0.00\r\n\t\t}\r\n";
  for (int i = 0; i < 20; ++i)
    file +=
        "\t\tPozycja dokumentu{\r\n\t\t\t\twartnetto =99999999999999.9999\r\n"
        "\t\t\t\twartvat =-99999999999999.9999\r\n\t\t}\r\n";
  file +=
      "\t\tPozycja dokumentu{\r\n\t\t\t\twartnetto =1.00\r\n"
      "\t\t\t\twartvat =123456789012345678901.00\r\n\t\t}\r\n";
  file += "\t\tRozliczenie{\r\n\t\t\t\tkwota =0.00\r\n\t\t}\r\n}\r\n";
  const Checked r = Check(file);
  ASSERT_GE(r.findings.size(), 2u) << r.Listing();
  EXPECT_NE(r.findings[0].text.find("to liczba poza zakresem"), std::string::npos) << r.Listing();
  // The net sum stops above the range and the VAT sum below it: their total does not come back
  // to the document's 0.00.
  EXPECT_NE(r.Listing().find("pozycje dają brutto"), std::string::npos) << r.Listing();
}

// The file comes in pieces of any size: the findings do not depend on where they are cut.
TEST(ExportCheck, PiecesOfAnySizeGiveTheSameFindings) {
  std::string damaged = Golden("corrections.expected.txt");
  damaged = Replace(damaged, "kodKH =ALFA\r\n", "kodKH =AL\x81\rFA\n");
  damaged = Replace(damaged, "wartnetto =-50.0000", "wartnetto =-51.0000");
  damaged = Replace(damaged, "\t\t}\r\n", "", "Pozycja dokumentu{");
  damaged += "\t\tkwota =1";
  const Checked whole = Check(damaged);
  ASSERT_GT(whole.findings.size(), 4u);
  for (std::size_t piece : {1u, 2u, 3u, 7u, 4096u}) {
    SCOPED_TRACE(piece);
    Checked pieces;
    host::services::ExportChecker checker(
        [&](const CheckFinding& f) { pieces.findings.push_back(f); });
    for (std::size_t at = 0; at < damaged.size(); at += piece)
      checker.Feed(damaged.data() + at, std::min(piece, damaged.size() - at));
    pieces.summary = checker.Finish();
    EXPECT_EQ(pieces.Listing(), whole.Listing());
    EXPECT_EQ(pieces.summary.lines, whole.summary.lines);
  }
}

// A line that no export has (far beyond the longest field) is reported and skipped; the lines
// after it are read as usual.
TEST(ExportCheck, AnOverlongLineIsReportedAndSkipped) {
  std::string file = Golden("corrections.expected.txt");
  file = Replace(file, "\t\tkodKH =ALFA\r\n",
                 "\t\tkodKH =" + std::string(100000, 'A') + "\x81\r\n\t\tkodKH =ALFA\r\n");
  const Checked r = Check(file);
  ASSERT_EQ(r.findings.size(), 1u) << r.Listing();
  EXPECT_NE(r.findings[0].text.find("dłuższy niż 65536 bajtów"), std::string::npos);
  EXPECT_EQ(r.findings[0].line, LineOf(file, "AAAA"));
}

TEST(ExportCheck, AnEmptyFileAndAFileThatCannotBeRead) {
  EXPECT_EQ(Check("").summary.errors, 1u);
  EXPECT_NE(Check("").findings[0].text.find("pusty"), std::string::npos);

  testing_support::TempDir dir("vostra-check");
  const host::Result<host::services::CheckSummary> missing =
      host::services::CheckExportFile(dir.path() + "/brak.txt", nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().code(), host::StatusCode::kNotFound);
  EXPECT_EQ(missing.failure().message(), "nie ma takiego pliku");
  const host::Result<host::services::CheckSummary> folder =
      host::services::CheckExportFile(dir.path(), nullptr);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.failure().message().find("folder"), std::string::npos)
      << folder.failure().message();

  const std::string path = dir.path() + "/VOSTRA.TXT";
  std::ofstream(path, std::ios::binary) << Golden("invoices.expected.txt");
  const host::Result<host::services::CheckSummary> read =
      host::services::CheckExportFile(path, nullptr);
  ASSERT_TRUE(read.ok()) << read.failure().message();
  const host::services::CheckSummary& s = *read;
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.invoices, 5u);
}

}  // namespace
