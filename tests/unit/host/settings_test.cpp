// The host's settings file.
#include "host/server/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace varkel::host {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("varkel-host-settings-" + std::to_string(::getpid()) + ".json");
  }
  void TearDown() override { std::filesystem::remove(path_); }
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
  for (const char* text : {"", "{", "[]", R"({"allowOrigin":["https://a.example"]})",
                           R"({"allowOrigins":"https://a.example"})", R"({"allowOrigins":[1]})"}) {
    Write(text);
    std::string error;
    EXPECT_FALSE(LoadHostSettings(path_, &error)) << text;
    EXPECT_NE(error.find(path_.string()), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace varkel::host
