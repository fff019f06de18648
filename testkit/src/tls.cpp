#include "testkit/tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace testkit::tls {

namespace {

[[noreturn]] void fail(const char* what) {
  ERR_clear_error();
  throw std::runtime_error(std::string("test TLS: ") + what);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Pkey read_key(const Key& key) {
  Bio bio(BIO_new_mem_buf(key.pem.data(), static_cast<int>(key.pem.size())));
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) fail("the key does not read");
  return pkey;
}

Cert read_certificate(const Certificate& certificate) {
  const unsigned char* p = certificate.der.data();
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(certificate.der.size())));
  if (!cert) fail("the certificate does not read");
  return cert;
}

bool is_ip_literal(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("an extension could not be made");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Certificate finish(X509* cert, const Key& key) {
  Certificate out;
  out.key = key;
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  out.pem = bio_text(bio.get());
  int size = i2d_X509(cert, nullptr);
  out.der.resize(static_cast<std::size_t>(size));
  unsigned char* p = out.der.data();
  i2d_X509(cert, &p);
  return out;
}

// Signs `subject_key`'s certificate with `issuer_key`; `issuer` null makes it self-signed.
Certificate make_certificate(const Key& subject_key, const CertificateOptions& options, X509* issuer,
                             EVP_PKEY* issuer_key, bool authority) {
  Pkey key = read_key(subject_key);
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), options.serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(options.not_before.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(options.not_after.count()));
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    std::string names;
    for (const auto& n : options.names) {
      if (!names.empty()) names += ",";
      names += (is_ip_literal(n) ? "IP:" : "DNS:") + n;
    }
    if (!names.empty()) add_extension(cert.get(), signer, NID_subject_alt_name, names);
  }
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key.get(), EVP_sha256())) fail("signing failed");
  return finish(cert.get(), subject_key);
}

}  // namespace

Key make_key() {
  Pkey key(EVP_EC_gen("P-256"));
  if (!key) fail("no key");
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return Key{bio_text(bio.get())};
}

std::array<std::uint8_t, 32> Certificate::key_digest() const {
  Cert cert = read_certificate(*this);
  unsigned char* spki = nullptr;
  int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
  std::array<std::uint8_t, 32> out{};
  SHA256(spki, static_cast<std::size_t>(size), out.data());
  OPENSSL_free(spki);
  return out;
}

std::array<std::uint8_t, 32> Certificate::certificate_digest() const {
  std::array<std::uint8_t, 32> out{};
  SHA256(der.data(), der.size(), out.data());
  return out;
}

Certificate self_signed(const Key& key, const CertificateOptions& options) {
  return make_certificate(key, options, nullptr, nullptr, false);
}

TestCa::TestCa() {
  CertificateOptions options;
  options.common_name = "vorsel test authority";
  options.names.clear();
  root_ = make_certificate(make_key(), options, nullptr, nullptr, true);
}

Certificate TestCa::issue(const Key& key, const CertificateOptions& options) const {
  Cert root = read_certificate(root_);
  Pkey root_key = read_key(root_.key);
  return make_certificate(key, options, root.get(), root_key.get(), false);
}

void TestCa::write_pem(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << root_.pem;
  if (!out) fail("the authority's file could not be written");
}

// ------------------------------------------------------------ requests

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t Request::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

std::optional<Request> Connection::read_request() {
  auto request = read_head();
  if (!request || !read_body(*request)) return std::nullopt;
  return request;
}

std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bool has_length = false;
  for (const auto& [n, v] : headers) {
    if (iequals(n, "Content-Length") || iequals(n, "Transfer-Encoding")) has_length = true;
    out += n + ": " + v + "\r\n";
  }
  if (!has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// ------------------------------------------------------------ listener

namespace {

constexpr std::size_t kLongestHead = 64 * 1024;

class TlsConnection final : public Connection {
 public:
  TlsConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  ~TlsConnection() override { SSL_free(ssl_); }

  std::optional<Request> read_head() override {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kLongestHead || !fill()) return std::nullopt;
    }
    Request request;
    request.raw_head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    std::string_view head(request.raw_head);
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t a = line.find(' ');
    std::size_t b = line.rfind(' ');
    if (a == std::string_view::npos || b == a) return std::nullopt;
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.version = line.substr(b + 1);
    head.remove_prefix(line_end + 2);
    while (head.size() > 2) {
      std::size_t e = head.find("\r\n");
      std::string_view h = head.substr(0, e);
      head.remove_prefix(e + 2);
      std::size_t colon = h.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
    }
    return request;
  }

  bool read_body(Request& request) override {
    auto coding = request.header("Transfer-Encoding");
    if (coding && iequals(*coding, "chunked")) {
      request.chunked = true;
      for (;;) {
        std::string line;
        if (!read_line(line)) return false;
        std::size_t size = std::stoul(line, nullptr, 16);
        if (size == 0) {
          std::string trailer;
          do {
            if (!read_line(trailer)) return false;
          } while (!trailer.empty());
          return true;
        }
        std::string chunk;
        if (!read_exactly(size + 2, chunk)) return false;
        request.body += chunk.substr(0, size);
      }
    }
    auto length = request.header("Content-Length");
    if (!length) return true;
    std::string body;
    if (!read_exactly(std::stoull(*length), body)) return false;
    request.body = std::move(body);
    return true;
  }

  bool wait_closed(std::chrono::milliseconds timeout) override {
    if (!buffer_.empty() || SSL_pending(ssl_) > 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    int n = SSL_peek(ssl_, &byte, 1);
    return n <= 0;
  }

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    SSL_shutdown(ssl_);
    ERR_clear_error();
    ::shutdown(fd_, SHUT_WR);
  }

  bool resumed() const override { return SSL_session_reused(ssl_) == 1; }

  std::string alpn() const override {
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    SSL_get0_alpn_selected(ssl_, &data, &size);
    return std::string(reinterpret_cast<const char*>(data), size);
  }

 private:
  bool fill() {
    char chunk[16384];
    int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) {
      ERR_clear_error();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool read_line(std::string& line) {
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kLongestHead || !fill()) return false;
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }

  bool read_exactly(std::size_t size, std::string& out) {
    while (buffer_.size() < size) {
      if (!fill()) return false;
    }
    out = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return true;
  }

  SSL* ssl_;
  int fd_;
  std::string buffer_;
  bool closed_ = false;
};

struct CtxFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
using Ctx = std::shared_ptr<SSL_CTX>;

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                void* arg) {
  const std::string& wanted = *static_cast<const std::string*>(arg);
  for (unsigned int i = 0; i < inlen;) {
    unsigned int size = in[i];
    if (i + 1 + size > inlen) break;
    if (std::string_view(reinterpret_cast<const char*>(in + i + 1), size) == wanted) {
      *out = in + i + 1;
      *outlen = static_cast<unsigned char>(size);
      return SSL_TLSEXT_ERR_OK;
    }
    i += 1 + size;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

struct Listener::State {
  ListenerOptions options;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  Ctx ctx;
  Handler handler;
  RawHandler raw_handler;
  std::set<int> open_fds;
  std::vector<std::thread> workers;
  bool stopping = false;

  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> handshakes{0};
  std::atomic<std::size_t> resumed{0};

  std::thread acceptor;

  Ctx make_ctx(const Certificate& certificate) {
    SSL_CTX* raw = SSL_CTX_new(TLS_server_method());
    if (!raw) fail("no server context");
    Ctx ctx(raw, CtxFree{});
    SSL_CTX_set_min_proto_version(raw, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(raw, TLS1_3_VERSION);
    Cert cert = read_certificate(certificate);
    Pkey key = read_key(certificate.key);
    if (SSL_CTX_use_certificate(raw, cert.get()) != 1 || SSL_CTX_use_PrivateKey(raw, key.get()) != 1) {
      fail("the server's certificate or key was refused");
    }
    if (!options.alpn.empty()) SSL_CTX_set_alpn_select_cb(raw, select_alpn, &options.alpn);
    if (options.session_tickets) {
      SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_SERVER);
      SSL_CTX_set_num_tickets(raw, 2);
      static const unsigned char context[] = "vorsel test";
      SSL_CTX_set_session_id_context(raw, context, sizeof context - 1);
    } else {
      SSL_CTX_set_options(raw, SSL_OP_NO_TICKET);
      SSL_CTX_set_num_tickets(raw, 0);
      SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
    }
    return ctx;
  }

  void serve(int fd) {
    RawHandler raw;
    Handler handler;
    Ctx ctx;
    {
      std::lock_guard lock(mutex);
      raw = raw_handler;
      handler = this->handler;
      ctx = this->ctx;
    }
    if (raw) {
      raw(fd);
    } else {
      SSL* ssl = SSL_new(ctx.get());
      SSL_set_fd(ssl, fd);
      TlsConnection connection(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        ++handshakes;
        if (SSL_session_reused(ssl)) ++resumed;
        if (handler) handler(connection);
        connection.close();
      }
      ERR_clear_error();
    }
    {
      std::lock_guard lock(mutex);
      open_fds.erase(fd);
    }
    ::close(fd);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++connections;
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

Listener::Listener(Certificate certificate, Handler handler, ListenerOptions options)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->ctx = state_->make_ctx(certificate);
  state_->handler = std::move(handler);
  if (::pipe(state_->wake) != 0) fail("no pipe");
  state_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listen_fd, 64) != 0) {
    fail("the listener could not bind");
  }
  socklen_t size = sizeof address;
  ::getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

Listener::~Listener() { stop(); }

void Listener::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->stopping = true;
  }
  char byte = 1;
  [[maybe_unused]] auto written = ::write(state_->wake[1], &byte, 1);
  state_->acceptor.join();
  {
    std::lock_guard lock(state_->mutex);
    for (int fd : state_->open_fds) ::shutdown(fd, SHUT_RDWR);
    workers = std::move(state_->workers);
  }
  for (auto& t : workers) t.join();
  ::close(state_->listen_fd);
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

std::uint16_t Listener::port() const { return state_->port; }

void Listener::set_certificate(Certificate certificate) {
  Ctx ctx = state_->make_ctx(certificate);
  std::lock_guard lock(state_->mutex);
  state_->ctx = std::move(ctx);
}

void Listener::set_handler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void Listener::set_raw_handler(RawHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->raw_handler = std::move(handler);
}

std::size_t Listener::connections() const { return state_->connections; }
std::size_t Listener::handshakes() const { return state_->handshakes; }
std::size_t Listener::resumed_handshakes() const { return state_->resumed; }

std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testkit::tls
