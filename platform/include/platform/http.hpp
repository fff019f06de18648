#pragma once

// The blocking HTTP client for the peers the program asks on its own:
// AI providers, the update host, the crash-report host. Called from the
// blocking pool, never from the main thread.
//
// One connection per request, no redirects (a 3xx comes back as it is), a
// total time-out over connecting, sending and reading. Nothing is sent
// that the caller did not name: no User-Agent, Accept, Accept-Encoding or
// Expect header. The proxy is the one the standard proxy variables name
// (http_proxy, https_proxy, no_proxy). Certificates are checked against the
// system's store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace platform::http {

struct Request {
  std::string url;
  // Sent in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  // POSTed when `post`; a GET sends no body.
  std::string body;
  bool post = false;
};

struct Response {
  std::uint16_t status = 0;
  // At most the client's body cap: reaching the cap ends the reading and
  // drops the rest, and the cut body is still the answer.
  std::string body;
};

// Why no answer came: the time-out ran out (connecting or reading), or
// anything else (name, refused connection, TLS, a broken connection).
enum class Failure { timeout, other };

struct Options {
  std::chrono::milliseconds total_timeout{60'000};
  std::size_t body_cap = 8'388'608;
};

// A GET whose body is handed on piece by piece as it arrives instead of
// held: for bodies too large for memory. Bounded by the connection's
// time-out and by any stretch without a received byte, never by the whole
// transfer.
struct Stream {
  // Once the final head is in: its status and the Content-Length value as
  // sent, if any. False ends the transfer.
  std::function<bool(std::uint16_t status, const std::optional<std::string>& content_length)> on_head;
  // Each piece of the body, in order. False ends the transfer.
  std::function<bool(std::string_view piece)> on_body;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::seconds idle_timeout{30};
};

// How a stream ended: `complete` when the whole body came, `stopped` when
// a callback ended it.
enum class StreamEnd { complete, stopped };

class Client {
 public:
  // Fails when the HTTP library cannot be set up.
  static Result<Client, Failure> make(Options options = {});

  Result<Response, Failure> send(const Request& request) const;
  // A GET of `request.url` with its headers, streamed.
  Result<StreamEnd, Failure> stream(const Request& request, const Stream& stream) const;

  const Options& options() const { return options_; }

 private:
  explicit Client(Options options) : options_(options) {}
  Options options_;
};

// Tests trust their own certificate authority, and only it: every client
// made afterwards checks peers against this PEM file alone. Empty: the
// system's store again.
void use_trust_file_for_tests(std::string pem_path);

}  // namespace platform::http
