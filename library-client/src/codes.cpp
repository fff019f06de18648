#include "libclient/codes.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <initializer_list>

#include "libclient/labels.hpp"
#include "text.hpp"

namespace libclient {
namespace {

constexpr std::size_t kShortCode = 12;
constexpr std::size_t kLongCode = 16;
constexpr std::size_t kCodeGroup = 4;

// A label, its zero byte, then the parts, as one message.
std::string labelled_message(std::string_view label, std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::string message(label);
  message += '\0';
  for (auto part : parts) message.append(reinterpret_cast<const char*>(part.data()), part.size());
  return message;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes32 sha256_of(std::string_view message) {
  Bytes32 digest{};
  unsigned int length = 0;
  // Only an allocation failure inside OpenSSL could make this fail, and the
  // program cannot go on without its digests.
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

Bytes32 code_digest(std::string_view label, const InvitationCode& code) {
  return sha256_of(labelled_message(label, {bytes_of(code.text())}));
}

}  // namespace

std::optional<InvitationCode> normalize_invitation_code(std::string_view text) {
  std::string code;
  code.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-') continue;
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (code.size() != kShortCode && code.size() != kLongCode) return std::nullopt;
  for (char c : code) {
    if (kInvitationAlphabet.find(c) == std::string_view::npos) return std::nullopt;
  }
  return InvitationCode(std::move(code));
}

std::optional<InvitationCode> parse_invitation_code(std::string_view text) {
  return normalize_invitation_code(detail::trim(text));
}

std::string format_invitation_code(const InvitationCode& code) {
  const std::string& text = code.text();
  std::string shown;
  for (std::size_t i = 0; i < text.size(); i += kCodeGroup) {
    if (i > 0) shown += '-';
    shown += text.substr(i, kCodeGroup);
  }
  return shown;
}

Bytes32 invitation_lookup_for(const InvitationCode& code) { return code_digest(labels::kLookup, code); }

Bytes32 derive_invitation_key(const InvitationCode& code) { return code_digest(labels::kKey, code); }

Bytes32 compute_invitation_proof(const Bytes32& key, const Bytes32& fingerprint, const Bytes32& nonce) {
  const std::string message = labelled_message(labels::kProof, {fingerprint, nonce});
  Bytes32 proof{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), proof.data(), &length) == nullptr ||
      length != proof.size()) {
    std::abort();
  }
  return proof;
}

Bytes32 expected_invitation_proof(const InvitationCode& code, const Bytes32& fingerprint, const Bytes32& nonce) {
  return compute_invitation_proof(derive_invitation_key(code), fingerprint, nonce);
}

std::string compute_join_commitment(const Bytes32& secret) {
  return to_hex(sha256_of({reinterpret_cast<const char*>(secret.data()), secret.size()}));
}

std::string derive_confirmation_code(const Bytes32& fingerprint, const Bytes32& secret, const Bytes32& server_nonce) {
  return confirmation_digits(sha256_of(labelled_message(labels::kConfirmation, {fingerprint, secret, server_nonce})));
}

std::string confirmation_digits(const Bytes32& digest) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) number = (number << 8) | digest[i];
  std::string digits = std::to_string(number % 1'000'000);
  return std::string(6 - digits.size(), '0') + digits;
}

std::string group_confirmation_code(std::string_view text) {
  // Three characters, not three bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  U8_FWD_N(bytes, at, n, 3);
  if (at >= n) return std::string(text);
  std::string grouped(text.substr(0, static_cast<std::size_t>(at)));
  grouped += ' ';
  grouped += text.substr(static_cast<std::size_t>(at));
  return grouped;
}

bool same_32_bytes(const Bytes32& a, const Bytes32& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

std::string to_hex(std::span<const std::uint8_t> bytes) {
  constexpr char kLowerHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (std::uint8_t byte : bytes) {
    text += kLowerHex[byte >> 4];
    text += kLowerHex[byte & 0xF];
  }
  return text;
}

std::string fingerprint_hex(const Bytes32& bytes) { return to_hex(bytes); }

std::optional<Bytes32> parse_hex32(std::string_view text) {
  if (!detail::is_lower_hex_of_length(text, 64)) return std::nullopt;
  auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  Bytes32 bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  }
  return bytes;
}

bool is_request_id(std::string_view text) { return detail::is_lower_hex_of_length(text, 32); }

std::string format_join_path(std::string_view request_id) { return "/v1/join/" + std::string(request_id); }

}  // namespace libclient
