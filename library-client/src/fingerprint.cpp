#include "libclient/fingerprint.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "x509.hpp"

namespace libclient {

std::optional<Fingerprint> detail::fingerprint_of_x509(x509_st* certificate) {
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (!key) return std::nullopt;
  unsigned char* der = nullptr;
  int size = i2d_X509_PUBKEY(key, &der);
  if (size <= 0) return std::nullopt;
  Fingerprint out;
  SHA256(der, static_cast<std::size_t>(size), out.bytes.data());
  OPENSSL_free(der);
  return out;
}

std::optional<Fingerprint> fingerprint_of_certificate(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!certificate) return std::nullopt;
  // Trailing bytes after the certificate make it no certificate.
  bool whole = p == der.data() + der.size();
  auto out = whole ? detail::fingerprint_of_x509(certificate) : std::nullopt;
  X509_free(certificate);
  return out;
}

namespace {
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Fingerprint> parse_fingerprint(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ':' || c == ' ') continue;
    if (hex_digit_value(c) < 0 || digits.size() == 64) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 64) return std::nullopt;
  Fingerprint out;
  for (std::size_t i = 0; i < 32; ++i) {
    out.bytes[i] = static_cast<std::uint8_t>(hex_digit_value(digits[2 * i]) * 16 + hex_digit_value(digits[2 * i + 1]));
  }
  return out;
}

std::string format_fingerprint_groups(const Fingerprint& fingerprint) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(79);
  for (std::size_t i = 0; i < 32; ++i) {
    if (i > 0 && i % 2 == 0) out += ' ';
    out += kDigits[fingerprint.bytes[i] >> 4];
    out += kDigits[fingerprint.bytes[i] & 15];
  }
  return out;
}

std::string debug_text(const Fingerprint& fingerprint) {
  return "Fingerprint(" + format_fingerprint_groups(fingerprint) + ")";
}

bool verify_pinned_fingerprint(const Fingerprint& pin, std::span<const std::uint8_t> der) {
  auto presented = fingerprint_of_certificate(der);
  return presented && CRYPTO_memcmp(presented->bytes.data(), pin.bytes.data(), pin.bytes.size()) == 0;
}

}  // namespace libclient
