#pragma once

// Test-time TLS: keys and certificates made while the test runs (never
// checked in), and a loopback TLS 1.3 listener that a test scripts one
// connection at a time: accept, read a request, answer. Stand-ins of the
// library server, the AI providers and the update hosts are built on it.
//
// Everything listens on 127.0.0.1 only. OpenSSL types stay out of this
// header, so any test program can include it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit::tls {

// A P-256 private key in PEM.
struct Key {
  std::string pem;
};
Key make_key();

struct CertificateOptions {
  // Subject alternative names: an IPv4 or IPv6 literal becomes an IP entry,
  // anything else a DNS entry.
  std::vector<std::string> names = {"127.0.0.1", "localhost"};
  std::string common_name = "vorsel test server";
  std::uint64_t serial = 1;
  // Validity, relative to now; an expired certificate ends in the past.
  std::chrono::seconds not_before = -std::chrono::hours(1);
  std::chrono::seconds not_after = std::chrono::hours(24 * 30);
};

struct Certificate {
  std::string pem;
  std::vector<std::uint8_t> der;
  Key key;
  // SHA-256 of the certificate's SubjectPublicKeyInfo: the key's pin.
  std::array<std::uint8_t, 32> key_digest() const;
  // SHA-256 of the whole certificate.
  std::array<std::uint8_t, 32> certificate_digest() const;
};

Certificate self_signed(const Key& key, const CertificateOptions& options = {});

// A certificate authority of its own, for checks of system trust: point
// SSL_CERT_FILE (or a verifier's roots) at write_pem's file.
class TestCa {
 public:
  TestCa();
  const Certificate& certificate() const { return root_; }
  Certificate issue(const Key& key, const CertificateOptions& options = {}) const;
  void write_pem(const std::filesystem::path& file) const;

 private:
  Certificate root_;
};

// One HTTP/1.1 request as it arrived.
struct Request {
  std::string raw_head;  // every byte up to and including the blank line
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  std::string body;
  bool chunked = false;  // the body came with chunked transfer coding

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// The server side of one accepted connection, after its handshake.
class Connection {
 public:
  virtual ~Connection() = default;
  // One request head; none when the peer closed or sent no HTTP head
  // within 64 KiB.
  virtual std::optional<Request> read_head() = 0;
  // The body the head announces (Content-Length, or chunked) into
  // request.body; false when it breaks off or is malformed.
  virtual bool read_body(Request& request) = 0;
  // Head and body.
  std::optional<Request> read_request();
  // Waits until the peer sends or closes, at most `timeout`; true when it
  // closed (the client dropped the exchange).
  virtual bool wait_closed(std::chrono::milliseconds timeout) = 0;
  virtual bool write(std::string_view bytes) = 0;
  // close_notify, then the TCP connection is shut.
  virtual void close() = 0;
  virtual bool resumed() const = 0;
  virtual std::string alpn() const = 0;
};

// A whole answer: status line, the headers as given, Content-Length for
// the body unless a header of that name is given, the body.
std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                          std::string_view body = {});

struct ListenerOptions {
  // The protocol the server selects; empty selects none.
  std::string alpn = "http/1.1";
  bool session_tickets = true;
};

// Listens on 127.0.0.1 at a free port. Each connection runs the handler on
// its own thread; the destructor stops accepting, shuts every open
// connection and waits for the handlers.
class Listener {
 public:
  using Handler = std::function<void(Connection&)>;
  // The raw socket, before and instead of any TLS.
  using RawHandler = std::function<void(int fd)>;

  Listener(Certificate certificate, Handler handler, ListenerOptions options = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const;
  // For handshakes that start after the call.
  void set_certificate(Certificate certificate);
  void set_handler(Handler handler);
  // Set: connections skip TLS and go to this handler; nullptr: back to TLS.
  void set_raw_handler(RawHandler handler);

  std::size_t connections() const;         // accepted TCP connections
  std::size_t handshakes() const;          // completed TLS handshakes
  std::size_t resumed_handshakes() const;  // of those, resumed sessions

  // Stops accepting and waits for every handler to return.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
std::uint16_t closed_port();

}  // namespace testkit::tls
