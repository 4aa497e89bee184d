/*
 * Tests looking up a string by number in a table that has an English text, an optional Chinese one
 * and an optional setting that overrides both. The fixture installs the table and fixes the locale
 * variables and configuration folder, so the machine's own settings have no effect. Tests then
 * change the environment or write the setting's file between lookups, which shows that both are
 * read afresh.
 */
#include "platform/string_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_env.h"

namespace {

constexpr StringResource kTable[] = {
    {1, u"Varkel Control", u"Varkel 控件", nullptr},
    {2, u"English only", nullptr, nullptr},
    {3, u"libdefault.so", u"libdefault.so", "VARKEL_TEST_SETTING"},
};

// The capacity must be from 1 to 64, the size of the buffer. The buffer starts uninitialized, so
// the zero checked at the returned length was written by the call, even for an unknown number.
std::u16string Load(UINT id, int capacity = 64) {
  OLECHAR buffer[64];
  const int n = LoadStringW(id, buffer, capacity);
  EXPECT_EQ(buffer[n], u'\0');
  return std::u16string(buffer, static_cast<size_t>(n));
}

class StringResources : public testing::Test {
 protected:
  void SetUp() override {
    SetStringTable(kTable);
    // LC_ALL and LC_MESSAGES outrank LANG, so they must be unset for LANG to decide.
    env_.Set("LC_ALL", nullptr).Set("LC_MESSAGES", nullptr).Set("LANG", "en_US.UTF-8");
    env_.Set("VARKEL_TEST_SETTING", nullptr).Set("XDG_CONFIG_HOME", config_.c_str());
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  void WriteSetting(const std::string& content) {
    std::filesystem::create_directories(config_ / "varkel");
    std::ofstream(config_ / "varkel" / "test-setting") << content;
  }

  ScopedEnv env_;
  std::filesystem::path config_ =
      std::filesystem::path(testing::TempDir()) / ("varkel-strings-" + std::to_string(getpid()));
};

TEST_F(StringResources, LooksUpByIdAndCutsToCapacity) {
  EXPECT_EQ(Load(1), u"Varkel Control");
  // The capacity counts the terminating zero, so 4 leaves room for three characters.
  EXPECT_EQ(Load(1, 4), u"Var");
  EXPECT_EQ(Load(1, 1), u"");
  EXPECT_EQ(Load(99), u"");
  OLECHAR buffer[4] = {u'x'};
  EXPECT_EQ(LoadStringW(1, buffer, 0), 0);
  EXPECT_EQ(LoadStringW(1, nullptr, 4), 0);
}

TEST_F(StringResources, ChineseLocaleGetsTheChineseText) {
  env_.Set("LANG", "zh_CN.UTF-8");
  EXPECT_EQ(Load(1), u"Varkel 控件");
  EXPECT_EQ(Load(2), u"English only");
  env_.Set("LC_ALL", "en_GB.UTF-8");  // LC_ALL wins over LANG
  EXPECT_EQ(Load(1), u"Varkel Control");
  env_.Set("LC_ALL", nullptr).Set("LC_MESSAGES", "zh_CN.UTF-8").Set("LANG", "en_US");
  EXPECT_EQ(Load(1), u"Varkel 控件");
}

TEST_F(StringResources, ASettingOverridesFromTheEnvironmentThenTheFile) {
  EXPECT_EQ(Load(3), u"libdefault.so");
  // The first line counts, without its surrounding blanks and carriage return.
  WriteSetting("  libfile.so \r\nsecond line\n");
  EXPECT_EQ(Load(3), u"libfile.so");
  env_.Set("VARKEL_TEST_SETTING", "libenv.so");
  EXPECT_EQ(Load(3), u"libenv.so");
  env_.Set("VARKEL_TEST_SETTING", "");  // empty sets nothing
  EXPECT_EQ(Load(3), u"libfile.so");
  WriteSetting("\n");
  EXPECT_EQ(Load(3), u"libdefault.so");
}

}  // namespace
