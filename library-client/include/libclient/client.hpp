#pragma once

// The client of one library server: where it is, how it is trusted, the
// pairing's token and the limits of every exchange. It holds no
// connection; every request opens its own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "libclient/address.hpp"
#include "libclient/tls.hpp"
#include "platform/result.hpp"

namespace libclient {

// The failure of every library-client operation. The kinds are numbered in
// this order, and the flows that map them to refusals compare the numbers.
enum class ClientErrorKind {
  PreconditionFailed,  // 412
  NotFound,            // 404
  Unauthorized,        // 401; a token that cannot be sent
  Unreachable,         // resolution, connection, handshake, stall, a broken answer
  NotTheServer,        // the verifier refused the certificate; a proof that differs
  Refused,             // another 4xx with a well-formed error code
  TooLarge,            // an answer over its limit; an upload over the body limit
  UnexpectedStatus,    // any other status
  BadAnswer,           // a request that cannot be formed; an answer that cannot be used
  Io,                  // a local file or the random generator failed
};

struct ClientError {
  ClientErrorKind kind = ClientErrorKind::Unreachable;
  std::string code;          // Refused only
  std::uint16_t status = 0;  // UnexpectedStatus only
  std::error_code io;        // Io only

  friend bool operator==(const ClientError&, const ClientError&) = default;
};

template <class T>
using ClientResult = platform::Result<T, ClientError>;

ClientError client_error(ClientErrorKind kind);
ClientError client_error_from_io(std::error_code error);
// For logs and test output: the kind's name, with the code or the status.
std::string describe(const ClientError& error);

class Cancel;

// What the whole exchange may take beyond its allowances: one minute, and a
// second more for every 64 KiB that moved, so that a large guide file on a
// slow network still arrives while a server that keeps a byte moving now
// and then cannot hold the request. The wait for the answer once the
// request body is handed over is the answer allowance's and does not count.
inline constexpr std::uint64_t kBytesPerExtraSecond = 65'536;

struct ClientLimits {
  // The largest answer body any request reads: room for a guide file of
  // the contract's largest size with its zip overhead.
  std::uint64_t body_limit = 0;
  // Resolution with the TCP connect, and again the TLS handshake.
  std::chrono::milliseconds connect_timeout{10'000};
  // No byte moved while the request is still being sent, or an answer read.
  std::chrono::milliseconds transfer_idle_timeout{30'000};
  // No byte moved once the request body has been handed over.
  std::chrono::milliseconds answer_timeout{600'000};
  // The whole exchange, as kBytesPerExtraSecond extends it.
  std::chrono::milliseconds request_deadline{60'000};
};

// entries × 1024 + totalBytes + totalBytes / 1000 + 65,633 from the guide-file contract's caps.
std::uint64_t body_limit_for(std::uint64_t entries, std::uint64_t total_bytes);
ClientLimits default_client_limits();

struct LibraryClient {
  ServerAddress address;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds transfer_idle_timeout{30'000};
  std::chrono::milliseconds answer_timeout{600'000};
  std::chrono::milliseconds request_deadline{60'000};
  TlsSettings tls;
  std::optional<std::string> token;
  std::uint64_t body_limit = 0;
  // When set, every exchange of the client ends once it is cancelled: the
  // work of a pairing stops when the pairing goes.
  std::shared_ptr<Cancel> cancel;
  // Tests only: "name:port:address[,address…]" entries that stand in for
  // the resolver.
  std::vector<std::string> resolve;
};

LibraryClient new_library_client(const ServerAddress& address, const Trust& trust, std::optional<std::string> token);
// A client without a token, for the exchanges before a pairing exists.
LibraryClient unpaired_client(const ServerAddress& address, TlsSettings tls,
                              const ClientLimits& limits = default_client_limits());

}  // namespace libclient
