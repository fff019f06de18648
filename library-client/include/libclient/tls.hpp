#pragma once

// How a library server is trusted, and the TLS settings every connection to
// it is made with. The certificate decision is always ours: a verifier runs
// in the handshake in place of the TLS library's own checks, so a pin is
// checked on every connection and never skipped by a resumed session.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "libclient/fingerprint.hpp"

// OpenSSL's own types, so that this header needs none of its headers.
struct x509_st;
struct stack_st_X509;

namespace libclient {

// System: the system's trust store accepts the chain for the server's
// name. Pinned: the key has this fingerprint; chain, names and dates are
// not looked at.
struct SystemTrust {
  friend bool operator==(const SystemTrust&, const SystemTrust&) = default;
};
struct PinnedTrust {
  Fingerprint fingerprint;
  friend bool operator==(const PinnedTrust&, const PinnedTrust&) = default;
};
using Trust = std::variant<SystemTrust, PinnedTrust>;

// What a first contact keeps.
struct CapturedCertificate {
  bool system_ok = false;
  Fingerprint fingerprint;

  friend bool operator==(const CapturedCertificate&, const CapturedCertificate&) = default;
};

// The server's end-entity certificate and the intermediates it sent, as the
// handshake gives them.
struct PresentedChain {
  x509_st* leaf = nullptr;
  stack_st_X509* intermediates = nullptr;
};

class CertificateVerifier {
 public:
  virtual ~CertificateVerifier() = default;
  virtual std::string debug_text() const = 0;
  // `host` is the server name of the address: a DNS name or an IP literal.
  // Runs on the exchange's thread, during the handshake.
  virtual bool verify(const PresentedChain& chain, const std::string& host) = 0;
};

// The key only.
class PinnedVerifier final : public CertificateVerifier {
 public:
  explicit PinnedVerifier(const Fingerprint& pin) : pin_(pin) {}
  std::string debug_text() const override;  // "PinnedVerifier(Fingerprint(…))"
  bool verify(const PresentedChain& chain, const std::string& host) override;

 private:
  Fingerprint pin_;
};

// The leaf with the sent intermediates against the system's trust store,
// for the host name or IP address, at the current time.
class SystemVerifier final : public CertificateVerifier {
 public:
  std::string debug_text() const override { return "SystemVerifier"; }
  bool verify(const PresentedChain& chain, const std::string& host) override;
};

// Accepts every readable certificate and keeps its fingerprint and the
// system's verdict on it; a later handshake replaces what an earlier kept.
class CaptureVerifier final : public CertificateVerifier {
 public:
  std::string debug_text() const override { return "CaptureVerifier"; }
  bool verify(const PresentedChain& chain, const std::string& host) override;
  std::optional<CapturedCertificate> captured() const;

 private:
  SystemVerifier system_;
  mutable std::mutex mutex_;
  std::optional<CapturedCertificate> slot_;
};

// The settings of every connection to one server: TLS 1.3 only, the suites
// AES-256-GCM, AES-128-GCM and ChaCha20-Poly1305, the groups X25519, P-256
// and P-384, ALPN "http/1.1" and nothing else, no client certificate, and
// the verifier. Immutable and shared by every exchange of a client.
struct TlsConfig {
  std::shared_ptr<CertificateVerifier> verifier;
};
using TlsSettings = std::shared_ptr<const TlsConfig>;

TlsSettings build_tls_config(std::shared_ptr<CertificateVerifier> verifier);
TlsSettings pinned_tls_config(const Fingerprint& fingerprint);
TlsSettings tls_config_for_trust(const Trust& trust);

std::shared_ptr<CaptureVerifier> new_capture_verifier();
// A copy of the slot; none before a handshake reached the certificate.
std::optional<CapturedCertificate> take_captured_certificate(const CaptureVerifier& verifier);

// What the verifier of one handshake left: the exchange reads it once the
// handshake is over, on the same thread. curl's error codes cannot tell a
// refused certificate from a broken connection; this record can.
struct HandshakeRecord {
  CertificateVerifier* verifier = nullptr;
  std::string host;
  bool verified = false;        // the verifier ran and accepted
  bool refused = false;         // the verifier ran and refused
  bool wrong_protocol = false;  // the server agreed on no "http/1.1"
};

// The handshake failed because the verifier refused the certificate (a
// pin that differs, a chain the system does not trust), not for any other
// reason.
bool is_certificate_rejection(const HandshakeRecord& record);

// Tests only: the system verifier reads its roots from this PEM file
// instead of the system's store; none goes back to the system's.
void set_system_roots_for_tests(std::optional<std::filesystem::path> pem_file);

}  // namespace libclient
