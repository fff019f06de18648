// The HTTP client against loopback stand-ins over real TLS: what reaches
// the wire, what comes back, and how failures are told apart.

#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "testkit/testkit.hpp"
#include "testkit/tls.hpp"

namespace http_test {

using namespace platform::http;
using testkit::tls::Connection;

// A stand-in host with its own authority, trusted by every client the test
// makes; it records the requests it read.
class HttpClient : public ::testing::Test {
 protected:
  testkit::TempFolder folder;
  testkit::tls::TestCa ca;
  std::mutex mutex;
  std::vector<testkit::tls::Request> seen;
  std::unique_ptr<testkit::tls::Listener> host;

  void SetUp() override {
    ca.write_pem(folder.path() / "ca.pem");
    use_trust_file_for_tests((folder.path() / "ca.pem").string());
  }
  void TearDown() override {
    host.reset();
    use_trust_file_for_tests("");
  }

  void serve(std::function<void(Connection&)> answer) {
    host = std::make_unique<testkit::tls::Listener>(ca.issue(testkit::tls::make_key()), [this, answer](Connection& c) {
      auto request = c.read_request();
      if (!request) return;
      {
        std::lock_guard lock(mutex);
        seen.push_back(*request);
      }
      answer(c);
    });
  }
  void answer_with(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    serve([=](Connection& c) {
      c.write(testkit::tls::http_response(status, "Status", headers, body));
      c.close();
    });
  }
  std::string url(const std::string& path = "/v1/models") const {
    return "https://127.0.0.1:" + std::to_string(host->port()) + path;
  }
  Result<Response, Failure> send(Request request, Options options = {}) {
    auto client = Client::make(options);
    EXPECT_TRUE(client.ok());
    return client->send(request);
  }
};

TEST_F(HttpClient, SendsOnlyTheNamedHeadersInTheirOrderAndTheWholeBody) {
  answer_with(200, "{\"ok\":true}");
  // Large enough that libcurl would otherwise ask to continue first.
  const std::string body(70'000, 'x');
  auto answer = send({url("/v1/chat/completions"), {{"content-type", "application/json"}, {"x-api-key", "k 1"}},
                      body, true});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"ok\":true}");
  ASSERT_EQ(seen.size(), 1u);
  const auto& request = seen[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/chat/completions");
  EXPECT_EQ(request.body, body);
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "content-type", "x-api-key", "Content-Length"}));
  EXPECT_EQ(request.header("x-api-key"), "k 1");
  for (const char* absent : {"user-agent", "accept", "expect", "accept-encoding"}) {
    EXPECT_EQ(request.count(absent), 0u) << absent;
  }
}

TEST_F(HttpClient, AGetSendsNoBody) {
  answer_with(200, "[]");
  auto answer = send({url("/v1/models?limit=1000"), {}, "", false});
  ASSERT_TRUE(answer.ok());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/models?limit=1000");
  EXPECT_EQ(seen[0].count("content-length"), 0u);
}

TEST_F(HttpClient, ARedirectComesBackUnfollowed) {
  answer_with(307, "moved", {{"Location", "/elsewhere"}});
  auto answer = send({url(), {}, "", false});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->body, "moved");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(HttpClient, ABodyPastTheCapIsCutThereAndStillAnAnswer) {
  answer_with(200, std::string(9 * 1024 * 1024, 'b'));
  auto answer = send({url(), {}, "", false});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body.size(), 8'388'608u);
}

TEST_F(HttpClient, AHostThatNeverAnswersRunsIntoTheTimeout) {
  serve([](Connection& c) { c.wait_closed(std::chrono::seconds(10)); });
  auto answer = send({url(), {}, "", false}, Options{std::chrono::milliseconds(300)});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), Failure::timeout);
}

TEST_F(HttpClient, AClosedPortAndAnUntrustedCertificateAreOtherFailures) {
  auto closed = send({"https://127.0.0.1:" + std::to_string(testkit::tls::closed_port()) + "/", {}, "", false});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), Failure::other);

  host = std::make_unique<testkit::tls::Listener>(
      testkit::tls::self_signed(testkit::tls::make_key()), [](Connection& c) {
        if (c.read_request()) c.write(testkit::tls::http_response(200, "OK", {}, "{}"));
      });
  auto untrusted = send({url(), {}, "", false});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error(), Failure::other);
}

// Reads one request head from a plain socket.
std::string read_plain_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  return head;
}

TEST_F(HttpClient, TheProxyVariableSendsTheRequestThroughTheProxy) {
  std::mutex heads_mutex;
  std::string proxied;
  host = std::make_unique<testkit::tls::Listener>(testkit::tls::self_signed(testkit::tls::make_key()),
                                                  [](Connection&) {});
  host->set_raw_handler([&](int fd) {
    const std::string head = read_plain_head(fd);
    {
      std::lock_guard lock(heads_mutex);
      proxied = head;
    }
    const std::string answer = testkit::tls::http_response(200, "OK", {}, "via proxy");
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
  });
  const std::string proxy = "http://127.0.0.1:" + std::to_string(host->port());
  ::setenv("http_proxy", proxy.c_str(), 1);
  auto answer = send({"http://models.invalid:11434/v1/models", {}, "", false});
  ::unsetenv("http_proxy");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->body, "via proxy");
  std::lock_guard lock(heads_mutex);
  EXPECT_EQ(proxied.rfind("GET http://models.invalid:11434/v1/models HTTP/1.1\r\n", 0), 0u) << proxied;
}

}  // namespace http_test
