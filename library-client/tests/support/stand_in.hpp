#pragma once

// A library server for tests: the routes of the protocol over an in-memory
// library, on real TLS 1.3 on 127.0.0.1 with certificates made at test
// time, and the failures a real server or network can show. Tests of the
// library client, of the app's server flows and the end-to-end programs
// use it alike.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libclient/address.hpp"
#include "libclient/client.hpp"
#include "libclient/codes.hpp"
#include "libclient/fingerprint.hpp"
#include "testkit/tls.hpp"

namespace standin {

// The certificates the server can present, made once per test program.
// A and its renewal share a key; the renewal has a new serial and has
// expired. B has a key of its own. The CA leaf names 127.0.0.1 and
// localhost and is issued by `ca`, which no system trusts.
struct Certificates {
  testkit::tls::TestCa ca;
  testkit::tls::Certificate a;
  testkit::tls::Certificate a_renewed;
  testkit::tls::Certificate b;
  testkit::tls::Certificate ca_leaf;

  static const Certificates& shared();
};

enum class Presented { a, a_renewed, b, ca_leaf };

const testkit::tls::Certificate& certificate_of(Presented which);
libclient::Fingerprint fingerprint_of(Presented which);

// Takes over one request after its head was read: read the body or not,
// answer anything, or nothing at all.
using Script = std::function<void(testkit::tls::Connection&, testkit::tls::Request&)>;

// An answer given whole.
Script answer(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {});
// Reads the body, then says nothing until the client goes or `for_at_most` passes.
Script silence(std::chrono::milliseconds for_at_most);

struct Join {
  enum class State { waiting, let_in, denied, expired };
  std::string request;
  std::string device_name;
  std::string commitment;
  libclient::Bytes32 server_nonce{};
  State state = State::waiting;
  std::string token;
  std::string let_in_as;
};

class LibraryServer {
 public:
  LibraryServer();
  ~LibraryServer();
  LibraryServer(const LibraryServer&) = delete;
  LibraryServer& operator=(const LibraryServer&) = delete;

  libclient::ServerAddress address() const;
  std::uint16_t port() const;
  // For the handshakes that start afterwards.
  void present(Presented which);

  // ---- the library: etag = SHA-256 of the bytes
  std::string store_guide(const std::string& id, std::string bytes, const std::string& title = "Guide",
                          std::uint32_t steps = 1);
  std::optional<std::string> guide(const std::string& id) const;
  std::size_t guide_count() const;

  // ---- devices and tokens
  std::string add_device(const std::string& name);  // its token
  void revoke(const std::string& token);
  bool knows_token(const std::string& token) const;
  void set_server_name(std::string name);

  // ---- invitations: codes in normalised form
  void add_invitation(const std::string& code);
  void set_next_invitation(std::string code);
  // The proof is made for another certificate.
  void give_bad_proofs(bool bad);

  // ---- joins: the admin side
  std::vector<Join> joins() const;
  void let_in(const std::string& request, const std::string& device_name);
  void deny(const std::string& request);
  void expire(const std::string& request);
  // Polls of a waiting join stay open until the admin decides or the client goes.
  void hold_polls(bool hold);

  // ---- 100 Continue: none means never sent.
  void set_continue_delay(std::optional<std::chrono::milliseconds> delay);

  // ---- failures
  // The next `count` requests whose method matches and whose target starts
  // with `target_prefix` run the script instead of the routes.
  void script_next(std::string method, std::string target_prefix, Script script, std::size_t count = 1);
  void accept_without_handshake();  // TCP only; the connection stays silent
  void answer_with_junk();          // bytes that are not TLS
  void serve_tls();                 // back to normal

  // ---- what happened
  // Recorded once each answer has gone out, so a test that has its answer
  // waits for the record.
  std::vector<testkit::tls::Request> requests() const;
  std::vector<testkit::tls::Request> wait_requests(std::size_t count) const;
  std::size_t connections() const;
  std::size_t handshakes() const;
  std::size_t resumed_handshakes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<testkit::tls::Listener> listener_;
};

// A client of `server`, pinned to `pin`, with durations short enough for
// tests: 3 s to connect and to shake hands, 5 s idle, 10 s for an answer.
libclient::LibraryClient client_for(const LibraryServer& server, std::optional<std::string> token = std::nullopt,
                                    Presented pin = Presented::a);

}  // namespace standin
