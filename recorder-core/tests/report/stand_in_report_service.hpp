#pragma once

// A stand-in crash-report service on loopback TLS, with a certificate of
// the test's own authority: it records every request (path, headers,
// body), and answers 200, answers an error, or hangs until the client
// gives up or the service goes.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "platform/http.hpp"
#include "testkit/tls.hpp"

namespace recorder::report::stand_in {

inline constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";

class ReportService {
 public:
  enum class Mode { answer, error, hang };

  explicit ReportService(const testkit::tls::TestCa& ca)
      : listener_(ca.issue(testkit::tls::make_key()), [this](testkit::tls::Connection& c) { serve(c); }) {}

  void set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  // Each body is also appended to this file, one line of its length and
  // the body, before the answer: for a process that ends right after.
  void log_to(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    log_ = std::move(file);
  }
  std::uint16_t port() const { return listener_.port(); }
  // The project address of this service, project 42 under `prefix`.
  std::string dsn(const std::string& prefix = "/") const {
    return std::string("https://") + kPublicKey + "@127.0.0.1:" + std::to_string(port()) + prefix + "42";
  }
  std::vector<testkit::tls::Request> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Until `count` requests came, at most `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return came_.wait_for(lock, timeout, [&] { return posts_.size() >= count; });
  }

  // The envelope's three lines: header, item header, event.
  static std::vector<json::Value> envelope(const std::string& body) {
    std::vector<json::Value> lines;
    std::size_t start = 0;
    for (int i = 0; i < 2; ++i) {
      const auto end = body.find('\n', start);
      if (end == std::string::npos) return lines;
      lines.push_back(json::Value::parse(body.substr(start, end - start), nullptr, false));
      start = end + 1;
    }
    lines.push_back(json::Value::parse(body.substr(start), nullptr, false));
    return lines;
  }
  static json::Value event_of(const testkit::tls::Request& post) {
    auto lines = envelope(post.body);
    return lines.size() == 3 ? lines[2] : json::Value();
  }

 private:
  void serve(testkit::tls::Connection& c) {
    auto request = c.read_request();
    if (!request) return;
    Mode mode;
    {
      std::lock_guard lock(mutex_);
      posts_.push_back(*request);
      mode = mode_;
      if (!log_.empty()) std::ofstream(log_, std::ios::app | std::ios::binary) << request->body.size() << "\n" << request->body;
    }
    came_.notify_all();
    if (mode == Mode::hang) {
      (void)c.wait_closed(std::chrono::seconds(60));
      return;
    }
    c.write(mode == Mode::answer ? testkit::tls::http_response(200, "OK", {}, R"({"id":"x"})")
                                 : testkit::tls::http_response(503, "Service Unavailable"));
    c.close();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable came_;
  Mode mode_ = Mode::answer;
  std::filesystem::path log_;
  std::vector<testkit::tls::Request> posts_;
  testkit::tls::Listener listener_;
};

// Trusts the test's authority while it lives.
class TrustedCa {
 public:
  explicit TrustedCa(const std::filesystem::path& folder) : file_(folder / "report-ca.pem") {
    ca.write_pem(file_);
    platform::http::use_trust_file_for_tests(file_.string());
  }
  ~TrustedCa() { platform::http::use_trust_file_for_tests(""); }
  testkit::tls::TestCa ca;

 private:
  std::filesystem::path file_;
};

}  // namespace recorder::report::stand_in
