#include "stand_in.hpp"

#include <openssl/sha.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <thread>

#include "libclient/values.hpp"

namespace standin {

namespace stand_in_detail {

using testkit::tls::Connection;
using testkit::tls::Request;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string sha256_hex(std::string_view bytes) {
  libclient::Bytes32 digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return libclient::fingerprint_hex(digest);
}

std::string random_hex(std::size_t bytes) {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(random() & 0xff);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string error_json(const std::string& code) { return nlohmann::json{{"code", code}, {"detail", "stand-in"}}.dump(); }

void send(Connection& c, int status, const Headers& headers = {}, const std::string& body = {}) {
  static const std::map<int, std::string> kReasons = {
      {200, "OK"},          {201, "Created"},  {202, "Accepted"},   {204, "No Content"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {412, "Precondition Failed"}};
  auto reason = kReasons.find(status);
  Headers all = headers;
  if (!body.empty()) all.insert(all.begin(), {"Content-Type", "application/json"});
  c.write(testkit::tls::http_response(status, reason == kReasons.end() ? "Status" : reason->second, all, body));
}

}  // namespace stand_in_detail

using namespace stand_in_detail;

const Certificates& Certificates::shared() {
  static const Certificates certificates = [] {
    Certificates c;
    auto key_a = testkit::tls::make_key();
    c.a = testkit::tls::self_signed(key_a);
    testkit::tls::CertificateOptions renewal;
    renewal.serial = 2;
    renewal.not_before = -std::chrono::hours(72);
    renewal.not_after = -std::chrono::hours(24);
    c.a_renewed = testkit::tls::self_signed(key_a, renewal);
    c.b = testkit::tls::self_signed(testkit::tls::make_key());
    c.ca_leaf = c.ca.issue(testkit::tls::make_key());
    return c;
  }();
  return certificates;
}

const testkit::tls::Certificate& certificate_of(Presented which) {
  const auto& all = Certificates::shared();
  switch (which) {
    case Presented::a: return all.a;
    case Presented::a_renewed: return all.a_renewed;
    case Presented::b: return all.b;
    case Presented::ca_leaf: return all.ca_leaf;
  }
  return all.a;
}

libclient::Fingerprint fingerprint_of(Presented which) { return {certificate_of(which).key_digest()}; }

Script answer(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  return [=](Connection& c, Request& r) {
    if (r.header("Expect")) c.write("HTTP/1.1 100 Continue\r\n\r\n");
    c.read_body(r);
    c.write(testkit::tls::http_response(status, "Scripted", headers, body));
  };
}

Script silence(std::chrono::milliseconds for_at_most) {
  return [=](Connection& c, Request& r) {
    c.read_body(r);
    c.wait_closed(for_at_most);
  };
}

struct LibraryServer::State {
  struct Guide {
    std::string bytes;
    std::string etag;
    std::string title;
    std::uint32_t steps = 0;
  };
  struct Scripted {
    std::string method;
    std::string prefix;
    Script script;
    std::size_t count;
  };

  mutable std::mutex mutex;
  std::condition_variable changed;
  Presented presented = Presented::a;
  std::map<std::string, Guide> guides;
  std::map<std::string, std::string> devices;  // token -> name
  std::string server_name = "Team library";
  std::vector<std::string> invitations;
  std::string next_invitation = "ABCDEFGHJKMN";
  bool bad_proofs = false;
  std::vector<Join> joins;
  bool hold_polls = false;
  std::optional<std::chrono::milliseconds> continue_delay = std::chrono::milliseconds(0);
  std::vector<Scripted> scripts;
  // In the order their heads came in, whatever order their answers took:
  // requests on two connections are answered by two threads.
  std::vector<Request> requests;
  std::vector<std::uint64_t> arrivals;
  std::uint64_t arrived = 0;
  bool stopping = false;

  Join* find_join(const std::string& request) {
    for (auto& j : joins) {
      if (j.request == request) return &j;
    }
    return nullptr;
  }

  std::uint64_t arrival() {
    std::lock_guard lock(mutex);
    return arrived++;
  }

  void record(const Request& r, std::uint64_t at) {
    std::lock_guard lock(mutex);
    const auto place = std::upper_bound(arrivals.begin(), arrivals.end(), at);
    requests.insert(requests.begin() + (place - arrivals.begin()), r);
    arrivals.insert(place, at);
  }

  std::optional<Script> take_script(const Request& r) {
    std::lock_guard lock(mutex);
    for (auto& s : scripts) {
      if (s.count > 0 && s.method == r.method && r.target.starts_with(s.prefix)) {
        --s.count;
        return s.script;
      }
    }
    return std::nullopt;
  }

  bool authorised(const Request& r) {
    auto value = r.header("Authorization");
    std::lock_guard lock(mutex);
    return value && value->starts_with("Bearer ") && devices.count(value->substr(7)) == 1;
  }

  std::string bearer(const Request& r) { return r.header("Authorization").value_or("       ").substr(7); }

  static nlohmann::json summary(const std::string& id, const Guide& g) {
    return {{"id", id}, {"title", g.title}, {"steps", g.steps}, {"updatedAt", "2026-12-16T12:00:00Z"}, {"etag", g.etag}};
  }

  bool guide(const std::string& id) {
    std::lock_guard lock(mutex);
    return guides.count(id) == 1;
  }

  // The precondition of a guide upload or deletion, looked at before any body.
  bool precondition_holds(const Request& r, const std::string& id) {
    std::lock_guard lock(mutex);
    auto found = guides.find(id);
    if (auto none = r.header("If-None-Match")) return *none == "*" && found == guides.end();
    if (auto match = r.header("If-Match")) return found != guides.end() && *match == "\"" + found->second.etag + "\"";
    return true;
  }

  void serve(Connection& c) {
    auto head = c.read_head();
    if (!head) return;
    Request& r = *head;
    const std::uint64_t at = arrival();
    if (auto script = take_script(r)) {
      (*script)(c, r);
      record(r, at);
      return;
    }
    route(c, r);
    record(r, at);
  }

  // The body of a request that expects a 100 waits for it; a refusal goes out before it.
  bool continue_and_read(Connection& c, Request& r) {
    if (r.header("Expect") == std::optional<std::string>("100-continue")) {
      std::optional<std::chrono::milliseconds> delay;
      {
        std::lock_guard lock(mutex);
        delay = continue_delay;
      }
      if (delay) {
        std::this_thread::sleep_for(*delay);
        c.write("HTTP/1.1 100 Continue\r\n\r\n");
      }
    }
    return c.read_body(r);
  }

  void route(Connection& c, Request& r) {
    const std::string& t = r.target;
    const bool paired_route = t.starts_with("/v1/guides") || t == "/v1/device" || t == "/v1/invitations";
    if (paired_route && !authorised(r)) {
      // Refused before any 100: a body that waits for one is never sent.
      if (!r.header("Expect")) c.read_body(r);
      return send(c, 401, {}, error_json("unauthorized"));
    }
    if (t == "/v1/guides" && r.method == "GET") {
      c.read_body(r);
      nlohmann::json list = nlohmann::json::array();
      {
        std::lock_guard lock(mutex);
        for (const auto& [id, g] : guides) list.push_back(summary(id, g));
      }
      return send(c, 200, {}, nlohmann::json{{"guides", list}}.dump());
    }
    if (t.starts_with("/v1/guides/")) return guide_route(c, r, t.substr(11));
    if (t == "/v1/device") {
      c.read_body(r);
      std::lock_guard lock(mutex);
      if (r.method == "DELETE") {
        devices.erase(bearer(r));
        c.write(testkit::tls::http_response(204, "No Content"));
        return;
      }
      auto body = nlohmann::json{{"serverName", server_name}, {"deviceName", devices[bearer(r)]}}.dump();
      return send(c, 200, {}, body);
    }
    if (t == "/v1/invitations" && r.method == "POST") {
      c.read_body(r);
      std::lock_guard lock(mutex);
      invitations.push_back(next_invitation);
      return send(c, 201, {}, nlohmann::json{{"code", next_invitation}, {"expiresIn", 3600}}.dump());
    }
    c.read_body(r);
    auto json = nlohmann::json::parse(r.body, nullptr, false);
    if (!json.is_object()) return send(c, 400, {}, error_json("bad-request"));
    if (t == "/v1/invitations/proof") return proof_route(c, json);
    if (t == "/v1/pair") return pair_route(c, json);
    if (t == "/v1/join") return join_route(c, json);
    if (t.starts_with("/v1/join/")) return poll_route(c, t.substr(9), json);
    send(c, 404, {}, error_json("no-route"));
  }

  void guide_route(Connection& c, Request& r, const std::string& id) {
    if (r.method == "GET") {
      c.read_body(r);
      std::unique_lock lock(mutex);
      auto found = guides.find(id);
      if (found == guides.end()) {
        lock.unlock();
        return send(c, 404, {}, error_json("no-guide"));
      }
      auto g = found->second;
      lock.unlock();
      c.write(testkit::tls::http_response(200, "OK", {{"ETag", "\"" + g.etag + "\""}}, g.bytes));
      return;
    }
    if (r.method == "DELETE") {
      c.read_body(r);
      if (!guide(id)) return send(c, 404, {}, error_json("no-guide"));
      if (!precondition_holds(r, id)) return send(c, 412, {}, error_json("changed"));
      std::lock_guard lock(mutex);
      guides.erase(id);
      c.write(testkit::tls::http_response(204, "No Content"));
      return;
    }
    if (!precondition_holds(r, id)) return send(c, 412, {}, error_json("changed"));
    if (!continue_and_read(c, r)) return;
    std::unique_lock lock(mutex);
    bool created = guides.count(id) == 0;
    Guide& g = guides[id];
    g.bytes = r.body;
    g.etag = sha256_hex(r.body);
    if (created) g.title = "Uploaded";
    auto body = summary(id, g).dump();
    lock.unlock();
    send(c, created ? 201 : 200, {}, body);
  }

  void proof_route(Connection& c, const nlohmann::json& json) {
    auto lookup = libclient::parse_hex32(json.value("lookup", ""));
    auto nonce = libclient::parse_hex32(json.value("nonce", ""));
    std::unique_lock lock(mutex);
    std::optional<libclient::InvitationCode> code;
    for (const auto& text : invitations) {
      auto candidate = libclient::parse_invitation_code(text);
      if (candidate && lookup && libclient::same_32_bytes(libclient::invitation_lookup_for(*candidate), *lookup)) code = candidate;
    }
    auto fingerprint = fingerprint_of(bad_proofs ? Presented::b : presented).bytes;
    lock.unlock();
    if (!code || !nonce) return send(c, 403, {}, error_json("pairing-code"));
    auto proof = libclient::expected_invitation_proof(*code, fingerprint, *nonce);
    send(c, 200, {}, nlohmann::json{{"proof", libclient::fingerprint_hex(proof)}}.dump());
  }

  void pair_route(Connection& c, const nlohmann::json& json) {
    std::string code = json.value("code", "");
    std::string name = json.value("deviceName", "");
    std::unique_lock lock(mutex);
    if (std::find(invitations.begin(), invitations.end(), code) == invitations.end()) {
      lock.unlock();
      return send(c, 403, {}, error_json("pairing-code"));
    }
    std::string token = random_hex(32);
    devices[token] = name;
    auto body = nlohmann::json{{"token", token}, {"serverName", server_name}}.dump();
    lock.unlock();
    send(c, 201, {}, body);
  }

  void join_route(Connection& c, const nlohmann::json& json) {
    Join j;
    j.request = random_hex(16);
    j.device_name = json.value("deviceName", "");
    j.commitment = json.value("commitment", "");
    j.server_nonce = *libclient::parse_hex32(random_hex(32));
    std::unique_lock lock(mutex);
    joins.push_back(j);
    auto body = nlohmann::json{{"request", j.request},
                               {"serverNonce", libclient::fingerprint_hex(j.server_nonce)},
                               {"serverName", server_name}}
                    .dump();
    lock.unlock();
    send(c, 202, {}, body);
  }

  void poll_route(Connection& c, const std::string& request, const nlohmann::json& json) {
    auto secret = libclient::parse_hex32(json.value("nonce", ""));
    std::unique_lock lock(mutex);
    Join* j = find_join(request);
    if (!j || j->state == Join::State::expired) {
      lock.unlock();
      return send(c, 404, {}, error_json("no-join"));
    }
    if (!secret || libclient::compute_join_commitment(*secret) != j->commitment) {
      lock.unlock();
      return send(c, 403, {}, error_json("join-secret"));
    }
    // Held open: wake now and then to notice a client that went away.
    while (hold_polls && !stopping && j->state == Join::State::waiting) {
      changed.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      bool gone = c.wait_closed(std::chrono::milliseconds(0));
      lock.lock();
      j = find_join(request);
      if (gone || !j) return;
    }
    Join now = *j;
    lock.unlock();
    switch (now.state) {
      case Join::State::waiting: return send(c, 202, {}, R"({"state":"waiting"})");
      case Join::State::let_in:
        return send(c, 200, {},
                    nlohmann::json{{"state", "letIn"}, {"token", now.token}, {"deviceName", now.let_in_as}}.dump());
      case Join::State::denied: return send(c, 403, {}, error_json("join-denied"));
      case Join::State::expired: return send(c, 404, {}, error_json("no-join"));
    }
  }
};

LibraryServer::LibraryServer() : state_(std::make_shared<State>()) {
  auto state = state_;
  listener_ = std::make_unique<testkit::tls::Listener>(certificate_of(Presented::a),
                                                       [state](testkit::tls::Connection& c) { state->serve(c); });
}

LibraryServer::~LibraryServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  listener_->stop();
}

libclient::ServerAddress LibraryServer::address() const { return {"127.0.0.1", port()}; }
std::uint16_t LibraryServer::port() const { return listener_->port(); }

void LibraryServer::present(Presented which) {
  listener_->set_certificate(certificate_of(which));
  std::lock_guard lock(state_->mutex);
  state_->presented = which;
}

std::string LibraryServer::store_guide(const std::string& id, std::string bytes, const std::string& title,
                                       std::uint32_t steps) {
  std::lock_guard lock(state_->mutex);
  auto& g = state_->guides[id];
  g.etag = sha256_hex(bytes);
  g.bytes = std::move(bytes);
  g.title = title;
  g.steps = steps;
  return g.etag;
}

std::optional<std::string> LibraryServer::guide(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->guides.find(id);
  if (found == state_->guides.end()) return std::nullopt;
  return found->second.bytes;
}

std::size_t LibraryServer::guide_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->guides.size();
}

std::string LibraryServer::add_device(const std::string& name) {
  std::lock_guard lock(state_->mutex);
  std::string token = random_hex(32);
  state_->devices[token] = name;
  return token;
}

void LibraryServer::revoke(const std::string& token) {
  std::lock_guard lock(state_->mutex);
  state_->devices.erase(token);
}

bool LibraryServer::knows_token(const std::string& token) const {
  std::lock_guard lock(state_->mutex);
  return state_->devices.count(token) == 1;
}

void LibraryServer::set_server_name(std::string name) {
  std::lock_guard lock(state_->mutex);
  state_->server_name = std::move(name);
}

void LibraryServer::add_invitation(const std::string& code) {
  std::lock_guard lock(state_->mutex);
  state_->invitations.push_back(code);
}

void LibraryServer::set_next_invitation(std::string code) {
  std::lock_guard lock(state_->mutex);
  state_->next_invitation = std::move(code);
}

void LibraryServer::give_bad_proofs(bool bad) {
  std::lock_guard lock(state_->mutex);
  state_->bad_proofs = bad;
}

std::vector<Join> LibraryServer::joins() const {
  std::lock_guard lock(state_->mutex);
  return state_->joins;
}

void LibraryServer::let_in(const std::string& request, const std::string& device_name) {
  {
    std::lock_guard lock(state_->mutex);
    if (Join* j = state_->find_join(request)) {
      j->state = Join::State::let_in;
      j->token = random_hex(32);
      j->let_in_as = device_name;
      state_->devices[j->token] = device_name;
    }
  }
  state_->changed.notify_all();
}

void LibraryServer::deny(const std::string& request) {
  {
    std::lock_guard lock(state_->mutex);
    if (Join* j = state_->find_join(request)) j->state = Join::State::denied;
  }
  state_->changed.notify_all();
}

void LibraryServer::expire(const std::string& request) {
  {
    std::lock_guard lock(state_->mutex);
    if (Join* j = state_->find_join(request)) j->state = Join::State::expired;
  }
  state_->changed.notify_all();
}

void LibraryServer::hold_polls(bool hold) {
  {
    std::lock_guard lock(state_->mutex);
    state_->hold_polls = hold;
  }
  state_->changed.notify_all();
}

void LibraryServer::set_continue_delay(std::optional<std::chrono::milliseconds> delay) {
  std::lock_guard lock(state_->mutex);
  state_->continue_delay = delay;
}

void LibraryServer::script_next(std::string method, std::string target_prefix, Script script, std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.push_back({std::move(method), std::move(target_prefix), std::move(script), count});
}

void LibraryServer::accept_without_handshake() {
  auto state = state_;
  listener_->set_raw_handler([state](int fd) {
    char byte;
    // Until the client gives up or the server stops.
    while (::read(fd, &byte, 1) > 0) {
    }
  });
}

void LibraryServer::answer_with_junk() {
  listener_->set_raw_handler([](int fd) {
    static const char junk[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] auto n = ::write(fd, junk, sizeof junk - 1);
  });
}

void LibraryServer::serve_tls() { listener_->set_raw_handler(nullptr); }

std::vector<testkit::tls::Request> LibraryServer::wait_requests(std::size_t count) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (requests().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return requests();
}

std::vector<testkit::tls::Request> LibraryServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t LibraryServer::connections() const { return listener_->connections(); }
std::size_t LibraryServer::handshakes() const { return listener_->handshakes(); }
std::size_t LibraryServer::resumed_handshakes() const { return listener_->resumed_handshakes(); }

libclient::LibraryClient client_for(const LibraryServer& server, std::optional<std::string> token, Presented pin) {
  libclient::LibraryClient client =
      libclient::new_library_client(server.address(), libclient::PinnedTrust{fingerprint_of(pin)}, std::move(token));
  client.connect_timeout = std::chrono::seconds(3);
  client.transfer_idle_timeout = std::chrono::seconds(5);
  client.answer_timeout = std::chrono::seconds(10);
  return client;
}

}  // namespace standin
