#pragma once

// What the verifiers and the exchange share about OpenSSL's objects.

#include <optional>
#include <string>

#include "libclient/tls.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace libclient::detail {

std::optional<Fingerprint> fingerprint_of_x509(x509_st* certificate);

// Applies the settings to a fresh context of one connection; `record`
// outlives the connection.
bool apply_tls_settings(SSL_CTX* context, HandshakeRecord* record);

inline constexpr char kTls13Suites[] = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
inline constexpr char kGroups[] = "X25519:P-256:P-384";
inline constexpr char kSignatureSchemes[] =
    "ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha512:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha256:rsa_pkcs1_sha512:rsa_pkcs1_sha384:rsa_pkcs1_sha256";

}  // namespace libclient::detail
