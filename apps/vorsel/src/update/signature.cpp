#include <openssl/evp.h>

#include <memory>

#include "contracts/app_icon.hpp"
#include "vorsel/update/http_updater.hpp"

namespace vorsel::update {

namespace signature_parts {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The lines of a decoded file: "\n"-separated, one final newline allowed.
std::vector<std::string_view> file_lines(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find('\n', start);
    lines.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return lines;
}

bool ed25519_verifies(std::string_view key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace signature_parts

SignatureCheck check_signature(std::string_view public_key, std::string_view signature,
                               const std::vector<std::uint8_t>& hash) {
  using namespace signature_parts;
  SignatureCheck result;
  const auto key_file = contracts::base64_decode(public_key);
  const auto signature_file = contracts::base64_decode(signature);
  if (!key_file || !signature_file) return result;
  const auto key_lines = file_lines(*key_file);
  const auto signature_lines = file_lines(*signature_file);
  if (key_lines.size() != 2 || signature_lines.size() != 4) return result;
  const auto key = contracts::base64_decode(key_lines[1]);
  if (!key || key->size() != 2 + kKeyIdSize + kKeySize || !key->starts_with("Ed")) return result;
  // Only the prehashed form: the package is checked from its file.
  const auto package_signature = contracts::base64_decode(signature_lines[1]);
  if (!package_signature || package_signature->size() != 2 + kKeyIdSize + kSignatureSize ||
      !package_signature->starts_with("ED")) {
    return result;
  }
  if (key->substr(2, kKeyIdSize) != package_signature->substr(2, kKeyIdSize)) return result;
  if (!signature_lines[2].starts_with(kTrustedPrefix)) return result;
  const std::string_view trusted = signature_lines[2].substr(kTrustedPrefix.size());
  const auto global = contracts::base64_decode(signature_lines[3]);
  if (!global || global->size() != kSignatureSize) return result;

  const std::string_view raw_key = std::string_view(*key).substr(2 + kKeyIdSize);
  const std::string_view raw_signature = std::string_view(*package_signature).substr(2 + kKeyIdSize);
  const std::string_view hashed(reinterpret_cast<const char*>(hash.data()), hash.size());
  if (!ed25519_verifies(raw_key, raw_signature, hashed)) return result;
  std::string signed_text(raw_signature);
  signed_text += trusted;
  if (!ed25519_verifies(raw_key, *global, signed_text)) return result;
  result.valid = true;
  for (std::size_t start = 0; start <= trusted.size();) {
    const auto at = trusted.find('\t', start);
    const auto field = trusted.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (field.starts_with("version:")) {
      result.signed_version = std::string(field.substr(8));
      break;
    }
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return result;
}

bool signature_accepts(std::string_view public_key, std::string_view signature,
                       const std::vector<std::uint8_t>& hash, const SemVer& version) {
  const auto found = check_signature(public_key, signature, hash);
  if (!found.valid || !found.signed_version) return false;
  // Signed for exactly the version the manifest announced, which the
  // version rule found newer: an older signed package cannot pose as it.
  const auto signed_version = SemVer::parse(*found.signed_version);
  return signed_version && signed_version->text() == version.text();
}

}  // namespace vorsel::update
