// HostZipFiles makes archives that unzip accepts, with the entry names it promises.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "abi/codepage.h"
#include "abi/host_services.h"
#include "platform/files.h"
#include "test_host.h"

namespace {

using testing_support::TestHost;
namespace fs = std::filesystem;

// Runs a command; its standard output, and its exit status in *status.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  // popen runs the command through the shell, which is why callers wrap paths in single quotes,
  // and 2>&1 folds standard error into what is read, so a failed check shows unzip's own
  // complaint.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // When the command cannot be started the output stays empty and the status is -1, so no caller's
  // check for status 0 passes by accident.
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose waits for the command and returns its raw wait status: only a normal exit yields an
  // exit code, and a command killed by a signal counts as -1.
  int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Each test starts with sub/VOSTRA.TXT holding CR LF line ends. Standard error is captured in
// SetUp and drained in TearDown, where the returned text is dropped, so what a test writes there
// is never printed.
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exportDir = t.host().options.exportDir;
    fs::create_directories(exportDir + "/sub");
    std::ofstream(exportDir + "/sub/VOSTRA.TXT", std::ios::binary) << "INFO{\r\n}\r\n";
    testing::internal::CaptureStderr();
  }
  void TearDown() override { testing::internal::GetCapturedStderr(); }
  TestHost t;
  std::string exportDir;
};

// The entry keeps the file's path below the base only when the base is a folder above it. A base
// of exportDir gives "sub/VOSTRA.TXT". A base that is the file itself, lies elsewhere or is empty
// falls back to the bare file name.
TEST_F(ZipTest, EntryNamesAreRelativeToTheBaseFolderThatHoldsThem) {
  struct Case {
    const char* name;
    std::string base;
    std::string entry;
  };
  const Case cases[] = {
      {"base is the file's folder", exportDir + "/sub", "VOSTRA.TXT"},
      {"base holds the folder", exportDir, "sub/VOSTRA.TXT"},
      {"base is the configured file name itself", exportDir + "/sub/VOSTRA.TXT", "VOSTRA.TXT"},
      {"base elsewhere", "/nonexistent/folder", "VOSTRA.TXT"},
      {"base empty", "", "VOSTRA.TXT"},
  };
  std::string file = exportDir + "/sub/VOSTRA.TXT";
  const char* files[] = {file.c_str(), nullptr};
  std::string archive = exportDir + "/sub/VOSTRA.zip";
  // Every case writes the same archive path, so each call must replace the previous archive whole;
  // a leftover entry would add a second line to the -Z1 listing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(HostZipFiles(archive.c_str(), c.base.c_str(), files), 0);
    int status = 0;
    std::string test = RunCommand("unzip -t '" + archive + "'", &status);
    EXPECT_EQ(status, 0) << test;
    std::string names = RunCommand("unzip -Z1 '" + archive + "'", &status);
    EXPECT_EQ(names, c.entry + "\n");
    std::string content = RunCommand("unzip -p '" + archive + "'", &status);
    // unzip -p writes the entry unchanged, so the CR LF bytes must survive packing with no text
    // conversion.
    EXPECT_EQ(content, "INFO{\r\n}\r\n");
  }
}

TEST_F(ZipTest, MazoviaPathsAreTakenAsUtf8) {
  fs::create_directories(platform::Utf8Path(exportDir + "/Łódź"));
  std::ofstream(platform::Utf8Path(exportDir + "/Łódź/Wynik.txt")) << "x";
  // The folder is created under its UTF-8 name, but the paths handed to HostZipFiles spell it
  // through the _mz literal, so the call has to map that spelling to the file on disk and to a
  // UTF-8 entry name.
  std::string file = exportDir + "/" + "Łódź"_mz + "/Wynik.txt";
  std::string archive = exportDir + "/" + "Łódź"_mz + "/Wynik.zip";
  const char* files[] = {file.c_str(), nullptr};
  ASSERT_EQ(HostZipFiles(archive.c_str(), exportDir.c_str(), files), 0);
  int status = 0;
  EXPECT_EQ(RunCommand("unzip -Z1 '" + exportDir + "/Łódź/Wynik.zip'", &status),
            "Łódź/Wynik.txt\n");
  EXPECT_EQ(status, 0);
}

// Each refused call returns nonzero: one missing file among several, an archive path equal to the
// file being packed, an empty list, and a folder that does not exist.
TEST_F(ZipTest, FailuresLeaveNoArchive) {
  std::string file = exportDir + "/sub/VOSTRA.TXT";
  std::string missing = exportDir + "/sub/none.txt";
  const char* withMissing[] = {file.c_str(), missing.c_str(), nullptr};
  std::string archive = exportDir + "/sub/out.zip";
  EXPECT_NE(HostZipFiles(archive.c_str(), "", withMissing), 0);
  EXPECT_FALSE(fs::exists(archive));

  // An archive named as the packed file (a path without a dot) must not replace it.
  const char* self[] = {file.c_str(), nullptr};
  EXPECT_NE(HostZipFiles(file.c_str(), "", self), 0);
  EXPECT_EQ(TestHost::ReadFile(file), "INFO{\r\n}\r\n");

  // The file list ends at a null pointer, so this list holds no file at all.
  const char* none[] = {nullptr};
  EXPECT_NE(HostZipFiles(archive.c_str(), "", none), 0);
  EXPECT_NE(HostZipFiles((exportDir + "/no/such/dir/a.zip").c_str(), "", self), 0);
}

}  // namespace
