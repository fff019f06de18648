#include "testkit/tls.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace tls_test {

using namespace testkit::tls;

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A plain OpenSSL client: trusts `root` when given, else accepts anything.
struct Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;

  explicit Client(const Certificate* root = nullptr) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    if (root) {
      BIO* bio = BIO_new_mem_buf(root->pem.data(), static_cast<int>(root->pem.size()));
      X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert);
      X509_free(cert);
      BIO_free(bio);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }
    static const unsigned char alpn[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn - 1);
  }
  ~Client() {
    if (ssl) SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }
  bool connect(std::uint16_t port, const char* host = "127.0.0.1") {
    fd = connect_loopback(port);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    bool ok = SSL_connect(ssl) == 1;
    ERR_clear_error();
    return ok;
  }
  std::string exchange(std::string_view request) {
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    ERR_clear_error();
    return answer;
  }
};

TEST(TestTls, ScriptedListenerReadsTheRequestAndAnswersOverTls13) {
  Request seen;
  std::string alpn;
  Listener listener(self_signed(make_key()), [&](Connection& c) {
    alpn = c.alpn();
    auto request = c.read_request();
    ASSERT_TRUE(request);
    seen = *request;
    c.write(http_response(200, "OK", {{"X-Test", "1"}}, "hello"));
  });
  Client client;
  ASSERT_TRUE(client.connect(listener.port()));
  EXPECT_EQ(SSL_version(client.ssl), TLS1_3_VERSION);
  std::string answer = client.exchange("POST /v1/x HTTP/1.1\r\nHost: a:1\r\nContent-Length: 3\r\n\r\nabc");
  listener.stop();
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(alpn, "http/1.1");
  EXPECT_EQ(seen.raw_head, "POST /v1/x HTTP/1.1\r\nHost: a:1\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/x");
  EXPECT_EQ(seen.header("host"), "a:1");
  EXPECT_EQ(seen.body, "abc");
  EXPECT_EQ(listener.connections(), 1u);
  EXPECT_EQ(listener.handshakes(), 1u);
  EXPECT_EQ(listener.resumed_handshakes(), 0u);
}

TEST(TestTls, ReadsChunkedBodies) {
  Request seen;
  Listener listener(self_signed(make_key()), [&](Connection& c) {
    auto request = c.read_request();
    if (request) seen = *request;
    c.write(http_response(204, "No Content"));
  });
  Client client;
  ASSERT_TRUE(client.connect(listener.port()));
  client.exchange("PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  listener.stop();
  EXPECT_TRUE(seen.chunked);
  EXPECT_EQ(seen.body, "abcde");
}

TEST(TestTls, KeysPinTheirCertificatesAcrossRenewalAndTheAuthorityIsTrusted) {
  Key a = make_key();
  Certificate first = self_signed(a);
  CertificateOptions renewal;
  renewal.serial = 2;
  renewal.not_before = -std::chrono::hours(48);
  renewal.not_after = -std::chrono::hours(24);
  Certificate renewed = self_signed(a, renewal);
  EXPECT_EQ(first.key_digest(), renewed.key_digest());
  EXPECT_NE(first.certificate_digest(), renewed.certificate_digest());
  EXPECT_NE(first.key_digest(), self_signed(make_key()).key_digest());

  TestCa ca;
  Listener listener(ca.issue(make_key()), [](Connection& c) { c.close(); });
  Client trusting(&ca.certificate());
  EXPECT_TRUE(trusting.connect(listener.port()));
  Client other(&TestCa().certificate());
  EXPECT_FALSE(other.connect(listener.port()));
  listener.set_certificate(first);
  Client self(&ca.certificate());
  EXPECT_FALSE(self.connect(listener.port()));
}

TEST(TestTls, RawHandlersGetTheSocketAndClosedPortsRefuse) {
  Listener listener(self_signed(make_key()), nullptr);
  listener.set_raw_handler([](int fd) {
    static const char junk[] = "SSH-2.0-not-tls\r\n";
    [[maybe_unused]] auto n = ::write(fd, junk, sizeof junk - 1);
  });
  Client client;
  EXPECT_FALSE(client.connect(listener.port()));
  EXPECT_EQ(listener.handshakes(), 0u);
  EXPECT_LT(connect_loopback(closed_port()), 0);
}

}  // namespace tls_test
