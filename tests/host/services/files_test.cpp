// Paths, files in text mode, write failures, holders and the in-place recode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "core/encoding.h"
#include "core/file_lock.h"
#include "services/fault_injection.h"
#include "services/services.h"
#include "services/staging.h"
#include "test_host.h"

namespace {

using testing_support::TestHost;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string Export(const std::string& name) { return t.host().options.exportDir + "/" + name; }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Messages for the user go to standard error; keep them out of the test's output.
  void SetUp() override { testing::internal::CaptureStderr(); }
  void TearDown() override { stderrText = testing::internal::GetCapturedStderr(); }
  std::string stderrText;
  TestHost t;
};

TEST_F(FilesTest, DefaultPathIsInTheExportFolder) {
  char out[256];
  EXPECT_EQ(HostDefaultPath(out, "VOSTRA.TXT"), out);
  EXPECT_EQ(std::string(out), Export("VOSTRA.TXT"));
}

TEST_F(FilesTest, DefaultPathOfARelativeExportFolderHasNoDotSteps) {
  t.host().options.exportDir = t.dir + "/export/./sub/..";
  char out[256];
  HostDefaultPath(out, "VOSTRA.TXT");
  EXPECT_EQ(std::string(out), t.dir + "/export/VOSTRA.TXT");
}

TEST_F(FilesTest, DefaultPathIsNeverCutShort) {
  t.host().options.exportDir = "/" + std::string(300, 'd');
  char out[256];
  HostDefaultPath(out, "VOSTRA.TXT");
  EXPECT_STREQ(out, "VOSTRA.TXT");  // the bare name, which the path functions take there
}

TEST_F(FilesTest, ExpandPath) {
  ::setenv("VOSTRA_TEST_DIR", "/tmp/vostra-x", 1);
  ::unsetenv("VOSTRA_TEST_UNSET");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  struct Case {
    std::string in;
    int size;
    int status;
    std::string out;  // UTF-8
  };
  const Case cases[] = {
      {"VOSTRA.TXT", 258, 0, Export("VOSTRA.TXT")},
      {"sub\\VOSTRA.TXT", 258, 0, Export("sub/VOSTRA.TXT")},
      {"/abs/plik.txt", 258, 0, "/abs/plik.txt"},
      {"$VOSTRA_TEST_DIR/a.txt", 258, 0, "/tmp/vostra-x/a.txt"},
      {"${VOSTRA_TEST_DIR}b/a.txt", 258, 0, "/tmp/vostra-xb/a.txt"},
      {"~/a.txt", 258, home.empty() ? 1 : 0, home.empty() ? "~/a.txt" : home + "/a.txt"},
      {"cost$5.txt", 258, 0, Export("cost$5.txt")},
      {"Łódź.txt", 258, 0, Export("Łódź.txt")},
      {"$VOSTRA_TEST_UNSET/a.txt", 258, 1, "$VOSTRA_TEST_UNSET/a.txt"},
      {"${VOSTRA_TEST_DIR/a.txt", 258, 1, "${VOSTRA_TEST_DIR/a.txt"},
      {"/abs/plik.txt", 14, 0, "/abs/plik.txt"},
      {"/abs/plik.txt", 13, 1, ""},         // not terminated within the buffer: untouched
      {"VOSTRA.TXT", 20, 1, "VOSTRA.TXT"},  // the absolute path would not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " size " + std::to_string(c.size));
    char path[300];
    std::string mazovia;
    ASSERT_TRUE(host::Utf8ToMazovia(c.in, mazovia));
    std::memcpy(path, mazovia.c_str(), mazovia.size() + 1);
    EXPECT_EQ(HostExpandPath(path, c.size), c.status);
    if (c.size > static_cast<int>(mazovia.size())) {
      EXPECT_EQ(host::MazoviaToUtf8(path), c.out);
    }
  }
}

TEST_F(FilesTest, PreparePathCreatesMissingFolders) {
  std::string path = Export("a/b/c/VOSTRA.TXT");
  EXPECT_EQ(HostPreparePath(path.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(Export("a/b/c")));
  EXPECT_EQ(HostPreparePath("rel/x.txt"), 0);  // relative: in the export folder
  EXPECT_TRUE(fs::is_directory(Export("rel")));
  Put(Export("file"), "x");
  std::string blocked = Export("file/x.txt");
  EXPECT_NE(HostPreparePath(blocked.c_str()), 0);
}

TEST_F(FilesTest, TextModeWritesCrLf) {
  HostFile* file = HostFileOpen("out.txt", "wt", 0x40, 0, -1, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(HostFilePrintf(file, "INFO{\n\t\tNazwa =%s\n", "Vostra"), 22);  // counted before CR LF
  EXPECT_EQ(HostFilePrintf(file, "%d}\n\n", 7), 4);
  EXPECT_EQ(HostFileClose(file), 0);
  EXPECT_EQ(TestHost::ReadFile(Export("out.txt")), "INFO{\r\n\t\tNazwa =Vostra\r\n7}\r\n\r\n");

  file = HostFileOpen("bin.txt", "wb", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  HostFilePrintf(file, "a\nb");
  EXPECT_EQ(HostFileClose(file), 0);
  EXPECT_EQ(TestHost::ReadFile(Export("bin.txt")), "a\nb");
}

TEST_F(FilesTest, LongWriteIsNotCut) {
  HostFile* file = HostFileOpen("long.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  std::string text(5000, 'x');
  EXPECT_EQ(HostFilePrintf(file, "%s\n", text.c_str()), 5001);
  EXPECT_EQ(HostFileClose(file), 0);
  EXPECT_EQ(TestHost::ReadFile(Export("long.txt")), text + "\r\n");
}

TEST_F(FilesTest, OpenRefusesWhatItCannotDo) {
  EXPECT_EQ(HostFileOpen("missing/dir/x.txt", "wt", 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(HostFileOpen("nothing.txt", "rt", 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(HostFileOpen("x.txt", "q", 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(HostFileOpen("x.txt", "wz", 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(HostFileOpen("", "wt", 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(HostFilePrintf(nullptr, "x"), -1);
  EXPECT_NE(HostFileClose(nullptr), 0);
}

TEST_F(FilesTest, InjectedFaultOnTheNthWriteIsReportedAtClose) {
  // n = 1, 2: a HostFilePrintf fails; n = 3: the flush of the close fails; n = 4: the sync that
  // publishes the closed file fails; n = 5: no fault.
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    HostFile* file = HostFileOpen("fault.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(file, nullptr);
    host::services::FailWriteAfter(n);
    int first = HostFilePrintf(file, "one\n");
    int second = HostFilePrintf(file, "two\n");
    int closed = HostFileClose(file);
    bool fired = host::services::WriteFaultFired();
    host::services::ClearWriteFault();
    EXPECT_EQ(first, n == 1 ? -1 : 4);
    EXPECT_EQ(second, n <= 2 ? -1 : 4);  // after a failure nothing more is written
    EXPECT_EQ(closed == 0, n == 5);
    EXPECT_EQ(fired, n < 5);
    // A file whose write failed never appears, not even its first line, and leaves nothing
    // behind.
    EXPECT_EQ(fs::exists(Export("fault.txt")), n == 5);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(t.host().options.exportDir), fs::directory_iterator()),
        n == 5 ? 1 : 0);
    fs::remove(Export("fault.txt"));
  }
}

TEST_F(FilesTest, NonPersistentFaultFailsOneWriteOnly) {
  HostFile* file = HostFileOpen("one.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  host::services::FailWriteAfter(1, /*persistent=*/false);
  EXPECT_EQ(HostFilePrintf(file, "a"), -1);
  EXPECT_EQ(HostFileClose(file), -1);  // the file remembers its failure
  file = HostFileOpen("two.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(HostFilePrintf(file, "b"), 1);
  EXPECT_EQ(HostFileClose(file), 0);
  host::services::ClearWriteFault();
}

TEST_F(FilesTest, OutputWhereNoOrdinaryFileCanBeIsRefused) {
  // Output goes beside its final name and replaces it when finished: a device or a folder at
  // that name cannot be replaced, so the open is refused and nothing is created.
  fs::create_directories(Export("folder"));
  const std::string inFolder = Export("folder");
  std::vector<std::string> paths = {inFolder};
#ifndef _WIN32  // Windows has no such device
  paths.push_back("/dev/full");
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(HostFileOpen(path.c_str(), "wt", 0, 0, 0, 0, 0, 0, 0), nullptr);
  }
  EXPECT_TRUE(fs::is_directory(inFolder));
  EXPECT_EQ(
      std::distance(fs::directory_iterator(t.host().options.exportDir), fs::directory_iterator()),
      1);
}

TEST_F(FilesTest, FailedCloseTellsTheUser) {
  HostFile* file = HostFileOpen("told.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  host::services::FailWriteAfter(1);
  HostFilePrintf(file, "x\n");
  host::services::ClearWriteFault();
  std::string before = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(HostFileClose(file), 0);
  std::string told = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(told.find("told.txt"), std::string::npos) << told;
  EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
}

#ifndef _WIN32  // Windows has no such device
// Large blocks are written while the next fills: a block the system refuses is still reported,
// by the writes after it and by the close.
TEST_F(FilesTest, ABlockTheSystemRefusesIsReportedByLaterWritesAndTheClose) {
  HostFile* file = HostFileOpen("/dev/full", "at", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  const std::string line(1000, 'x');
  int failedAt = -1;
  for (int i = 0; i < 5000 && failedAt < 0; ++i) {  // 5 MB, far beyond a block
    if (HostFilePrintf(file, "%s\n", line.c_str()) < 0) failedAt = i;
  }
  EXPECT_GE(failedAt, 0);
  EXPECT_EQ(HostFilePrintf(file, "%s\n", line.c_str()), -1);  // nothing after a failure
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(HostFileClose(file), 0);
  const std::string told = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
}
#endif

TEST_F(FilesTest, HolderDestroyClosesAFileStillHeld) {
  HostFileHolder holder;
  HostFile* file = HostFileOpen("held.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  HostFileHolderInit(&holder, file);
  HostFilePrintf(file, "kept\n");
  HostFileHolderDestroy(&holder);  // closes and flushes
  EXPECT_EQ(TestHost::ReadFile(Export("held.txt")), "kept\r\n");

  // Released: the file belongs to the caller and the holder's end leaves it open.
  file = HostFileOpen("released.txt", "wt", 0, 0, 0, 0, 0, 0, 0);
  HostFileHolderInit(&holder, file);
  EXPECT_EQ(HostFileHolderRelease(&holder), file);
  EXPECT_EQ(HostFileHolderRelease(&holder), nullptr);
  HostFileHolderDestroy(&holder);
  EXPECT_EQ(HostFilePrintf(file, "still open\n"), 11);
  EXPECT_EQ(HostFileClose(file), 0);

  HostFileHolderInit(&holder, nullptr);  // a failed open: nothing to close
  HostFileHolderDestroy(&holder);
}

TEST_F(FilesTest, RecodeInPlaceToWindows1250KeepsCrLf) {
  // Written in Mazovia through text mode, as the export does, then recoded in place.
  HostFile* file = HostFileOpen("VOSTRA.TXT", "wt", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  HostFilePrintf(file, "%s\n%s\n", "Zażółć gęślą jaźń"_mz, "ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_mz);
  ASSERT_EQ(HostFileClose(file), 0);
  ::chmod(Export("VOSTRA.TXT").c_str(), 0640);
  ASSERT_EQ(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", 1, 3), 0);
  std::string bytes = TestHost::ReadFile(Export("VOSTRA.TXT"));
  std::string back;
  ASSERT_TRUE(host::ConvertCodePage(bytes, 3, 5, back));
  EXPECT_EQ(back, "Zażółć gęślą jaźń\r\nZAŻÓŁĆ GĘŚLĄ JAŹŃ\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Export("VOSTRA.TXT").c_str(), &st), 0);
#ifndef _WIN32  // Windows keeps no permission bits of this kind
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(
      std::distance(fs::directory_iterator(t.host().options.exportDir), fs::directory_iterator()),
      1);
}

TEST_F(FilesTest, RecodeOfALargeUtf8FileAcrossBlocks) {
  // Two-byte characters straddle the 64 KiB reading blocks.
  std::string utf8;
  for (int i = 0; i < 50000; ++i) utf8 += "aż";
  Put(Export("big.txt"), utf8);
  ASSERT_EQ(HostRecodeFile("big.txt", "big1250.txt", 5, 3), 0);
  std::string back;
  ASSERT_TRUE(host::ConvertCodePage(TestHost::ReadFile(Export("big1250.txt")), 3, 5, back));
  EXPECT_EQ(back, utf8);
}

TEST_F(FilesTest, RecodeFailureLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    std::string content;
    int fault;  // 0: none
  };
  const Case cases[] = {
      {"a byte Windows-1250 cannot hold", std::string("Tabela \xB3 ramka\r\n"), 0},
      {"disk full at the first block", "Sprzeda\xA7\r\n", 1},
      {"disk full at the final flush", "Sprzeda\xA7\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Export("VOSTRA.TXT"), c.content);
    if (c.fault) host::services::FailWriteAfter(c.fault);
    EXPECT_NE(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", 1, 3), 0);
    host::services::ClearWriteFault();
    EXPECT_EQ(TestHost::ReadFile(Export("VOSTRA.TXT")), c.content);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(t.host().options.exportDir), fs::directory_iterator()),
        1);
  }
  EXPECT_NE(HostRecodeFile("missing.txt", "missing.txt", 1, 3), 0);
  EXPECT_NE(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", 1, 9), 0);
  // Another writer of the file holds its lock: the recode is refused and changes nothing.
  {
    host::Result<std::unique_ptr<host::WriteLock>> held =
        host::WriteLock::Take(Export("VOSTRA.TXT"), "inny zapis", host::WriteLock::Wait::kNo);
    ASSERT_TRUE(held.ok());
    EXPECT_NE(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", 1, 3), 0);
  }
  EXPECT_EQ(TestHost::ReadFile(Export("VOSTRA.TXT")), cases[2].content);
}

// In a command the export's file is recoded where it lies, a large block at a time, and
// published only when every block converted; a byte the target lacks, even in a later block,
// leaves the previous file as it was.
TEST_F(FilesTest, StagedOutputIsRecodedInPlaceAcrossBlocksOrNotPublished) {
  const std::string line = "Zażółć gęślą jaźń\n"_mz;
  std::string big;
  while (big.size() < (3u << 20) / 2) big += line;  // beyond one block
  struct Case {
    const char* name;
    std::string text;
    bool published;
  };
  const Case cases[] = {
      {"every byte converts", big, true},
      {"a box-drawing byte in the second block", big + "\xB3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Export("VOSTRA.TXT"), "poprzedni\r\n");
    host::services::OutputFiles& outputs = t.host().services->outputs();
    outputs.BeginCommand([] { return true; });
    HostFile* file = HostFileOpen("VOSTRA.TXT", "wb", 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(HostFilePrintf(file, "%s", c.text.c_str()), static_cast<int>(c.text.size()));
    ASSERT_EQ(HostFileClose(file), 0);
    EXPECT_EQ(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", 1, 3), c.published ? 0 : 1);
    outputs.EndCommand();
    std::string expected = "poprzedni\r\n";
    if (c.published) {
      ASSERT_TRUE(host::ConvertCodePage(c.text, 1, 3, expected));
    }
    EXPECT_TRUE(TestHost::ReadFile(Export("VOSTRA.TXT")) == expected);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(t.host().options.exportDir), fs::directory_iterator()),
        1);
  }
}

// A staged output is converted to Windows-1250 while it is written; every other recode it is
// given, and a publication without one, must still see the bytes the module wrote, also the
// bytes Windows-1250 lacks.
TEST_F(FilesTest, StagedOutputGetsTheRecodeItAsksFor) {
  const std::string line = "Zażółć gęślą jaźń\n"_mz;
  std::string text;
  while (text.size() < (3u << 20) / 2) text += line;  // beyond one block
  const std::string box = text + "\xB3\xC9 ramka\n";  // box-drawing bytes in the second block
  struct Case {
    const char* name;
    std::string text;
    int from, to;
    bool published;
  };
  const Case cases[] = {
      {"Mazovia to Windows-1250", text, 1, 3, true},
      {"Mazovia as it is, box-drawing included", box, 1, 1, true},
      {"read as Windows-1250, to Mazovia", box, 3, 1, false},
      {"Mazovia to Windows-1250, a byte it lacks", box, 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Export("VOSTRA.TXT"), "poprzedni\r\n");
    host::services::OutputFiles& outputs = t.host().services->outputs();
    outputs.BeginCommand([] { return true; });
    HostFile* file = HostFileOpen("VOSTRA.TXT", "wb", 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(file, nullptr);
    HostFilePrintf(file, "%s", c.text.c_str());
    ASSERT_EQ(HostFileClose(file), 0);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(HostRecodeFile("VOSTRA.TXT", "VOSTRA.TXT", c.from, c.to), c.published ? 0 : 1);
    const std::string told = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    outputs.EndCommand();
    std::string expected = "poprzedni\r\n";
    std::size_t bad = 0;
    const bool converts = host::ConvertCodePage(c.text, c.from, c.to, expected, &bad);
    EXPECT_EQ(converts, c.published);
    if (!converts) {
      expected = "poprzedni\r\n";
      EXPECT_NE(told.find("znak na pozycji " + std::to_string(bad) + " nie ma odpowiednika"),
                std::string::npos)
          << told;
    }
    EXPECT_TRUE(TestHost::ReadFile(Export("VOSTRA.TXT")) == expected);
  }
  // Outside a command a clean close publishes the file as it was written.
  HostFile* file = HostFileOpen("plain.txt", "wb", 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  HostFilePrintf(file, "%s", box.c_str());
  ASSERT_EQ(HostFileClose(file), 0);
  EXPECT_TRUE(TestHost::ReadFile(Export("plain.txt")) == box);
}

TEST_F(FilesTest, AllocAndFree) {
  void* block = HostAlloc(8);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 8);
  HostFree(block);
  HostFree(nullptr);
}

}  // namespace
