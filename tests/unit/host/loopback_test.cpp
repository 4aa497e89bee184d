// Where the host listens and which Host headers name it.
#include "host/server/loopback.h"

#include <gtest/gtest.h>

#include "host/server/origin_policy.h"
#include "host/server/settings.h"

#include <fstream>

namespace varkel::host {
namespace {

namespace net = boost::asio;

TEST(LoopbackTest, ListensOnLoopbackAddressesOnly) {
  struct Case {
    const char* text;
    const char* endpoint;  // null: refused
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"127.4.5.6:0", "127.4.5.6:0"},
      {"localhost:9", "127.0.0.1:9"},
      {"[::1]:8080", "[::1]:8080"},
      {"127.0.0.1", "127.0.0.1:47913"},
      {"0.0.0.0:8080", nullptr},
      {"[::]:8080", nullptr},
      {"192.168.1.2:8080", nullptr},
      {"10.0.0.1", nullptr},
      {"[::ffff:10.0.0.1]:80", nullptr},
      {"example.com:80", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:http", nullptr},
      {"::1:80", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    auto endpoint = ParseListenAddress(c.text, &error);
    if (c.endpoint) {
      ASSERT_TRUE(endpoint) << c.text << ": " << error;
      EXPECT_EQ(UrlAuthority(*endpoint), c.endpoint) << c.text;
    } else {
      EXPECT_FALSE(endpoint) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(LoopbackTest, HostHeaderMustNameLoopbackAndOurPort) {
  struct Case {
    const char* host;
    bool accepted;
  };
  const Case cases[] = {
      {"127.0.0.1:4000", true},
      {"localhost:4000", true},
      {"LocalHost:4000", true},
      {"[::1]:4000", true},
      {"127.9.9.9:4000", true},
      {"127.0.0.1:4001", false},
      {"127.0.0.1", false},
      {"evil.example:4000", false},
      {"localhost.:4000", false},
      {"10.0.0.1:4000", false},
      {"", false},
      {"127.0.0.1:4000:1", false},
      {"[::1]", false},
      {"localhost:04000", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLoopbackHostHeader(c.host, 4000), c.accepted) << c.host;
  }
  EXPECT_TRUE(IsLoopbackHostHeader("localhost", 80));
}

TEST(OriginPolicyTest, AllowsItsOwnOriginAndTheOnesGivenOnly) {
  OriginPolicy policy(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 4000));
  std::string error;
  ASSERT_TRUE(policy.Allow("https://Intranet.Example", &error)) << error;
  ASSERT_TRUE(policy.Allow("http://app.example:8080", &error)) << error;
  struct Case {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4000", true},
      {"http://localhost:4000", true},
      {"HTTP://LOCALHOST:4000", true},
      {"https://intranet.example", true},
      {"https://intranet.example:443", true},
      {"http://app.example:8080", true},
      {"http://127.0.0.1:4001", false},
      {"https://127.0.0.1:4000", false},
      {"http://intranet.example", false},
      {"https://intranet.example.evil", false},
      {"https://evil.example", false},
      {"http://app.example", false},
      {"null", false},
      {"", false},
      {std::nullopt, false},
      {"http://127.0.0.1:4000/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.Allows(c.origin), c.allowed) << c.origin.value_or("(none)");
  }
  for (const char* bad : {"null", "*", "intranet.example", "https://", "https://a/b",
                          "https://a:99999", "https://a:"}) {
    EXPECT_FALSE(policy.Allow(bad, &error)) << bad;
  }
}

TEST(OriginPolicyTest, LocalhostIsOwnOnlyOnTheUsualLoopbackAddress) {
  OriginPolicy policy(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.2"), 4000));
  EXPECT_TRUE(policy.Allows("http://127.0.0.2:4000"));
  EXPECT_FALSE(policy.Allows("http://localhost:4000"));
  OriginPolicy v6(net::ip::tcp::endpoint(net::ip::make_address("::1"), 4000));
  EXPECT_TRUE(v6.Allows("http://[::1]:4000"));
  EXPECT_TRUE(v6.Allows("http://localhost:4000"));
}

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
