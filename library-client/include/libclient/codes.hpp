#pragma once

// Invitation codes, the derivations of the two ways of joining a library
// server, and the hexadecimal forms they travel in. Pure functions; any
// thread.
//
// By invitation the device never sends the code: it sends a lookup value and
// a fresh nonce, and the server answers with a proof that only a holder of
// the code can make, bound to the certificate the device saw. By asking, the
// device commits to a fresh secret and both sides show six digits derived
// from the certificate, the secret and the server's nonce.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace libclient {

// A SHA-256 digest, a certificate fingerprint, a nonce, a join secret, a key.
using Bytes32 = std::array<std::uint8_t, 32>;

// The 30 characters of an invitation code: no I, L, O, U, 0 or 1, which
// people misread.
inline constexpr std::string_view kInvitationAlphabet = "ABCDEFGHJKMNPQRSTVWXYZ23456789";

// A normalised invitation code: 12 or 16 characters of the alphabet, no
// separators. Only the parsers make one, so every code held is valid.
class InvitationCode {
 public:
  const std::string& text() const { return text_; }
  friend bool operator==(const InvitationCode&, const InvitationCode&) = default;

 private:
  explicit InvitationCode(std::string text) : text_(std::move(text)) {}
  friend std::optional<InvitationCode> normalize_invitation_code(std::string_view text);

  std::string text_;
};

// Drops every U+0020 and "-" and upper-cases a-z; anything else stays and
// must then be of the alphabet (a tab inside a code makes it no code).
std::optional<InvitationCode> normalize_invitation_code(std::string_view text);
// The entry for every code from outside (typed, policy, link, server
// answer): trims white space at both ends, then normalises.
std::optional<InvitationCode> parse_invitation_code(std::string_view text);
// Groups of four joined by "-": 14 characters for 12, 19 for 16.
std::string format_invitation_code(const InvitationCode& code);

// SHA-256 over the lookup label, a zero byte and the code.
Bytes32 invitation_lookup_for(const InvitationCode& code);
// SHA-256 over the key label, a zero byte and the code. Stays on the device.
Bytes32 derive_invitation_key(const InvitationCode& code);
// HMAC-SHA-256 keyed with `key` over the proof label, a zero byte, the
// fingerprint and the nonce (91 bytes).
Bytes32 compute_invitation_proof(const Bytes32& key, const Bytes32& fingerprint, const Bytes32& nonce);
// The proof a server that holds `code` answers for this certificate and
// nonce. Compare it with same_32_bytes.
Bytes32 expected_invitation_proof(const InvitationCode& code, const Bytes32& fingerprint, const Bytes32& nonce);

// SHA-256 of the secret alone, as 64 lower-case hexadecimal digits.
std::string compute_join_commitment(const Bytes32& secret);
// The six digits of a join: SHA-256 over the confirmation label, a zero
// byte, the fingerprint, the secret and the server's nonce (121 bytes),
// turned into digits by confirmation_digits.
std::string derive_confirmation_code(const Bytes32& fingerprint, const Bytes32& secret, const Bytes32& server_nonce);
// The first 8 bytes of the digest as a big-endian number, modulo 1,000,000,
// in six digits with leading zeros.
std::string confirmation_digits(const Bytes32& digest);
// "123456" as "123 456": a space after the third character when more
// follow; three characters or fewer stay as they are.
std::string group_confirmation_code(std::string_view text);

// Compares every byte whatever the first difference, so the time taken
// tells nothing about where two secrets part. Proofs, pins and other
// secrets are compared with this, never with ==.
bool same_32_bytes(const Bytes32& a, const Bytes32& b);

// Two lower-case hexadecimal digits per byte, high nibble first; "" for none.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string fingerprint_hex(const Bytes32& bytes);
// Exactly 64 digits 0-9 or a-f; upper-case digits are refused.
std::optional<Bytes32> parse_hex32(std::string_view text);
// A join request's id: exactly 32 digits 0-9 or a-f.
bool is_request_id(std::string_view text);
// "/v1/join/" and the request id.
std::string format_join_path(std::string_view request_id);

}  // namespace libclient
