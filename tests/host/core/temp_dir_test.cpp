// The temporary folders of the tests and benchmarks when the system cannot make one.
#include "temp_dir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_host.h"

namespace {
bool g_failMkdtemp = false;
}

// Stands in for the C library's mkdtemp in this test program: fails while g_failMkdtemp is
// set, and otherwise passes the call on.
extern "C" char* mkdtemp(char* pattern) {
  if (g_failMkdtemp) {
    errno = ENOSPC;
    return nullptr;
  }
  using Fn = char*(char*);
  static Fn* real = reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, "mkdtemp"));
  return real ? real(pattern) : nullptr;
}

namespace {

// A folder that cannot be made is an error; nothing else is used or deleted in its place, not
// even a folder of a fixed name where another run keeps its files.
TEST(TempDir, AFolderThatCannotBeMadeIsAnErrorAndNothingElseIsDeleted) {
  namespace fs = std::filesystem;
  const std::string other = "/tmp/vostra-test-fallback";
  const bool existed = fs::exists(other);
  fs::create_directories(other);
  const std::string kept = other + "/inny-przebieg.txt";
  std::ofstream(kept) << "pliki innego przebiegu";

  g_failMkdtemp = true;
  EXPECT_THROW({ testing_support::TestHost host; }, std::runtime_error);
  EXPECT_THROW({ testing_support::TempDir dir("vostra-app"); }, std::runtime_error);
  g_failMkdtemp = false;

  EXPECT_TRUE(fs::exists(kept));
  fs::remove(kept);
  if (!existed) fs::remove(other);

  testing_support::TempDir made("vostra-test");
  EXPECT_TRUE(fs::is_directory(made.path()));
  EXPECT_NE(made.path(), other);
}

}  // namespace
