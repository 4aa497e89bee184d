// The host's settings file.
#include "host/server/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace varkel::host {
namespace {

// Checks how the host finds and reads its settings. The fixture picks a temporary path per process
// without creating the file, so a test that skips Write sees a missing one; the rest load what
// they wrote. The last test changes the environment to see which paths are searched.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("varkel-host-settings-" + std::to_string(::getpid()) + ".json");
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The stream is a temporary, so the file is truncated, written and closed within this statement
  // and is complete before it is loaded.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::filesystem::path path_;
};

TEST_F(SettingsTest, MissingFileIsNoSettings) {
  std::string error;
  auto settings = LoadHostSettings(path_, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_TRUE(settings->allowOrigins.empty());
}

TEST_F(SettingsTest, ReadsTheAllowedOrigins) {
  Write(R"({"allowOrigins":["https://a.example","http://b.example:81"]})");
  std::string error;
  auto settings = LoadHostSettings(path_, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->allowOrigins,
            (std::vector<std::string>{"https://a.example", "http://b.example:81"}));
}

TEST_F(SettingsTest, AnythingElseIsAnErrorNotASilentDefault) {
  // Includes a misspelt key, a string in place of the list and a number inside it. The message
  // must name the file, so its owner knows which one to mend.
  for (const char* text : {"", "{", "[]", R"({"allowOrigin":["https://a.example"]})",
                           R"({"allowOrigins":"https://a.example"})", R"({"allowOrigins":[1]})"}) {
    Write(text);
    std::string error;
    EXPECT_FALSE(LoadHostSettings(path_, &error)) << text;
    EXPECT_NE(error.find(path_.string()), std::string::npos) << text;
  }
}

// The administrator's file applies first, then the user's; without a home
// there is no user file, not one in the working folder.
TEST(SettingsPathsTest, SystemWideThenTheUsers) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointers from getenv.
  const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  struct Case {
    const char* xdg;
    const char* home;
    std::vector<std::filesystem::path> want;
  };
  // An empty variable counts as unset: XDG_CONFIG_HOME falls back to .config under HOME.
  const Case cases[] = {
      {"/x", "/h", {"/etc/varkel/host.json", "/x/varkel/host.json"}},
      {"", "/h", {"/etc/varkel/host.json", "/h/.config/varkel/host.json"}},
      {"", "", {"/etc/varkel/host.json"}},
  };
  for (const Case& c : cases) {
    setenv("XDG_CONFIG_HOME", c.xdg, 1);
    setenv("HOME", c.home, 1);
    EXPECT_EQ(SettingsPaths(), c.want) << c.xdg << " " << c.home;
  }
  // Unset and empty are restored as different states.
  xdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace varkel::host
