#pragma once

// A stand-in AI provider on loopback: over TLS with a certificate its own
// authority issued (the fixed providers, a custom https service), or over
// plain HTTP (a local model server). A test scripts its answer and reads
// back every request it received, head and body.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testkit/tls.hpp"

namespace ai::stand_in {

using testkit::tls::Connection;
using testkit::tls::Request;

// One plain-HTTP connection, read with the same request record as TLS.
class PlainConnection final : public Connection {
 public:
  explicit PlainConnection(int fd) : fd_(fd) {}

  std::optional<Request> read_head() override {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > 65536 || ::recv(fd_, &c, 1, 0) != 1) return std::nullopt;
      head += c;
    }
    Request request;
    request.raw_head = head;
    std::size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    for (std::size_t at = line_end + 2; at < head.size() - 2;) {
      const auto end = head.find("\r\n", at);
      const std::string field = head.substr(at, end - at);
      const auto colon = field.find(':');
      std::string value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(field.substr(0, colon), value);
      at = end + 2;
    }
    return request;
  }
  bool read_body(Request& request) override {
    const auto length = request.header("content-length");
    std::size_t left = length ? std::stoul(*length) : 0;
    char buffer[65536];
    while (left > 0) {
      const auto got = ::recv(fd_, buffer, std::min(left, sizeof buffer), 0);
      if (got <= 0) return false;
      request.body.append(buffer, static_cast<std::size_t>(got));
      left -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool wait_closed(std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  void close() override { ::shutdown(fd_, SHUT_RDWR); }
  bool resumed() const override { return false; }
  std::string alpn() const override { return ""; }

 private:
  int fd_;
};

enum class Over { tls, plain, untrusted_tls };

class Provider {
 public:
  using Answer = std::function<void(Connection&, const Request&)>;

  Provider(const testkit::tls::TestCa& ca, Over over = Over::tls)
      : over_(over),
        listener_(over == Over::untrusted_tls ? testkit::tls::self_signed(testkit::tls::make_key())
                                              : ca.issue(testkit::tls::make_key()),
                  [this](Connection& c) { serve(c); }) {
    if (over == Over::plain) {
      listener_.set_raw_handler([this](int fd) {
        PlainConnection c(fd);
        serve(c);
      });
    }
    answer_json(200, R"({"data":[]})");
  }

  void answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  void answer_json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    answer([=](Connection& c, const Request&) {
      auto all = headers;
      all.emplace_back("Content-Type", "application/json");
      c.write(testkit::tls::http_response(status, "Status", all, body));
      c.close();
    });
  }
  // Reads the request and then never answers, until the client gives up.
  void hang() {
    answer([](Connection& c, const Request&) { c.wait_closed(std::chrono::seconds(20)); });
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::uint16_t port() const { return listener_.port(); }
  std::string base(const std::string& path = "/v1") const {
    return std::string(over_ == Over::plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(port()) + path;
  }

 private:
  void serve(Connection& c) {
    auto request = c.read_request();
    if (!request) return;
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      answer = answer_;
    }
    answer(c, *request);
  }

  Over over_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  Answer answer_;
  testkit::tls::Listener listener_;
};

}  // namespace ai::stand_in
