// The one way the host writes a file whole: a fault at any step leaves the old file and no
// temporary file, whichever owner wrote the bytes; the new file's permission bits; a link at
// the target is replaced, not written through.
#include "services/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "services/fault_injection.h"
#include "status_assert.h"
#include "test_host.h"

namespace {

namespace fs = std::filesystem;
using host::services::WholeFile;
using testing_support::IsOk;
using testing_support::TestHost;

class WholeFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return t.dir + "/out/" + name; }
  void SetUp() override { fs::create_directories(t.dir + "/out"); }
  std::size_t FilesInFolder() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(t.dir + "/out"), fs::directory_iterator()));
  }
  TestHost t;
};

TEST_F(WholeFileTest, AFaultAtAnyStepLeavesTheOldFileAndNothingElse) {
  // Bytes written through the stream the file keeps (settings, archives), and through a stream
  // another owner took and closed (a command's output).
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "stream given away" : "stream kept");
    const std::string target = Path("VOSTRA.TXT");
    std::ofstream(target, std::ios::binary) << "stary";
    int faults = 0;
    for (int n = 1; n < 20; ++n) {
      SCOPED_TRACE("fault at write " + std::to_string(n));
      host::services::FailWriteAfter(n);
      host::Status done;
      {
        host::Result<WholeFile> file = WholeFile::Create(target);
        ASSERT_TRUE(IsOk(file));
        if (released) {
          std::FILE* stream = file->Release();
          std::fputs("nowy plik", stream);
          std::fclose(stream);
        } else {
          done = file->Write("nowy plik");
        }
        if (done.ok()) done = file->Commit();
      }
      const bool fired = host::services::WriteFaultFired();
      host::services::ClearWriteFault();
      EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file, however it ended
      if (!fired) {
        ASSERT_TRUE(IsOk(done));
        EXPECT_EQ(TestHost::ReadFile(target), "nowy plik");
        break;
      }
      ++faults;
      EXPECT_EQ(done.code(), host::StatusCode::kIoError);
      EXPECT_EQ(done.cause(), ENOSPC);
      EXPECT_EQ(TestHost::ReadFile(target), "stary");
    }
    // Kept: the write, the flush and the sync; given away: the sync that publishes it.
    EXPECT_EQ(faults, released ? 1 : 3);
  }
}

TEST_F(WholeFileTest, AFileThatIsNotCommittedLeavesNothing) {
  {
    host::Result<WholeFile> file = WholeFile::Create(Path("a.txt"));
    ASSERT_TRUE(IsOk(file));
    ASSERT_TRUE(IsOk(file->Write("abc")));
  }
  {
    host::Result<WholeFile> file = WholeFile::Create(Path("b.txt"));
    ASSERT_TRUE(IsOk(file));
    std::fclose(file->Release());
    file->Discard();
  }
  EXPECT_EQ(FilesInFolder(), 0u);
  // A folder that does not exist: nothing can be begun.
  host::Result<WholeFile> none = WholeFile::Create(t.dir + "/brak/c.txt");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.failure().cause(), ENOENT);
}

#ifndef _WIN32  // Windows keeps no permission bits of this kind, and the cross compiler's
                // library makes no symbolic links
TEST_F(WholeFileTest, TheNewFileKeepsTheOldBitsOrGetsExactlyWhatItIsGiven) {
  // Another user's file in a shared folder: that user must not choose the bits of a file the
  // program writes (world-writable, set-user-id), so the new file gets the default bits.
  constexpr int kSelf = -1;
  constexpr int kOtherUser = 65534;
  struct Case {
    const char* name;
    int oldMode;  // -1: no file there
    int oldOwner;
    unsigned newMode;
    WholeFile::Mode mode;
    unsigned expected;  // 07777 bits
  };
  const mode_t mask = ::umask(022);
  const Case cases[] = {
      {"the old file's bits", 0640, kSelf, 0666, WholeFile::Mode::kKeep, 0640},
      {"a new file: the umask applies", -1, kSelf, 0666, WholeFile::Mode::kKeep, 0644},
      {"a password file: exactly its bits", 0644, kSelf, 0600, WholeFile::Mode::kExactly, 0600},
      {"own file: set-id and sticky bits dropped", 07750, kSelf, 0666, WholeFile::Mode::kKeep,
       0750},
      {"another user's file: the default bits", 06777, kOtherUser, 0666, WholeFile::Mode::kKeep,
       0644},
      {"another user's private file: the default bits", 0600, kOtherUser, 0666,
       WholeFile::Mode::kKeep, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.oldOwner != kSelf && ::geteuid() != 0) {
      std::printf("[ SKIPPED  ] %s: only root can give a file to another user\n", c.name);
      continue;
    }
    const std::string target = Path("plik");
    fs::remove(target);
    if (c.oldMode >= 0) {
      std::ofstream(target) << "x";
      if (c.oldOwner != kSelf) {
        ASSERT_EQ(::chown(target.c_str(), c.oldOwner, c.oldOwner), 0);
      }
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    ASSERT_TRUE(IsOk(host::services::WriteFileWhole(target, "y", c.newMode, c.mode)));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  ::umask(mask);
}

TEST_F(WholeFileTest, ALinkAtTheTargetIsReplacedAndWhatItLedToIsUntouched) {
  const std::string elsewhere = t.dir + "/cudzy.txt";
  std::ofstream(elsewhere) << "cudzy";
  ::chmod(elsewhere.c_str(), 0666);
  fs::create_symlink(elsewhere, Path("VOSTRA.TXT"));
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(IsOk(host::services::WriteFileWhole(Path("VOSTRA.TXT"), "nowy")));
  ::umask(mask);
  EXPECT_FALSE(fs::is_symlink(Path("VOSTRA.TXT")));
  EXPECT_EQ(TestHost::ReadFile(Path("VOSTRA.TXT")), "nowy");
  EXPECT_EQ(TestHost::ReadFile(elsewhere), "cudzy");
  struct stat st {};
  ASSERT_EQ(::stat(Path("VOSTRA.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0666u);  // the bits of what the link led to are not taken
}
#endif

}  // namespace
