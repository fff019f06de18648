#include "libclient/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>

#include "x509.hpp"

namespace libclient {

namespace {

std::mutex roots_mutex;
std::optional<std::filesystem::path> test_roots;

bool is_ip_literal(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

struct StoreFree {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};

}  // namespace

void set_system_roots_for_tests(std::optional<std::filesystem::path> pem_file) {
  std::lock_guard lock(roots_mutex);
  test_roots = std::move(pem_file);
}

std::string PinnedVerifier::debug_text() const { return "PinnedVerifier(" + libclient::debug_text(pin_) + ")"; }

bool PinnedVerifier::verify(const PresentedChain& chain, const std::string&) {
  if (!chain.leaf) return false;
  auto presented = detail::fingerprint_of_x509(chain.leaf);
  return presented && same_32_bytes(presented->bytes, pin_.bytes);
}

bool SystemVerifier::verify(const PresentedChain& chain, const std::string& host) {
  if (!chain.leaf) return false;
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store) return false;
  std::optional<std::filesystem::path> roots;
  {
    std::lock_guard lock(roots_mutex);
    roots = test_roots;
  }
  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
  int loaded = roots ? X509_STORE_load_file(store.get(), roots->c_str()) : X509_STORE_set_default_paths(store.get());
  if (loaded != 1) {
    ERR_clear_error();
    return false;
  }
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), chain.leaf, chain.intermediates) != 1) {
    ERR_clear_error();
    return false;
  }
  X509_STORE_CTX_set_default(context.get(), "ssl_server");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  int named = is_ip_literal(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                  : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  bool ok = named == 1 && X509_verify_cert(context.get()) == 1;
  ERR_clear_error();
  return ok;
}

bool CaptureVerifier::verify(const PresentedChain& chain, const std::string& host) {
  if (!chain.leaf) return false;
  auto fingerprint = detail::fingerprint_of_x509(chain.leaf);
  if (!fingerprint) return false;
  bool system_ok = system_.verify(chain, host);
  std::lock_guard lock(mutex_);
  slot_ = CapturedCertificate{system_ok, *fingerprint};
  return true;
}

std::optional<CapturedCertificate> CaptureVerifier::captured() const {
  std::lock_guard lock(mutex_);
  return slot_;
}

TlsSettings build_tls_config(std::shared_ptr<CertificateVerifier> verifier) {
  return std::make_shared<const TlsConfig>(TlsConfig{std::move(verifier)});
}

TlsSettings pinned_tls_config(const Fingerprint& fingerprint) {
  return build_tls_config(std::make_shared<PinnedVerifier>(fingerprint));
}

TlsSettings tls_config_for_trust(const Trust& trust) {
  if (const auto* pinned = std::get_if<PinnedTrust>(&trust)) return pinned_tls_config(pinned->fingerprint);
  return build_tls_config(std::make_shared<SystemVerifier>());
}

bool is_certificate_rejection(const HandshakeRecord& record) { return record.refused; }

std::shared_ptr<CaptureVerifier> new_capture_verifier() { return std::make_shared<CaptureVerifier>(); }

std::optional<CapturedCertificate> take_captured_certificate(const CaptureVerifier& verifier) {
  return verifier.captured();
}

namespace detail {

namespace {

// Runs in place of OpenSSL's chain building: the verifier alone decides.
// A refusal fails the handshake, and the record tells it apart from every
// other handshake failure, which curl's error codes do not.
int verify_in_handshake(X509_STORE_CTX* context, void* arg) {
  auto* record = static_cast<HandshakeRecord*>(arg);
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const unsigned char* alpn = nullptr;
  unsigned int alpn_size = 0;
  if (ssl) SSL_get0_alpn_selected(ssl, &alpn, &alpn_size);
  // In TLS 1.3 the agreed protocol arrives before the certificate.
  if (std::string_view(reinterpret_cast<const char*>(alpn), alpn ? alpn_size : 0) != "http/1.1") {
    record->wrong_protocol = true;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  PresentedChain chain{X509_STORE_CTX_get0_cert(context), X509_STORE_CTX_get0_untrusted(context)};
  if (!record->verifier || !record->verifier->verify(chain, record->host)) {
    record->refused = true;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  record->verified = true;
  X509_STORE_CTX_set_error(context, X509_V_OK);
  return 1;
}

}  // namespace

bool apply_tls_settings(SSL_CTX* context, HandshakeRecord* record) {
  bool ok = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1 &&
            SSL_CTX_set_ciphersuites(context, kTls13Suites) == 1 &&
            SSL_CTX_set1_groups_list(context, kGroups) == 1 &&
            SSL_CTX_set1_sigalgs_list(context, kSignatureSchemes) == 1;
  // No session is ever kept or resumed: a resumed session would skip the
  // certificate, and with it the pin.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, verify_in_handshake, record);
  ERR_clear_error();
  return ok;
}

}  // namespace detail

}  // namespace libclient
