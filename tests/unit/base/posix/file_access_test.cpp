// What a replaced state file lets others do, in POSIX permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/atomic_file.h"
#include "support/temp_folder.h"

namespace varkel {
namespace {

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  void TearDown() override { test::RemoveTree(folder_); }

  const std::filesystem::path folder_ = test::NewTempFolder("varkel-file-access-");
};

// Token images are private; the registry keeps what its owner chose.
TEST_F(FileAccessTest, AReplacementIsPrivateOrKeepsTheReplacedFilesAccess) {
  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  const struct {
    const char* name;
    NewFileAccess access;
    int before;  // -1: no file yet
    mode_t after;
  } cases[] = {
      {"private, new", NewFileAccess::kOwnerOnly, -1, 0600},
      {"private, over a shared one", NewFileAccess::kOwnerOnly, 0644, 0600},
      {"as before, new", NewFileAccess::kAsBefore, -1, 0644},
      {"as before, group-readable", NewFileAccess::kAsBefore, 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder_ / c.name;
    if (c.before >= 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", &error, c.access)) << error;
    EXPECT_EQ(modeOf(path), c.after);
  }
}

}  // namespace
}  // namespace varkel
