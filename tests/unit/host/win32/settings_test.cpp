// The host's settings on Windows: the administrator's registry value and
// file, then the user's file, in a fresh Wine prefix of the test's own.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/server/settings.h"

namespace varkel::host {
namespace {

constexpr wchar_t kKey[] = L"Software\\Varkel";
constexpr wchar_t kValue[] = L"AllowedOrigins";

class WindowsSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
    for (const auto& path : SettingsPaths()) std::filesystem::remove(path);
  }
  static void SetValue(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue, type, data, size), ERROR_SUCCESS);
  }
  static void SetOrigins(const std::wstring& text) {
    SetValue(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // Every place's origins in order, as given.
  static std::vector<std::string> Origins(bool insecure = false) {
    std::string error;
    auto places = AllSettings(&error);
    EXPECT_TRUE(places) << error;
    std::vector<std::string> origins;
    for (const auto& place : places.value_or(std::vector<SettingsPlace>{})) {
      const auto& list =
          insecure ? place.settings.allowInsecureHttpOrigins : place.settings.allowOrigins;
      origins.insert(origins.end(), list.begin(), list.end());
    }
    return origins;
  }
  static std::string Error() {
    std::string error;
    EXPECT_FALSE(AllSettings(&error));
    return error;
  }
};

TEST_F(WindowsSettingsTest, TheMachinesFileThenTheUsers) {
  const auto paths = SettingsPaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1], DefaultSettingsPath());
  wchar_t programData[MAX_PATH], appData[MAX_PATH];
  ASSERT_TRUE(GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH));
  ASSERT_TRUE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH));
  EXPECT_EQ(paths[0], std::filesystem::path(programData) / "Varkel" / "host.json");
  EXPECT_EQ(paths[1], std::filesystem::path(appData) / "Varkel" / "host.json");
}

TEST_F(WindowsSettingsTest, NothingSetIsNoOrigins) {
  EXPECT_TRUE(Origins().empty());
  SetOrigins(L"");
  EXPECT_TRUE(Origins().empty());
}

// As the installer writes it (space-separated), then the files in order.
TEST_F(WindowsSettingsTest, RegistryValueThenEachFile) {
  SetOrigins(L" https://a.example  http://b.example:81\t");
  Write(SettingsPaths()[0], R"({"allowOrigins":["https://machine.example"]})");
  Write(SettingsPaths()[1], R"({"allowOrigins":["https://user.example"]})");
  EXPECT_EQ(Origins(), (std::vector<std::string>{"https://a.example", "http://b.example:81",
                                                 "https://machine.example", "https://user.example"}));
}

// The risk of plain http is a value of its own, as in the files.
TEST_F(WindowsSettingsTest, InsecureHttpOriginsAreAValueApart) {
  const std::wstring text = L"http://old.example";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"AllowedInsecureHttpOrigins", REG_SZ,
                            text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  Write(SettingsPaths()[1], R"({"allowInsecureHttpOrigins":["http://user.example"]})");
  EXPECT_EQ(Origins(true), (std::vector<std::string>{"http://old.example", "http://user.example"}));
  EXPECT_TRUE(Origins().empty());
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"AllowedInsecureHttpOrigins");
}

// A settings file is small: a large one is refused unread.
TEST_F(WindowsSettingsTest, ALargeFileIsRefused) {
  Write(SettingsPaths()[1], std::string(kMaxSettingsFileBytes + 1, ' ') + "{}");
  EXPECT_NE(Error().find("larger than 64 KiB"), std::string::npos);
}

TEST_F(WindowsSettingsTest, AnUnusableSettingStopsRatherThanBeingSkipped) {
  const DWORD number = 1;
  SetValue(REG_DWORD, &number, sizeof number);
  EXPECT_NE(Error().find("HKLM\\Software\\Varkel value AllowedOrigins"), std::string::npos);

  SetOrigins(L"https://a.example");
  Write(SettingsPaths()[0], R"({"allowOrigins":"https://a.example"})");
  EXPECT_NE(Error().find(SettingsPaths()[0].string() + ": allowOrigins must be a list"),
            std::string::npos);
}

}  // namespace
}  // namespace varkel::host
