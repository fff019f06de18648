#pragma once

// Certificate fingerprints: the SHA-256 of the server key's
// SubjectPublicKeyInfo, so a certificate renewed with the same key keeps
// its pin and a new key gives a new one. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libclient/codes.hpp"

namespace libclient {

struct Fingerprint {
  Bytes32 bytes{};

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// None when the bytes are not one DER X.509 certificate.
std::optional<Fingerprint> fingerprint_of_certificate(std::span<const std::uint8_t> der);
// 64 hexadecimal digits of either case; every ":" and " " is dropped first,
// nothing else (a tab or a line break makes the text no fingerprint).
std::optional<Fingerprint> parse_fingerprint(std::string_view text);
// 16 groups of 4 upper-case digits joined by single spaces: 79 characters.
std::string format_fingerprint_groups(const Fingerprint& fingerprint);
// "Fingerprint(" the groups ")".
std::string debug_text(const Fingerprint& fingerprint);
// The certificate's key has the pinned fingerprint (compared in constant time).
bool verify_pinned_fingerprint(const Fingerprint& pin, std::span<const std::uint8_t> der);

}  // namespace libclient
