#include "libclient/client.hpp"

#include "qmf/contract.hpp"

namespace libclient {

ClientError client_error(ClientErrorKind kind) { return ClientError{kind, {}, 0, {}}; }

ClientError client_error_from_io(std::error_code error) {
  ClientError out = client_error(ClientErrorKind::Io);
  out.io = error;
  return out;
}

std::string describe(const ClientError& error) {
  static constexpr const char* kNames[] = {"PreconditionFailed", "NotFound", "Unauthorized", "Unreachable",
                                           "NotTheServer",       "Refused",  "TooLarge",     "UnexpectedStatus",
                                           "BadAnswer",          "Io"};
  std::string out = kNames[static_cast<int>(error.kind)];
  if (error.kind == ClientErrorKind::Refused) out += " " + error.code;
  if (error.kind == ClientErrorKind::UnexpectedStatus) out += " " + std::to_string(error.status);
  if (error.kind == ClientErrorKind::Io) out += " " + error.io.message();
  return out;
}

std::uint64_t body_limit_for(std::uint64_t entries, std::uint64_t total_bytes) {
  return entries * 1024 + total_bytes + total_bytes / 1000 + 65'633;
}

ClientLimits default_client_limits() {
  const auto& caps = qmf::qmf_contract().caps;
  ClientLimits limits;
  limits.body_limit = body_limit_for(caps.entries, caps.totalBytes);
  return limits;
}

LibraryClient unpaired_client(const ServerAddress& address, TlsSettings tls, const ClientLimits& limits) {
  LibraryClient client;
  client.address = address;
  client.connect_timeout = limits.connect_timeout;
  client.transfer_idle_timeout = limits.transfer_idle_timeout;
  client.answer_timeout = limits.answer_timeout;
  client.request_deadline = limits.request_deadline;
  client.tls = std::move(tls);
  client.body_limit = limits.body_limit;
  return client;
}

LibraryClient new_library_client(const ServerAddress& address, const Trust& trust, std::optional<std::string> token) {
  LibraryClient client = unpaired_client(address, tls_config_for_trust(trust));
  client.token = std::move(token);
  return client;
}

}  // namespace libclient
