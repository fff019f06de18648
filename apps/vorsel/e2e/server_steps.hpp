#pragma once

// What the end-to-end runs against the stand-in library server share: the
// administrator's side of a request to join.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "libclient/codes.hpp"
#include "settings_steps.hpp"
#include "platform/system/system.hpp"
#include "stand_in.hpp"
#include "vorsel/context.hpp"

namespace vorsel::e2e {

// The stand-in's CA, written into `folder`, as the system's store of the run.
inline void trust_stand_in_ca(const std::filesystem::path& folder) {
  standin::Certificates::shared().ca.write_pem(folder / "stand-in-ca.pem");
  ::setenv("SSL_CERT_FILE", (folder / "stand-in-ca.pem").c_str(), 1);
}

// The pairing's token in the keyring; none without one.
inline std::optional<std::string> stored_server_token() {
  auto token = platform::system::get().read_secret(std::string(kIdentifier), "library-server");
  if (!token || !token->has_value()) return std::nullopt;
  return **token;
}

// The six digits the administrator's page shows for the first request to
// join: from the certificate, the server's nonce and the secret that the
// request's first poll reveals; none before that poll.
inline std::optional<std::string> admin_confirmation_code(const standin::LibraryServer& server) {
  const auto joins = server.joins();
  if (joins.empty()) return std::nullopt;
  std::optional<std::string> secret;
  for (const auto& request : server.requests()) {
    if (request.target == "/v1/join/" + joins[0].request) secret = parsed(request.body).value("nonce", "");
  }
  if (!secret) return std::nullopt;
  auto bytes = libclient::parse_hex32(*secret);
  if (!bytes) return std::nullopt;
  return libclient::derive_confirmation_code(standin::fingerprint_of(standin::Presented::a).bytes, *bytes,
                                             joins[0].server_nonce);
}

}  // namespace vorsel::e2e
