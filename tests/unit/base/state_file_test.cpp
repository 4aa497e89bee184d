// The small state files' locks and replacements that the token and the
// registry share.
#include <gtest/gtest.h>

#include <chrono>

#include "base/os_files.h"
#include "support/temp_folder.h"

namespace varkel {
namespace {

using namespace std::chrono_literals;

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  void TearDown() override { test::RemoveTree(folder_); }

  const std::filesystem::path folder_ = test::NewTempFolder("varkel-state-file-");
};

// A stuck holder is reported once the patience is spent instead of waited on
// for ever; the lock itself is still there for the holder.
TEST_F(StateFileTest, APatientLockGivesUpOnAHolderThatKeepsIt) {
  const std::filesystem::path path = folder_ / "lock";
  std::string error;
  const os::File held = os::LockExclusively(path, &error);
  ASSERT_TRUE(held.Valid()) << error;

  const os::File waiter = os::LockExclusively(path, &error, 50ms);
  EXPECT_FALSE(waiter.Valid());
  EXPECT_EQ(error, path.string() + " is locked by another process");
}

TEST_F(StateFileTest, APatientLockIsTakenOnceTheHolderLetsGo) {
  const std::filesystem::path path = folder_ / "lock";
  std::string error;
  ASSERT_TRUE(os::LockExclusively(path, &error).Valid()) << error;
  EXPECT_TRUE(os::LockExclusively(path, &error, 50ms).Valid()) << error;
}

}  // namespace
}  // namespace varkel
