// What `vostra run` leaves and says for each way a run can end: the exit status, the
// "Zapisano plik" lines and the summary only for a file that is there, the previous export
// untouched by every run that writes no new one, links at the path replaced and not followed,
// and bad settings or databases refused before any file is touched.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "export_check.h"
#include "platform/files.h"
#include "program.h"

namespace reliability {
namespace {

const char kPrevious[] = "poprzedni eksport\r\n";
const std::string kRegisters =
    "[DekrSchema_1]\nRejestr1=SPRZ\nRejestr2=EXP\nRejestr3=KOR\nRejestr4=KEXP\n";

std::string Fixture() {
  return std::string(VOSTRA_SOURCE_DIR) + "/tests/plugin/run/fixtures/invoices.json";
}

struct Case {
  const char* name;
  std::string settings;                     // WtyczkiG.ini
  std::function<void(Workspace&)> arrange;  // anything else the case needs
  int status;
  std::vector<std::string> said;     // pieces of standard error
  int documents;                     // documents of the new VOSTRA.TXT; -1: none
  std::vector<std::string> written;  // names of the "Zapisano plik" lines
};

void NoArrangement(Workspace&) {}

// The counts of the run's summary on standard error (sales documents, corrections); none
// without a summary.
std::vector<int> SummaryOf(const std::string& err) {
  std::vector<int> counts;
  for (const char* label : {"Ilość dok. sprzedaży:", "Ilość korekt sprzed:"}) {
    const std::size_t at = err.find(label);
    if (at == std::string::npos) return {};
    counts.push_back(std::atoi(err.c_str() + at + std::strlen(label)));
  }
  return counts;
}

TEST(Outcome, ExitStatusFilesAndMessagesOfEveryEnding) {
  const std::string ok = "[ZantoriaMK]\nOpcje=3,0,0,0,0\n" + kRegisters;
  const std::string longLine =
      "[ZantoriaMK]\nOpcje=3,0,0,0,0\nFile=" + std::string(5000, 'x') + "\n";
  const Case cases[] = {
      {"a complete export", ok, NoArrangement, 0, {}, 5, {"VOSTRA.TXT"}},
      {"nothing selected",
       "[ZantoriaMK]\nOpcje=0,0,0,0,0\n",
       NoArrangement,
       0,
       {},
       0,
       {"VOSTRA.TXT"}},
      {"a folder at the export path",
       ok,
       [](Workspace& w) {
         fs::remove(w.ExportPath());
         fs::create_directories(w.ExportPath());
       },
       1,
       {"pod tą nazwą jest folder", "Nie można otworzyć pliku"},
       -1,
       {}},
      {"an options word out of range",
       "[ZantoriaMK]\nOpcje=65535,3,0,0,0\n",
       NoArrangement,
       1,
       {"WtyczkiG.ini, sekcja [ZantoriaMK], klucz Opcje (wartość \"65535,3,0,0,0\")"},
       -1,
       {}},
      {"schema index 999",
       "[ZantoriaMK]\nOpcje=3,0,0,0,999\n",
       NoArrangement,
       1,
       {"numer schematu"},
       -1,
       {}},
      {"a file name longer than its field",
       "[ZantoriaMK]\nOpcje=3,0,0,0,0\nFile=" + std::string(130, 'a') + "\n",
       NoArrangement,
       1,
       {"klucz File", "najwyżej 120 znaków"},
       -1,
       {}},
      {"an account longer than its field",
       ok + "Netto_1_0=Opis,1,701-1-2-10-20-18-99-99-99\n",
       NoArrangement,
       1,
       {"klucz Netto_1_0", "konto może mieć najwyżej 20 znaków"},
       -1,
       {}},
      {"a line of 5,000 bytes",
       longLine,
       NoArrangement,
       1,
       {"wiersz 3: dłuższy niż 4096 bajtów"},
       -1,
       {}},
      {"a line without \"=\"",
       "[ZantoriaMK]\nOpcje 3,0,0,0,0\n",
       NoArrangement,
       1,
       {"wiersz 2: ani sekcja"},
       -1,
       {}},
      {"binary junk",
       "[ZantoriaMK]\nOpcje=3,0,0,0,0\n\x01\x02\x1b\x7f\n",
       NoArrangement,
       1,
       {"wiersz 3: znak sterujący"},
       -1,
       {}},
      {"a value that is no number",
       "[ZantoriaMK]\nOpcje=trzy,0,0,0,0\n",
       NoArrangement,
       1,
       {"wiersz 2: wartość \"trzy,0,0,0,0\""},
       -1,
       {}},
#ifndef _WIN32  // Windows has no FIFO that a program makes under a name of a folder
      {"a FIFO as the settings file",
       "",
       [](Workspace& w) {
         fs::remove(w.Config() + "/WtyczkiG.ini");
         ASSERT_EQ(::mkfifo((w.Config() + "/WtyczkiG.ini").c_str(), 0644), 0);
       },
       1,
       {"to nie jest zwykły plik"},
       -1,
       {}},
#endif
      // A structured exception of the host in the middle of the walk: it ends the command, the
      // host names the record, and in a guarded operation the plug-in reports it first.
      {"a document the export file cannot carry",
       ok,
       [](Workspace& w) {
         ASSERT_EQ(Database(w.Db()).Exec("UPDATE invoice SET number = '╬' || number"), SQLITE_OK);
       },
       1,
       {"Nie można wyeksportować: tabela invoice, dokument",
        "Polecenie przerwane przez wyjątek 0xE0DB0001"},
       -1,
       {}},
      {"a position the export file cannot carry",
       ok,
       [](Workspace& w) {
         ASSERT_EQ(Database(w.Db()).Exec("UPDATE invoice_position SET name = '╬' || name"),
                   SQLITE_OK);
       },
       1,
       {"Wyjątek 0xE0DB0001", "w operacji \"CZantoriaKHTowary::DajWartoscDokumentuWCenachZakupu\"",
        "Polecenie przerwane przez wyjątek 0xE0DB0001"},
       -1,
       {}},
      {"packing that fails",
       "[ZantoriaMK]\nOpcje=3,1,0,0,0\n" + kRegisters,
       [](Workspace& w) { fs::create_directories(w.ExportDir() + "/VOSTRA.zip"); },
       3,
       {"Nieudane pakowanie"},
       5,
       {"VOSTRA.TXT"}},
      {"mail refused",
       "[ZantoriaMK]\nOpcje=3,1,0,0,0\n" + kRegisters,
       [](Workspace& w) {
         // A port nobody listens on.
         WriteFile(w.Config() + "/Poczta.ini",
                   "[Poczta]\nTransport=smtp\nSmtpUrl=smtp://127.0.0.1:9\nSender=a@b.pl\n"
                   "Recipient=c@d.pl\n");
       },
       3,
       {"Wiadomość nie została wysłana"},
       -1,
       {"VOSTRA.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    ASSERT_EQ(w.Vostra({"db", "import", Fixture()}).status, 0);
    w.Settings(c.settings);
    WriteFile(w.ExportPath(), kPrevious);
    c.arrange(w);

    Finished r = w.Export();

    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& piece : c.said)
      EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    std::vector<std::string> written;
    for (std::size_t at = r.err.find("Zapisano plik: "); at != std::string::npos;
         at = r.err.find("Zapisano plik: ", at + 1)) {
      std::string path = r.err.substr(at + 15, r.err.find('\n', at) - at - 15);
      EXPECT_TRUE(fs::is_regular_file(path)) << path;
      written.push_back(fs::path(path).filename().string());
    }
    EXPECT_EQ(written, c.written);
    if (c.documents < 0 && fs::is_regular_file(w.ExportPath())) {
      EXPECT_EQ(ReadFile(w.ExportPath()), kPrevious);
    }
    if (c.documents >= 0) {
      EXPECT_TRUE(ReadFile(w.ExportPath()).starts_with("INFO{\r\n"));
      EXPECT_EQ(DocumentsInFile(w.ExportPath()), static_cast<std::size_t>(c.documents));
      EXPECT_TRUE(testing_support::FilePassesCheck(w.ExportPath()));
      // The summary follows a new file, with its count (the fixture holds no correction).
      EXPECT_EQ(SummaryOf(r.err), (std::vector<int>{c.documents, 0})) << r.err;
    } else {
      EXPECT_TRUE(SummaryOf(r.err).empty()) << r.err;
    }
    EXPECT_TRUE(HostLeftovers(w.ExportDir()).empty());
    // Marks go with a new file only, and then with each of its documents.
    EXPECT_EQ(Database(w.Db()).Marked().size(),
              static_cast<std::size_t>(c.documents < 0 ? 0 : c.documents));
  }
}

TEST(Outcome, LinksAtTheExportPathAreReplacedNotFollowed) {
  Workspace w;
  ASSERT_EQ(w.Vostra({"db", "import", Fixture()}).status, 0);
  w.Settings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n" + kRegisters);
  const std::string outside = w.dir + "/outside.txt";
  struct Case {
    const char* name;
    std::function<void()> link;
  };
  const Case cases[] = {
#ifndef _WIN32  // the cross compiler's C++ library makes no symbolic links on Windows
      {"symbolic link", [&] { fs::create_symlink(outside, w.ExportPath()); }},
#endif
      {"hard link", [&] { fs::create_hard_link(outside, w.ExportPath()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(w.ExportPath());
    WriteFile(outside, "nie ruszać\r\n");
    c.link();

    Finished r = w.Export();

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(outside), "nie ruszać\r\n");
    EXPECT_FALSE(fs::is_symlink(w.ExportPath()));
    EXPECT_EQ(DocumentsInFile(w.ExportPath()), 5u);
    EXPECT_TRUE(testing_support::FilePassesCheck(w.ExportPath()));
  }
}

TEST(Outcome, DamagedOrForeignDatabasesAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::function<void(const std::string& db)> make;
    const char* said;
  };
  const Case cases[] = {
      {"a database of another program",
       [](const std::string& db) {
         Database other(db);
         ASSERT_EQ(other.Exec("CREATE TABLE invoice(x); INSERT INTO invoice VALUES(1);"),
                   SQLITE_OK);
       },
       "nie jest bazą danych tego programu"},
      {"a file that is no database",
       [](const std::string& db) { WriteFile(db, std::string(8192, 'x')); },
       "jest uszkodzony albo nie jest bazą danych"},
      {"a damaged database",
       [](const std::string& db) {
         // Every page but the first (the schema) overwritten.
         std::string bytes = ReadFile(db);
         ASSERT_GT(bytes.size(), 8192u);
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
         WriteFile(db, bytes);
       },
       "uszkodzon"},
      {"a damaged index that the export does not read",
       [](const std::string& db) {
         // Found by the check beside the walk, which reads everything else whole: the file it
         // wrote is not published.
         std::string root;
         {
           Database d(db);
           const std::vector<std::string> pages =
               d.Column("SELECT rootpage FROM sqlite_master WHERE name = 'invoice_number'");
           ASSERT_EQ(pages.size(), 1u);
           root = pages[0];
         }
         std::string bytes = ReadFile(db);
         const std::size_t at = (std::stoul(root) - 1) * 4096;
         ASSERT_LE(at + 4096, bytes.size());
         for (std::size_t i = at; i < at + 4096; ++i) bytes[i] = static_cast<char>(0xA5);
         WriteFile(db, bytes);
       },
       "uszkodzon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    // A database of ours to damage, or an empty file for the others to fill.
    if (std::string(c.name).find("damaged") != std::string::npos)
      ASSERT_EQ(w.Vostra({"db", "import", Fixture()}).status, 0);
    else
      WriteFile(w.Db(), "");
    c.make(w.Db());
    w.Settings("[ZantoriaMK]\nOpcje=3,0,0,0,0\n" + kRegisters);
    WriteFile(w.ExportPath(), kPrevious);
    const std::string before = ReadFile(w.Db());

    Finished r = w.Export();

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(platform::SystemPathText(w.Db())), std::string::npos)
        << r.err;  // where it is, as the system writes paths
    EXPECT_EQ(r.err.find("Zapisano plik"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(w.ExportPath()), kPrevious);
    EXPECT_EQ(w.ExportFolder(), std::vector<std::string>{"VOSTRA.TXT"});
    EXPECT_TRUE(ReadFile(w.Db()) == before) << "the database file was changed";
  }
}

}  // namespace
}  // namespace reliability
