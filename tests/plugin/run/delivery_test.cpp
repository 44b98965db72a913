// Delivery of the finished file: the archive beside it, the mail (outbox and SMTP), the preview,
// and what becomes of the text file and the marks when a step fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "frame/host_imports.h"
#include "import_patch.h"
#include "local_smtp_server.h"
#include "platform/files.h"
#include "run/run_steps.h"
#include "run_fixture.h"

namespace {

namespace fs = std::filesystem;
using run_test::ExportedNumbers;
using run_test::RunHost;

// The invoice numbers a later run exports when none of the fixture's five documents has been
// marked. An equal list therefore means the run under test marked nothing.
const std::vector<std::string> kAllInvoices = {"FV 1/03/2024", "FV 5/03/2024", "PAR 7/2024",
                                               "EXP 1/2024", "FV 2/03/2024"};

// Only the last path component's extension is replaced, with either separator kind. A dot in a
// folder name is ignored, a name without a dot gets ".zip" appended, and the last dot wins, so a
// leading-dot name like ".hidden" loses all of it.
TEST(ArchiveName, ExtensionOfTheFileNameOnly) {
  struct Case {
    const char* source;
    const char* archive;  // "" when it does not fit
  };
  const Case cases[] = {
      {"C:\\EXPORT\\VOSTRA.TXT", "C:\\EXPORT\\VOSTRA.zip"},
      {"/home/ola/eksport/VOSTRA.TXT", "/home/ola/eksport/VOSTRA.zip"},
      {"/home/ola/DANE.2024/EXPORT", "/home/ola/DANE.2024/EXPORT.zip"},
      {"C:\\DANE.2024\\EXPORT", "C:\\DANE.2024\\EXPORT.zip"},
      {"/a.b/c\\d.e/f", "/a.b/c\\d.e/f.zip"},
      {"EXPORT.2024.TXT", "EXPORT.2024.zip"},
      {"EXPORT", "EXPORT.zip"},
      {"/tmp/.hidden", "/tmp/.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char out[plugin::kPathSize];
    EXPECT_TRUE(plugin::MakeArchivePath(c.source, out, sizeof out));
    EXPECT_STREQ(out, c.archive);
  }

  // A name without a dot that leaves no room for ".zip" is refused, never cut.
  std::string longest(plugin::kPathChars, 'x');
  char out[plugin::kPathSize];
  EXPECT_FALSE(plugin::MakeArchivePath(longest.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
  // `kPathSize - 5` characters plus ".zip" make `kPathSize - 1`, which leaves exactly one byte for
  // the terminator.
  std::string fits(plugin::kPathSize - 5, 'x');
  EXPECT_TRUE(plugin::MakeArchivePath(fits.c_str(), out, sizeof out));
}

// The text after the last separator of either kind is dropped; a name without a separator comes
// back unchanged.
TEST(ArchiveName, BaseDirectoryOfTheConfiguredName) {
  struct Case {
    const char* fileName;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\EXPORT\\VOSTRA.TXT", "C:\\EXPORT"},
      {"/home/ola/eksport/VOSTRA.TXT", "/home/ola/eksport"},
      {"C:\\a/b\\c.txt", "C:\\a/b"},
      {"/a\\b/c.txt", "/a\\b"},
      {"VOSTRA.TXT", "VOSTRA.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    char out[plugin::kPathSize];
    plugin::BaseDirectoryOf(c.fileName, out, sizeof out);
    EXPECT_STREQ(out, c.base);
  }
}

// Lists an archive's entries and checks it with the unzip program.
std::string UnzipTest(const std::string& archive) {
  // The path is quoted so that spaces and non-ASCII letters reach unzip intact, and stderr is
  // merged so that its complaints show in the output.
  std::string command = "unzip -t '" + archive + "' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // A nonzero exit status appends a marker, so a failure is visible even when unzip printed
    // nothing useful.
    if (pclose(pipe) != 0) output += "\n(unzip failed)";
  }
  return output;
}

// `unzip -p` writes the entry's bytes to stdout; `fread` keeps them exact for the byte comparison.
std::string Unzipped(const std::string& archive, const std::string& entry) {
  std::string command = "unzip -p '" + archive + "' '" + entry + "'";
  std::string bytes;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
    pclose(pipe);
  }
  return bytes;
}

// Each file in the outbox folder counts as one mail. The error-code overload turns a missing
// outbox into an empty list instead of an exception.
std::vector<std::string> Outbox(RunHost& h) {
  std::vector<std::string> mails;
  std::error_code ec;
  for (const auto& e :
       fs::directory_iterator(platform::Utf8Path(h.host().options.configDir + "/outbox"), ec))
    mails.push_back(run_test::ReadBytes(platform::PathUtf8(e.path())));
  return mails;
}

void WriteMailSettings(RunHost& h, const std::string& lines) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // run reads it; any earlier content is replaced.
  std::ofstream(platform::Utf8Path(h.host().options.configDir + "/Poczta.ini")) << "[Poczta]\n"
                                                                                << lines;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every `Delivery` test starts from the five-invoice fixture with a recipient set, so mail can
    // be sent unless a test overrides it.
    h.ImportFixture("invoices.json");
    WriteMailSettings(h, "Recipient=ksiegowa@example.com\n");
  }
  // Options "3,<sending>,<options>,0,0" with the registers of the expected file.
  void Options(int sending, int options) {
    // `kRegisters` is appended so that the exported file can be compared with
    // `invoices.expected.txt`.
    h.WriteSettings("[ZantoriaMK]\nOpcje=3," + std::to_string(sending) + "," +
                    std::to_string(options) + ",0,0\n" + run_test::kRegisters);
  }
  // A later run that skips exported documents: the numbers it still finds.
  std::vector<std::string> UnmarkedAfterwards() {
    // Replaces the settings with the options that skip exported documents. An empty result means
    // every document was marked by the earlier run.
    h.WriteSettings("[ZantoriaMK]\nOpcje=3,2,0,0,0\n");
    h.Run();
    return ExportedNumbers(h.Exported());
  }
  std::string Archive() { return h.ExportDir() + "/VOSTRA.zip"; }

  RunHost h;
};

TEST_F(Delivery, PackedArchiveReplacesTheTextAndGoesToTheOutbox) {
  Options(1, 0);
  h.Run();

  // After packing, only the archive is left in the folder.
  EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.zip"});
  std::string check = UnzipTest(Archive());
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"),
                                 Unzipped(Archive(), "VOSTRA.TXT")));

  std::vector<std::string> mails = Outbox(h);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("Eksport danych ze Vostra Nova"), std::string::npos);
  EXPECT_NE(mails[0].find("VOSTRA.zip"), std::string::npos);
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
  EXPECT_TRUE(UnmarkedAfterwards().empty());
}

// Windows users have Polish letters in every path (C:\Users\Łukasz\...): the settings, the
// database, the export file in a folder of its own, its archive and the outbox all land where
// they were named, and the file is the same bytes.
TEST(DeliveryPaths, FoldersWithPolishLettersHoldEveryFileOfTheRun) {
  RunHost h;
  // The database, settings and export folders all sit under names with Polish letters, converted
  // through `Utf8Path` wherever the file system is touched.
  const std::string root = h.test.dir + "/Użytkownik Łukasz";
  host::HostOptions& o = h.host().options;
  o.dbPath = root + "/baza źródłowa/vostra.db";
  o.configDir = root + "/ustawienia";
  o.exportDir = root + "/eksport";
  fs::create_directories(platform::Utf8Path(o.configDir));
  fs::create_directories(platform::Utf8Path(o.exportDir));
  h.ImportFixture("invoices.json");
  WriteMailSettings(h, "Recipient=ksiegowa@example.com\n");
  // The relative File name resolves against the export folder, which is why the archive is
  // expected in `exportDir + "/Wrzesień Żółć"`.
  h.WriteSettings("[ZantoriaMK]\nOpcje=3,1,0,0,0\nFile=Wrzesień Żółć/VOSTRA.TXT\n" +
                  std::string(run_test::kRegisters));

  EXPECT_EQ(h.Run(), 0);

  EXPECT_TRUE(run_test::Exists(o.dbPath));
  const std::string folder = o.exportDir + "/Wrzesień Żółć";
  const std::string archive = folder + "/VOSTRA.zip";
  ASSERT_TRUE(run_test::Exists(archive));
  EXPECT_FALSE(run_test::Exists(folder + "/VOSTRA.TXT"));  // packing replaced it
  std::string check = UnzipTest(archive);
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"),
                                 Unzipped(archive, "VOSTRA.TXT")));
  std::vector<std::string> mails = Outbox(h);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("VOSTRA.zip"), std::string::npos);
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
}

// The folder's ".2024" must not be taken as the extension; the archive goes beside the file as
// `EXPORT.zip`.
TEST_F(Delivery, DotInAFolderNameDoesNotNameTheArchive) {
  const std::string folder = h.ExportDir() + "/DANE.2024";
  h.WriteSettings("[ZantoriaMK]\nOpcje=3,1,0,0,0\nFile=" + folder + "/EXPORT\n");
  h.Run();

  EXPECT_TRUE(run_test::Exists(folder + "/EXPORT.zip"));
  EXPECT_FALSE(run_test::Exists(folder + "/EXPORT"));
  EXPECT_FALSE(run_test::Exists(h.ExportDir() + "/DANE.zip"));
  std::string check = UnzipTest(folder + "/EXPORT.zip");
  EXPECT_NE(check.find("EXPORT"), std::string::npos) << check;
}

TEST_F(Delivery, FailedPackingKeepsTheTextSendsNothingAndMarks) {
  // A folder at the archive's path makes packing fail without touching the text file.
  fs::create_directories(Archive());  // a folder where the archive should go
  Options(1, 0);
  h.Run();

  EXPECT_TRUE(h.sink.Shown(
      run_test::Mazovia("Błąd pakowania katalogu " + h.ExportDir() + "!\nOperacja niekompletna!")));
  EXPECT_TRUE(h.sink.ErrorShown("Nieudane pakowanie eksportowanego pliku."));
  // A failed packing keeps the text and sends nothing, yet the summary is still shown and the
  // documents are still marked.
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("invoices.expected.txt"), h.Exported()));
  EXPECT_TRUE(Outbox(h).empty());
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
  EXPECT_TRUE(UnmarkedAfterwards().empty());
}

// Unlike a packing failure, a mail that is not sent marks nothing and shows no summary, and the
// archive stays in place.
TEST_F(Delivery, MailNotSentLeavesTheArchiveAndMarksNothing) {
  WriteMailSettings(h, "");  // no recipient: the host refuses to send
  Options(1, 0);
  h.Run();

  EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.zip"});
  EXPECT_FALSE(h.sink.Shown(run_test::Summary(5, 0)));
  EXPECT_EQ(UnmarkedAfterwards(), kAllInvoices);
}

// Stands between the plug-in and the host's viewer for one test: notes each path the plug-in
// asks to show and whether that file exists at that moment, then lets the host show it.
class ViewerSpy {
 public:
  // The patch redirects the host's viewer import to `View` for the spy's lifetime, and the
  // original is kept so that the file is still shown. `seen_` is static because `View` is a plain
  // function with no object, so it is cleared here and only one spy should exist at a time.
  ViewerSpy() : patch_(kPos_HostViewFile, &View) {
    original_ = patch_.original<HostViewFile_fn>();
    seen_.clear();
  }
  ViewerSpy(const ViewerSpy&) = delete;
  ViewerSpy& operator=(const ViewerSpy&) = delete;

  struct Seen {
    std::string path;
    bool existed;
  };
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  static int View(const char* path, const char* options, int a, const char* title, int b, int c,
                  int d) {
    // Whether the file exists is noted at the moment of the call, before any later step removes
    // it.
    seen_.push_back({path, run_test::Exists(path)});
    return original_(path, options, a, title, b, c, d);
  }
  testing_support::ImportPatch patch_;
  static inline HostViewFile_fn* original_ = nullptr;
  static inline std::vector<Seen> seen_;
};

// With 4 in the third option field the viewer is asked once, always for the text file, which still
// exists at that point. Packing afterwards leaves only the archive.
TEST_F(Delivery, PreviewShowsTheTextAndPackingRemovesItAfterwards) {
  struct Case {
    const char* name;
    int sending;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"packed", 1, {"VOSTRA.zip"}},
      {"not packed", 0, {"VOSTRA.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A host of its own per case keeps the folders and the marks of the two runs apart.
    RunHost r;
    r.ImportFixture("invoices.json");
    WriteMailSettings(r, "Recipient=ksiegowa@example.com\n");
    r.WriteSettings("[ZantoriaMK]\nOpcje=3," + std::to_string(c.sending) + ",4,0,0\n");
    ViewerSpy viewer;

    // The host's viewer prints its notice to stderr, which is captured to check the path shown.
    testing::internal::CaptureStderr();
    r.Run();
    const std::string shown = testing::internal::GetCapturedStderr();

    ASSERT_EQ(viewer.seen().size(), 1u);
    EXPECT_EQ(viewer.seen()[0].path, r.ExportPath());
    EXPECT_TRUE(viewer.seen()[0].existed);
    EXPECT_NE(shown.find("Podgląd pliku: " + r.ExportPath() + "\n"), std::string::npos) << shown;
    EXPECT_EQ(r.ExportFolder(), c.left);
    EXPECT_TRUE(r.sink.Shown(run_test::Summary(5, 0)));
  }
}

// A run that selects no document delivers its file, the INFO block alone, as the options say:
// packed, mailed and shown, with a summary of 0 and 0; it marks nothing.
TEST_F(Delivery, TheHeaderAloneIsPackedMailedAndShownLikeAnyFile) {
  // The first option field 0 selects no document; the header alone still goes through packing,
  // mail and preview.
  h.WriteSettings("[ZantoriaMK]\nOpcje=0,1,4,0,0\n");
  ViewerSpy viewer;

  testing::internal::CaptureStderr();
  EXPECT_EQ(h.Run(), 0);
  // The viewer's stderr output is discarded here; only the spy's record is checked.
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(h.ExportFolder(), std::vector<std::string>{"VOSTRA.zip"});
  std::string check = UnzipTest(Archive());
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_TRUE(run_test::SameFile(run_test::ExpectedExport("info_only.expected.txt"),
                                 Unzipped(Archive(), "VOSTRA.TXT")));
  std::vector<std::string> mails = Outbox(h);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("VOSTRA.zip"), std::string::npos);
  ASSERT_EQ(viewer.seen().size(), 1u);
  EXPECT_TRUE(viewer.seen()[0].existed);
  EXPECT_TRUE(h.sink.Shown(run_test::Summary(0, 0)));
  // Nothing is marked, so a later run still finds all five invoices.
  EXPECT_EQ(UnmarkedAfterwards(), kAllInvoices);
}

TEST_F(Delivery, MailThroughSmtp) {
  testing_support::LocalSmtpServer server(h.test.dir);
  // Stops the test if the local server did not start, so a setup failure is not reported as a
  // delivery failure.
  ASSERT_TRUE(server.error().empty())
      << "the local SMTP server could not be started: " << server.error();
  WriteMailSettings(h, "Transport=smtp\nSmtpUrl=smtp://127.0.0.1:" + std::to_string(server.port()) +
                           "\nSender=biuro@firma.pl\nRecipient=ksiegowa@example.com\n");
  Options(1, 0);
  h.Run();

  EXPECT_TRUE(h.sink.Shown(run_test::Summary(5, 0)));
  EXPECT_TRUE(UnmarkedAfterwards().empty());
  // The server saves the message once it is complete.
  const std::string eml = server.received() + "/message0.eml";
  // The file can appear after `Run` returns, so the loop polls up to 50 times 100 ms, about 5
  // seconds, before reading.
  for (int i = 0; i < 50 && !std::filesystem::exists(eml); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string received = run_test::ReadBytes(eml);
  EXPECT_NE(received.find("Eksport danych ze Vostra Nova"), std::string::npos) << received;
  EXPECT_NE(received.find("VOSTRA.zip"), std::string::npos);
}

TEST_F(Delivery, SmtpServerNotThereLeavesTheDocumentsUnmarked) {
  // `FreePort` supplies a port with nothing listening, so the connection fails.
  WriteMailSettings(h, "Transport=smtp\nSmtpUrl=smtp://127.0.0.1:" +
                           std::to_string(testing_support::LocalSmtpServer::FreePort()) +
                           "\nSender=biuro@firma.pl\nRecipient=ksiegowa@example.com\n");
  Options(1, 0);
  h.Run();

  // The archive is kept, but the run shows no summary and marks none of the five documents.
  EXPECT_TRUE(run_test::Exists(Archive()));
  EXPECT_FALSE(h.sink.Shown(run_test::Summary(5, 0)));
  EXPECT_EQ(UnmarkedAfterwards(), kAllInvoices);
}

}  // namespace
