// The lock of a kept file (the database) belongs to the file, not to the name it is reached by.
#include "core/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/files.h"
#include "status_assert.h"
#include "test_host.h"

namespace {

namespace fs = std::filesystem;
using host::StatusCode;
using host::WriteLock;
using testing_support::IsOk;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(db) << "baza"; }
  testing_support::TempDir folder{"vostra-lock"};
  const std::string dir = folder.path();
  const std::string db = dir + "/vostra.db";
};

using Lock = host::Result<std::unique_ptr<WriteLock>>;

Lock TakeForFile(const std::string& path) {
  return WriteLock::TakeForFile(path, "eksport", WriteLock::Wait::kNo);
}

#ifndef _WIN32  // the cross compiler's library makes no symbolic links
TEST_F(FileLockTest, ALinkToTheFileFindsTheLockOfTheFile) {
  fs::create_directories(dir + "/inny");
  fs::create_symlink(db, dir + "/inny/alias.db");
  Lock held = TakeForFile(db);
  ASSERT_TRUE(IsOk(held));
  Lock second = TakeForFile(dir + "/inny/alias.db");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure().code(), StatusCode::kBusy);
  EXPECT_NE(second.failure().message().find("eksport"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/inny/alias.db.vostra-lock"));

  // Once the holder lets go, the link takes the file's lock, beside the file.
  held->reset();
  Lock again = TakeForFile(dir + "/inny/alias.db");
  ASSERT_TRUE(IsOk(again));
  EXPECT_TRUE(fs::exists(db + ".vostra-lock"));
  EXPECT_FALSE(TakeForFile(db).ok());
}
#endif

TEST_F(FileLockTest, AFileWithASecondHardLinkIsRefusedByEitherName) {
  fs::create_hard_link(db, dir + "/kopia.db");
  for (const std::string& name : {db, dir + "/kopia.db"}) {
    SCOPED_TRACE(name);
    Lock lock = TakeForFile(name);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.failure().code(), StatusCode::kInvalid);
    EXPECT_NE(lock.failure().message().find("więcej niż jedną nazwę (twardych dowiązań: 2)"),
              std::string::npos)
        << lock.failure().message();
  }
  // With the second name gone the file is locked as before.
  fs::remove(dir + "/kopia.db");
  EXPECT_TRUE(IsOk(TakeForFile(db)));
}

TEST_F(FileLockTest, ANameThatHoldsNoFileYetIsLockedAsSpelled) {
  const std::string fresh = dir + "/nowa.db";
  Lock lock = TakeForFile(fresh);
  ASSERT_TRUE(IsOk(lock));
  EXPECT_TRUE(fs::exists(fresh + ".vostra-lock"));
  EXPECT_FALSE(TakeForFile(fresh).ok());
}

}  // namespace
