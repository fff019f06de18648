#pragma once

// Library server addresses as users type them, policies name them and
// discovery finds them; the names that travel with a pairing; and join
// links, which carry an address and usually an invitation code. Pure text
// processing: no network, no state, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libclient/codes.hpp"

namespace libclient {

inline constexpr std::uint16_t kDefaultServerPort = 7443;

// A canonical server address. The host is a DNS host name, a dotted-quad
// IPv4 address or an IPv6 address without brackets, in lower-case ASCII,
// and is accepted as a TLS server name; the port is 1 to 65535.
struct ServerAddress {
  std::string host;
  std::uint16_t port = kDefaultServerPort;

  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// Trims white space, drops a leading "https://" (in any case; no other
// scheme) and one trailing "/". A bracketed host must be IPv6; a bare text
// that is IPv6 as a whole is the host; otherwise the host ends at the first
// ":". None when the text is no address.
std::optional<ServerAddress> parse_server_address(std::string_view text);
// "host:port", the host in brackets when it holds a colon: what views show,
// links carry and the Host header holds.
std::string format_server_address(const ServerAddress& address);
// For discovery: brackets the host only when it is an IPv6 address, then
// parses the result, so the same checks and lower-casing apply.
std::optional<ServerAddress> server_address_from_host_port(std::string_view host, std::uint16_t port);
// The host, for the TLS handshake and the certificate checks. Every address
// the parsers make holds a valid server name.
std::string server_name_of_address(const ServerAddress& address);

// After trimming white space: 1 to 64 Unicode scalar values and no control
// character (U+0000-U+001F, U+007F-U+009F). The text itself is not changed;
// the caller decides what it stores.
bool is_valid_device_name(std::string_view text);
// The device-name rule, and no ".".
bool is_valid_server_name(std::string_view text);

inline constexpr std::string_view kJoinLinkScheme = "quellmark-vorsel";
inline constexpr std::string_view kJoinLinkHost = "join";
// Longer links (after trimming) are not read at all.
inline constexpr std::size_t kLongestJoinLink = 512;

struct JoinLink {
  ServerAddress address;
  std::optional<InvitationCode> code;  // absent for a link that only names the server

  friend bool operator==(const JoinLink&, const JoinLink&) = default;
};

// "quellmark-vorsel://join?address=…&code=…": scheme and host in any case,
// only the keys `address` (required) and `code`, each at most once.
std::optional<JoinLink> parse_join_link(std::string_view text);
// The link with the address and the code in its display form.
std::string build_join_link(const ServerAddress& address, const std::optional<InvitationCode>& code);
// Keeps the unreserved bytes A-Z a-z 0-9 - . _ ~ and writes every other
// byte as "%" and two upper-case hexadecimal digits.
std::string percent_encode_component(std::string_view text);

}  // namespace libclient
