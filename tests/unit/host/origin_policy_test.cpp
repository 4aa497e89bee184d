// Which origins may open pages.
#include "host/server/origin_policy.h"

#include <gtest/gtest.h>

namespace varkel::host {
namespace {

namespace net = boost::asio;

TEST(OriginPolicyTest, AllowsItsOwnOriginAndTheOnesGivenOnly) {
  // The endpoint the host listens on gives its own origins; they need no Allow.
  OriginPolicy policy(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 4000));
  std::string error;
  // Upper case here and lower case in the table below: Allow and Allows compare canonical forms,
  // not the text as given.
  ASSERT_TRUE(policy.Allow("https://Intranet.Example", &error)) << error;
  ASSERT_TRUE(policy.Allow("http://app.example:8080", &error)) << error;
  struct Case {
    // Empty optional and empty text are separate cases: no origin was sent, or one without
    // content. Both are refused.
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
  // Neither "null" nor a wildcard can be put on the list, and 99999 is past the highest port,
  // 65535.
  for (const char* bad : {"null", "*", "intranet.example", "https://", "https://a/b",
                          "https://a:99999", "https://a:"}) {
    EXPECT_FALSE(policy.Allow(bad, &error)) << bad;
  }
}

// The same grammar as the Host header's: a port is a number, whatever
// zeros lead it; nothing may follow the authority.
TEST(OriginPolicyTest, CanonicalFormOfAnOrigin) {
  // A default port is dropped after its zeros are: 0443 is 443, which https implies. A name that
  // merely begins like an IPv4 address stays a name, whole and in lower case.
  const struct {
    const char* text;
    const char* canonical;  // null: no origin
  } cases[] = {
      {"HTTPS://Intranet.Example:0443", "https://intranet.example"},
      {"http://a.example:000080", "http://a.example"},
      {"http://a.example:8080", "http://a.example:8080"},
      {"http://[::1]:4000", "http://[::1]:4000"},
      {"http://A_b.example", "http://a_b.example"},
      {"http://127.0.0.1.example:8080", "http://127.0.0.1.example:8080"},
      {"https://10.0.0.5.Example:8443", "https://10.0.0.5.example:8443"},
      {"http://127.0.0.1.evil", "http://127.0.0.1.evil"},
      {"http://1.2.3.4x", "http://1.2.3.4x"},
      {"http://1.2.3.4/x", nullptr},
      {"http://user@a.example", nullptr},
      {"http://a.example?x", nullptr},
      {"http://a.example#x", nullptr},
      {"http://%61.example", nullptr},
      {"http://[v1.fe]", nullptr},
      {"http://a.example:65536", nullptr},
      {"http:a.example", nullptr},
  };
  for (const auto& c : cases) {
    const auto canonical = CanonicalOrigin(c.text);
    if (c.canonical) {
      EXPECT_EQ(canonical.value_or("(none)"), c.canonical) << c.text;
    } else {
      // The dereference is evaluated only when the expectation fails, that is, when there is a
      // value to print.
      EXPECT_FALSE(canonical) << c.text << " gave " << *canonical;
    }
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

}  // namespace
}  // namespace varkel::host
