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

}  // namespace

std::optional<Authority> ParseAuthority(std::string_view text) {
  const auto authority = urls::parse_authority(text);
  if (!authority) return std::nullopt;
  return AuthorityOf(*authority);
}

std::optional<Origin> ParseOrigin(std::string_view text) {
  const auto url = urls::parse_uri(text);
  if (!url || !url->has_authority() || !url->encoded_path().empty() || url->has_query() ||
      url->has_fragment()) {
    return std::nullopt;
  }
  auto authority = AuthorityOf(url->authority());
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
