#include "libclient/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unicode/utf8.h>

#include "text.hpp"

namespace libclient {
namespace {

using detail::equals_ignoring_ascii_case;
using detail::trim;

constexpr std::size_t kLongestHostName = 253;
constexpr std::size_t kLongestLabel = 63;
constexpr std::size_t kLongestName = 64;

// inet_pton reads a C string, so a text holding a zero byte would be judged
// by its start only; such a text is no address.
bool parses_as(int family, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(family, copy.c_str(), address) == 1;
}

bool is_ipv6(std::string_view text) { return parses_as(AF_INET6, text); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_label_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// Neither curl nor OpenSSL judges a server name, so the rule is ours: labels
// of letters, digits, "-" and "_", or a strict dotted quad. A name that ends
// in an all-digit label must be a dotted quad, so that the short and hex
// forms inet_aton reads (1.2.3, 0x7f.0.0.1) never name a host.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > kLongestHostName) return false;
  std::string_view last;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? host.size() - start : dot - start);
    if (label.empty() || label.size() > kLongestLabel || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_label_char(c)) return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return !all_digits || parses_as(AF_INET, host);
}

bool is_server_host(std::string_view host) { return is_ipv6(host) || is_host_name(host); }

// ASCII digits only, 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_valid_name(std::string_view text, bool refuse_dots) {
  const std::string_view name = trim(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto n = static_cast<std::int32_t>(name.size());
  std::size_t count = 0;
  for (std::int32_t at = 0; at < n;) {
    UChar32 c;
    U8_NEXT(bytes, at, n, c);
    if (c < 0) return false;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (refuse_dots && c == '.') return false;
    if (++count > kLongestName) return false;
  }
  return count > 0;
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" in either case becomes its byte; "+" stays "+". A "%" without two
// hexadecimal digits, or bytes that are not UTF-8 once decoded, spoil the
// whole link.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!detail::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ServerAddress> parse_server_address(std::string_view text) {
  std::string_view rest = trim(text);
  constexpr std::string_view kScheme = "https://";
  if (rest.size() >= kScheme.size() && equals_ignoring_ascii_case(rest.substr(0, kScheme.size()), kScheme)) {
    rest.remove_prefix(kScheme.size());
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  std::string_view host;
  std::uint16_t port = kDefaultServerPort;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (!is_ipv6(host)) return std::nullopt;
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      auto given = parse_port(after.substr(1));
      if (!given) return std::nullopt;
      port = *given;
    }
  } else if (is_ipv6(rest)) {
    host = rest;  // a bare IPv6 address carries no port
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    auto given = parse_port(rest.substr(colon + 1));
    if (!given) return std::nullopt;
    port = *given;
  } else {
    host = rest;
  }
  // Checked before lower-casing, so upper-case letters pass.
  if (!is_server_host(host)) return std::nullopt;
  return ServerAddress{lower_ascii(host), port};
}

std::string format_server_address(const ServerAddress& address) {
  const std::string port = std::to_string(address.port);
  if (address.host.find(':') != std::string::npos) return "[" + address.host + "]:" + port;
  return address.host + ":" + port;
}

std::optional<ServerAddress> server_address_from_host_port(std::string_view host, std::uint16_t port) {
  std::string text = is_ipv6(host) ? "[" + std::string(host) + "]" : std::string(host);
  text += ':';
  text += std::to_string(port);
  return parse_server_address(text);
}

std::string server_name_of_address(const ServerAddress& address) { return address.host; }

bool is_valid_device_name(std::string_view text) { return is_valid_name(text, false); }

bool is_valid_server_name(std::string_view text) { return is_valid_name(text, true); }

std::optional<JoinLink> parse_join_link(std::string_view text) {
  const std::string_view link = trim(text);
  if (link.size() > kLongestJoinLink) return std::nullopt;
  const std::size_t scheme_end = link.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  if (!equals_ignoring_ascii_case(link.substr(0, scheme_end), kJoinLinkScheme)) return std::nullopt;
  const std::string_view after = link.substr(scheme_end + 3);
  const std::size_t mark = after.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view host = after.substr(0, mark);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (!equals_ignoring_ascii_case(host, kJoinLinkHost)) return std::nullopt;

  // "#" is ordinary text here: it stays part of the last value.
  std::string_view query = after.substr(mark + 1);
  std::optional<ServerAddress> address;
  std::optional<InvitationCode> code;
  bool code_seen = false;
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      const std::string_view key = piece.substr(0, eq);
      auto value = percent_decode(piece.substr(eq + 1));
      if (!value) return std::nullopt;
      if (key == "address") {
        if (address) return std::nullopt;
        address = parse_server_address(*value);
        if (!address) return std::nullopt;
      } else if (key == "code") {
        if (code_seen) return std::nullopt;
        code_seen = true;
        code = parse_invitation_code(*value);
        if (!code) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!address) return std::nullopt;
  return JoinLink{std::move(*address), std::move(code)};
}

std::string build_join_link(const ServerAddress& address, const std::optional<InvitationCode>& code) {
  std::string link(kJoinLinkScheme);
  link += "://";
  link += kJoinLinkHost;
  link += "?address=";
  link += percent_encode_component(format_server_address(address));
  if (code) {
    link += "&code=";
    link += percent_encode_component(format_invitation_code(*code));
  }
  return link;
}

std::string percent_encode_component(std::string_view text) {
  constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += c;
    } else {
      out += '%';
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace libclient
