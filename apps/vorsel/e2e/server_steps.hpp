#pragma once

// What the end-to-end runs against the stand-in library server share: the
// environment they start in, the Settings page's join panel driven as a
// user drives it, and the administrator's side of a request to join.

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


// The machine's own policy stays out; the stand-in's CA is the system's store.
inline void set_up_server_environment() {
  const auto folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path();
  ::setenv("QUELLMARK_POLICY_FILE", (folder / "no-policy.json").c_str(), 1);
  trust_stand_in_ca(folder);
}

inline constexpr const char* kOpenJoin = R"JS(
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Join…');
  if (!b) return false;
  b.click();
  return true;
)JS";

// Picks "Another server" and fills the form as typed; an empty code asks.
inline std::string fill_join_form(const std::string& address, const std::string& device, const std::string& code) {
  return R"JS(
    const other = document.querySelector('[data-other]');
    if (!other) return false;
    if (other.getAttribute('aria-checked') !== 'true') { other.click(); return false; }
    const type = (id, text) => {
      const f = document.getElementById(id);
      if (!f || f.disabled) return false;
      f.value = text;
      f.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    };
    return type('server-join-address', ')JS" + address + R"JS(') && type('server-join-device', ')JS" + device +
         R"JS(') && type('server-join-code', ')JS" + code + R"JS(');
  )JS";
}

// Presses the panel's button once it offers `action` ("join" or "ask").
inline std::string submit_join(const std::string& action) {
  return R"JS(
    const b = document.getElementById('server-join-submit');
    if (!b || b.disabled || b.dataset.action !== ')JS" + action + R"JS(') return false;
    b.click();
    return true;
  )JS";
}

// The paired server's row label; empty while there is none.
inline constexpr const char* kPairedLabel = R"JS(
  const l = document.querySelector('.qm-server__label');
  return l ? l.textContent : '';
)JS";

}  // namespace vorsel::e2e
