#include "host/server/authority.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>

namespace varkel::host {

namespace urls = boost::urls;

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

std::optional<Authority> AuthorityOf(const urls::authority_view& authority) {
  if (authority.has_userinfo()) return std::nullopt;
  Authority parts;
  const std::string_view host = authority.encoded_host_address();
  switch (authority.host_type()) {
    case urls::host_type::name:
      if (!std::all_of(host.begin(), host.end(), IsNameChar)) return std::nullopt;
      break;
    case urls::host_type::ipv4:
      break;
    case urls::host_type::ipv6:
      parts.ipv6 = true;
      break;
    default:  // IPvFuture
      return std::nullopt;
  }
  parts.host = host;
  if (authority.has_port()) parts.port = std::string(authority.port());
  return parts;
}

// Boost.URL 1.81 reads a host that begins as a dotted quad ("127.0.0.1.example")
// as that IPv4 address and stops there, where RFC 3986 makes the whole a
// name. Such a host is parsed again with its first digit as a letter, which
// both grammars of a name treat alike, and given its digit back.
std::optional<std::string> AsName(std::string_view text, size_t hostAt) {
  if (hostAt >= text.size() || !std::isdigit(static_cast<unsigned char>(text[hostAt]))) {
    return std::nullopt;
  }
  std::string retry(text);
  retry[hostAt] = 'a';
  return retry;
}

std::optional<Authority> WithFirstDigit(std::optional<Authority> parts, char digit) {
  if (parts && !parts->ipv6 && !parts->host.empty()) parts->host[0] = digit;
  return parts;
}

}  // namespace

std::optional<Authority> ParseAuthority(std::string_view text) {
  if (const auto authority = urls::parse_authority(text)) return AuthorityOf(*authority);
  const auto retry = AsName(text, 0);
  if (!retry) return std::nullopt;
  const auto authority = urls::parse_authority(*retry);
  if (!authority || authority->host_type() != urls::host_type::name) return std::nullopt;
  return WithFirstDigit(AuthorityOf(*authority), text[0]);
}

std::optional<Origin> ParseOrigin(std::string_view text) {
  auto url = urls::parse_uri(text);
  std::optional<std::string> retry;
  if (url && url->host_type() == urls::host_type::ipv4 && !url->encoded_path().empty()) {
    const auto slashes = text.find("://");
    if (slashes != std::string_view::npos) retry = AsName(text, slashes + 3);
    if (retry) url = urls::parse_uri(*retry);
  }
  if (!url || !url->has_authority() || !url->encoded_path().empty() || url->has_query() ||
      url->has_fragment()) {
    return std::nullopt;
  }
  auto authority = AuthorityOf(url->authority());
  if (retry) authority = WithFirstDigit(std::move(authority), text[text.find("://") + 3]);
  if (!authority) return std::nullopt;
  std::string scheme(url->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Origin{std::move(scheme), std::move(*authority)};
}

std::optional<uint16_t> PortNumber(std::string_view digits) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace varkel::host
