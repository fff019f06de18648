#pragma once

// One exchange with a library server: a fresh TCP connection, a fresh TLS
// 1.3 handshake under the client's verifier, exactly one HTTP/1.1 request,
// the answer. Nothing is pooled, resumed or retried. Each call blocks the
// thread that makes it (a pool thread) until it is done, holds no lock
// while it waits, and can be cancelled from another thread.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libclient/body.hpp"
#include "libclient/client.hpp"

namespace libclient {

// A latched cancellation: once cancelled it stays so, and an exchange
// started afterwards ends before it sends anything.
class Cancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class Exchange;
  void attach(class Exchange* exchange);
  void detach(class Exchange* exchange);
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  class Exchange* exchange_ = nullptr;
};

enum class Method { get, post, put, del };

struct Header {
  std::string name;
  std::string value;
};

class Exchange;

// The answer's final head, with its body still unread. Dropping it drops
// the connection.
class Response {
 public:
  explicit Response(std::unique_ptr<Exchange> exchange);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const;
  // In order, as received; names as the server wrote them.
  const std::vector<Header>& headers() const;
  std::optional<std::string> header(std::string_view name) const;  // the first, any case
  std::size_t header_count(std::string_view name) const;
  // The request's method and the first two segments of its path, for the
  // log: ids and everything after them are left out.
  std::string request_summary() const;

 private:
  friend ClientResult<std::string> read_response_body(Response& response, std::uint64_t limit);
  std::unique_ptr<Exchange> exchange_;
};

// Sends Host, Content-Length, Authorization (with the client's token),
// the extra headers in their order and, for a gated body, Expect; curl adds
// none of its own. Answers at the final head.
ClientResult<Response> send_request(const LibraryClient& client, Method method, std::string_view path,
                                    std::vector<Header> extra_headers, RequestBody body,
                                    const std::shared_ptr<Cancel>& cancel = nullptr);

// The header lines send_request gives curl, in order, or Unauthorized for
// a token that cannot be sent and BadAnswer for an extra header that is no header.
ClientResult<std::vector<std::string>> request_header_lines(const LibraryClient& client,
                                                            const std::vector<Header>& extra_headers,
                                                            const RequestBody& body);

// An accepted status passes with the body unread; 401, 404 and 412 are
// their kinds; another 4xx reads at most 4,096 bytes for an error code;
// the rest is UnexpectedStatus.
ClientResult<Response> check_response_status(Response response, std::initializer_list<std::uint16_t> accepted);

// The whole body, never more than `limit` bytes: a declared length over it
// fails before a byte is read.
ClientResult<std::string> read_response_body(Response& response, std::uint64_t limit);

// The Content-Length as a number, when it is one.
std::optional<std::uint64_t> content_length_of(const Response& response);

// The TLS handshake alone, then close_notify within the connect time; for
// first contact. The verifier's verdict is the result.
ClientResult<platform::Done> connect_and_close(const LibraryClient& client);

// Every byte of the Authorization value is a tab, 32-126 or 128 and over.
bool is_sendable_header_value(std::string_view value);

}  // namespace libclient
