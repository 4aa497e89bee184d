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

// Boost.URL 1.81 reads a name that begins with a dotted quad
// ("127.0.0.1.evil") as that address, and then fails on the rest or takes
// it for a path. Such a name is read again with a letter in place of its
// first digit, which is put back afterwards.
std::string WithLetterAt(std::string_view text, size_t at) {
  std::string swapped(text);
  swapped[at] = 'a';
  return swapped;
}

bool StartsWithDigit(std::string_view text, size_t at) {
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

}  // namespace

std::optional<Authority> ParseAuthority(std::string_view text) {
  if (const auto authority = urls::parse_authority(text)) return AuthorityOf(*authority);
  if (!StartsWithDigit(text, 0)) return std::nullopt;
  const std::string swapped = WithLetterAt(text, 0);
  const auto authority = urls::parse_authority(swapped);
  if (!authority || authority->host_type() != urls::host_type::name) return std::nullopt;
  auto parts = AuthorityOf(*authority);
  if (parts) parts->host[0] = text[0];
  return parts;
}

std::optional<Origin> ParseOrigin(std::string_view text) {
  auto url = urls::parse_uri(text);
  // A path after an authority begins with '/'; one that does not is the rest
  // of a name read as an address.
  std::string swapped;
  size_t hostAt = std::string_view::npos;
  if (url && url->host_type() == urls::host_type::ipv4 && !url->encoded_path().empty() &&
      !url->encoded_path().starts_with('/')) {
    hostAt = static_cast<size_t>(url->encoded_host().data() - text.data());
    if (!StartsWithDigit(text, hostAt)) return std::nullopt;
    swapped = WithLetterAt(text, hostAt);
    url = urls::parse_uri(swapped);
    if (url && url->host_type() != urls::host_type::name) return std::nullopt;
  }
  if (!url || !url->has_authority() || !url->encoded_path().empty() || url->has_query() ||
      url->has_fragment()) {
    return std::nullopt;
  }
  auto authority = AuthorityOf(url->authority());
  if (!authority) return std::nullopt;
  if (hostAt != std::string_view::npos) authority->host[0] = text[hostAt];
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
