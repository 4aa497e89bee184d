// Where the host listens and which Host headers name it.
#include "host/server/loopback.h"

#include <gtest/gtest.h>

namespace varkel::host {
namespace {

// Runs tables of texts through the two loopback checks: ParseListenAddress, which turns a
// configured address into an endpoint, and IsLoopbackHostHeader, which compares a request's Host
// value with the port in use. A refused address must also leave an error text.
TEST(LoopbackTest, ListensOnLoopbackAddressesOnly) {
  struct Case {
    const char* text;
    const char* endpoint;  // null: refused
  };
  // A missing port becomes 47913, but an empty one after the colon is refused. 65536 is one past
  // the highest port, and "::1:80" is refused because an IPv6 address needs brackets.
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
      // Stops the test on a refusal, since the next line dereferences the endpoint.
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
      {"user@localhost:4000", false},
      {"%6Cocalhost:4000", false},
      {"[v1.fe]:4000", false},
      {"[::1:4000", false},
      {"127.0.0.1.evil:4000", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLoopbackHostHeader(c.host, 4000), c.accepted) << c.host;
  }
  EXPECT_TRUE(IsLoopbackHostHeader("localhost", 80));
}

}  // namespace
}  // namespace varkel::host
