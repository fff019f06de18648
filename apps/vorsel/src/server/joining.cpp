#include "vorsel/server/joining.hpp"

#include <algorithm>

#include "contracts/measures.hpp"
#include "libclient/join.hpp"
#include "libclient/pairing.hpp"
#include "libclient/tls.hpp"
#include "platform/clock.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {

namespace {

using libclient::ClientError;
using libclient::ClientErrorKind;

std::string trimmed(std::string_view text) { return std::string(contracts::trim_white_space(text)); }

bool refused_with(const ClientError& error, std::string_view code) {
  return error.kind == ClientErrorKind::Refused && error.code == code;
}

// The pin the policy sets for this very address (same host text, same port).
std::optional<libclient::Fingerprint> policy_pin_for(const libclient::ServerAddress& address) {
  const auto& policy = read_machine_policy();
  if (!policy.fingerprint || !policy_names(policy, address)) return std::nullopt;
  return policy.fingerprint;
}

PairRefusal proof_refusal(const ClientError& error) {
  if (refused_with(error, "pairing-code")) return PairRefusal::wrongCode;
  if (refused_with(error, "rate-limited")) return PairRefusal::busy;
  if (error.kind == ClientErrorKind::NotTheServer) return PairRefusal::notInvited;
  if (error.kind == ClientErrorKind::Unreachable) return PairRefusal::unreachable;
  return PairRefusal::failed;
}

PairRefusal pairing_refusal(const ClientError& error) {
  if (error.kind == ClientErrorKind::Unreachable || error.kind == ClientErrorKind::NotTheServer) {
    return PairRefusal::unreachable;
  }
  if (refused_with(error, "device-name")) return PairRefusal::badName;
  if (refused_with(error, "device-name-taken")) return PairRefusal::nameTaken;
  if (refused_with(error, "pairing-code")) return PairRefusal::wrongCode;
  if (refused_with(error, "rate-limited")) return PairRefusal::busy;
  return PairRefusal::failed;
}

JoinRefusal request_refusal(const ClientError& error) {
  if (error.kind == ClientErrorKind::Unreachable || error.kind == ClientErrorKind::NotTheServer) {
    return JoinRefusal::unreachable;
  }
  if (refused_with(error, "device-name-taken")) return JoinRefusal::nameTaken;
  if (refused_with(error, "device-name")) return JoinRefusal::badName;
  if (refused_with(error, "rate-limited")) return JoinRefusal::busy;
  return JoinRefusal::failed;
}

JoinRefusal poll_refusal(const ClientError& error) {
  if (error.kind == ClientErrorKind::NotFound) return JoinRefusal::ranOut;
  if (error.kind == ClientErrorKind::NotTheServer) return JoinRefusal::notTheServer;
  if (refused_with(error, "join-denied")) return JoinRefusal::turnedAway;
  return JoinRefusal::failed;
}

// ---- the one pending join of the process

struct Slot {
  std::string device;
  std::shared_ptr<const PendingJoin> pending;
  std::shared_ptr<JoinCancelSignal> cancel;
};

std::mutex& slot_mutex() {
  static std::mutex mutex;
  return mutex;
}
Slot& slot() {
  static Slot held;
  return held;
}

// Empties the slot, but only while it still holds this join: a newer ask
// may have put its own there.
void empty_slot_of(const std::shared_ptr<const PendingJoin>& pending) {
  Slot dropped;
  std::lock_guard lock(slot_mutex());
  if (slot().pending == pending) dropped = std::exchange(slot(), Slot{});
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point when) {
  const auto now = platform::clock().steady_now();
  if (when <= now) return std::chrono::milliseconds{0};
  return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

}  // namespace

// ------------------------------------------------------------ invitation

Either<Verified, PairRefusal> verify_invited_server(const libclient::ServerAddress& address,
                                                    const libclient::InvitationCode& code,
                                                    const std::optional<libclient::Fingerprint>& expected,
                                                    const libclient::ClientLimits& limits) {
  auto captured = libclient::capture_server_certificate(address, limits);
  if (!captured) return PairRefusal::unreachable;
  if (expected && !libclient::same_32_bytes(expected->bytes, captured->fingerprint.bytes)) {
    return PairRefusal::notInvited;
  }
  Verified verified;
  verified.fingerprint = captured->fingerprint;
  verified.trust = !expected && captured->system_ok ? TrustKind::system : TrustKind::pinned;
  const auto pinned =
      libclient::unpaired_client(address, libclient::pinned_tls_config(verified.fingerprint), limits);
  auto proven = libclient::request_invitation_proof(pinned, verified.fingerprint, code);
  if (!proven) return proof_refusal(proven.error());
  return verified;
}

Either<Pairing, PairRefusal> pair_with_server(const libclient::ServerAddress& address,
                                              const libclient::InvitationCode& code, std::string_view device,
                                              const Verified& verified, const libclient::ClientLimits& limits) {
  const auto pinned =
      libclient::unpaired_client(address, libclient::pinned_tls_config(verified.fingerprint), limits);
  const std::string name = trimmed(device);
  auto paired = libclient::request_pairing(pinned, code, name);
  if (!paired) return pairing_refusal(paired.error());
  Pairing pairing;
  pairing.address = address;
  pairing.token = std::move(paired->token);
  pairing.server_name = std::move(paired->serverName);
  pairing.device_name = name;
  pairing.fingerprint = verified.fingerprint;
  pairing.trust = verified.trust;
  return pairing;
}

Outcome<ServerView, PairRefusal> join_by_invitation(AppHandle app, std::string_view address_text,
                                                    std::string_view code_text, std::string_view device) {
  auto address = libclient::parse_server_address(address_text);
  if (!address) return PairRefusal::badAddress;
  auto code = libclient::parse_invitation_code(code_text);
  if (!code) return PairRefusal::badCode;
  const std::string name = trimmed(device);
  if (!libclient::is_valid_device_name(name)) return PairRefusal::badName;

  auto verified = verify_invited_server(*address, *code, policy_pin_for(*address));
  if (auto* refusal = std::get_if<PairRefusal>(&verified)) return *refusal;
  auto pairing = pair_with_server(*address, *code, name, std::get<Verified>(verified));
  if (auto* refusal = std::get_if<PairRefusal>(&pairing)) return *refusal;

  const bool managed = policy_names(read_machine_policy(), *address);
  auto view = save_pairing(app, std::get<Pairing>(pairing), name, managed);
  if (!view) return PairRefusal::keychain;
  return std::move(*view);
}

// ---------------------------------------------------------------- asking

std::shared_ptr<libclient::Cancel> JoinCancelSignal::for_wait() {
  auto cancel = std::make_shared<libclient::Cancel>();
  std::lock_guard lock(mutex_);
  if (fired_) {
    cancel->cancel();
  } else {
    std::erase_if(waits_, [](const auto& wait) { return wait.expired(); });
    waits_.push_back(cancel);
  }
  return cancel;
}

void JoinCancelSignal::fire() {
  std::vector<std::weak_ptr<libclient::Cancel>> waits;
  {
    std::lock_guard lock(mutex_);
    fired_ = true;
    waits.swap(waits_);
  }
  changed_.notify_all();
  for (auto& wait : waits) {
    if (auto cancel = wait.lock()) cancel->cancel();
  }
}

bool JoinCancelSignal::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

bool JoinCancelSignal::pause(std::chrono::milliseconds time) {
  // The process clock decides when the pause is over; a fake clock moves
  // it, so the wait looks again every few milliseconds of real time.
  const auto end = platform::clock().steady_now() + time;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (fired_) return false;
    const auto left = until(end);
    if (left.count() == 0) return true;
    changed_.wait_for(lock, std::min(left, std::chrono::milliseconds{20}));
  }
}

Either<PendingJoin, JoinRefusal> request_join(const libclient::ServerAddress& address, std::string_view device,
                                              const libclient::ClientLimits& limits) {
  const std::string name = trimmed(device);
  auto requested = libclient::request_join(address, name, limits);
  if (!requested) return request_refusal(requested.error());
  const auto& captured = requested->captured;

  PendingJoin pending;
  pending.polling = libclient::unpaired_client(address, libclient::pinned_tls_config(captured.fingerprint), limits);
  pending.address = address;
  pending.request = requested->started.request;
  pending.code = libclient::derive_confirmation_code(captured.fingerprint.bytes, requested->secret,
                                                     requested->started.serverNonce);
  pending.server_name = trimmed(requested->started.serverName);
  pending.fingerprint = captured.fingerprint;
  pending.secret = requested->secret;
  pending.trust = captured.system_ok ? TrustKind::system : TrustKind::pinned;

  if (auto pin = policy_pin_for(address); pin && !libclient::same_32_bytes(pin->bytes, captured.fingerprint.bytes)) {
    return JoinRefusal::notTheServer;
  }
  return pending;
}

void cancel_pending_join() {
  Slot taken;
  {
    std::lock_guard lock(slot_mutex());
    taken = std::exchange(slot(), Slot{});
  }
  if (taken.cancel) taken.cancel->fire();
}

Outcome<JoinAsked, JoinRefusal> ask_to_join(std::string_view address_text, std::string_view device) {
  cancel_pending_join();
  auto address = libclient::parse_server_address(address_text);
  if (!address) return JoinRefusal::badAddress;
  const std::string name = trimmed(device);
  if (!libclient::is_valid_device_name(name)) return JoinRefusal::badName;

  auto requested = server::request_join(*address, name);
  if (auto* refusal = std::get_if<JoinRefusal>(&requested)) return *refusal;
  auto pending = std::make_shared<const PendingJoin>(std::move(std::get<PendingJoin>(requested)));

  json::Ordered answer = json::Ordered::object();
  answer["serverName"] = pending->server_name;
  answer["code"] = libclient::group_confirmation_code(pending->code);
  Slot replaced;
  {
    std::lock_guard lock(slot_mutex());
    replaced = std::exchange(slot(), Slot{name, std::move(pending), std::make_shared<JoinCancelSignal>()});
  }
  return answer;
}

Outcome<ServerView, JoinRefusal> wait_to_join(AppHandle app) {
  Slot held;
  {
    std::lock_guard lock(slot_mutex());
    held = slot();
  }
  if (!held.pending) return JoinRefusal::notAsked;
  const auto& pending = held.pending;
  auto cancel = held.cancel->for_wait();
  const auto deadline = platform::clock().steady_now() + kWaitDeadline;

  for (;;) {
    if (held.cancel->fired()) return JoinRefusal::notAsked;
    const auto began = platform::clock().steady_now();
    auto poll = libclient::poll_join_answer(pending->polling, pending->request, pending->secret, cancel);
    if (held.cancel->fired()) return JoinRefusal::notAsked;
    if (!poll) {
      const ClientError& error = poll.error();
      if (error.kind == ClientErrorKind::Unreachable) {
        if (platform::clock().steady_now() < deadline) {
          if (!held.cancel->pause(kUnreachablePause)) return JoinRefusal::notAsked;
          continue;
        }
        empty_slot_of(pending);
        return JoinRefusal::ranOut;
      }
      empty_slot_of(pending);
      return poll_refusal(error);
    }
    if (std::holds_alternative<libclient::JoinCancelled>(*poll)) return JoinRefusal::notAsked;
    if (std::holds_alternative<libclient::JoinWaiting>(*poll)) {
      // A poll the server held is followed at once; one it answered at
      // once waits out the rest of a second, so that a server that does
      // not hold polls gets no storm of connections.
      const auto next = began + kShortestPollCycle;
      if (platform::clock().steady_now() < next && !held.cancel->pause(until(next))) return JoinRefusal::notAsked;
      continue;
    }

    const auto& let_in = std::get<libclient::JoinLetIn>(*poll);
    empty_slot_of(pending);
    if (held.cancel->fired()) return JoinRefusal::notAsked;
    Pairing pairing;
    pairing.address = pending->address;
    pairing.token = let_in.token;
    pairing.server_name = pending->server_name;
    // The server's own name for this device counts only when it is a
    // valid device name; the next check-in brings it otherwise.
    if (libclient::is_valid_device_name(let_in.deviceName)) pairing.device_name = trimmed(let_in.deviceName);
    pairing.fingerprint = pending->fingerprint;
    pairing.trust = pending->trust;
    const bool managed = policy_names(read_machine_policy(), pending->address);
    auto view = save_pairing(app, pairing, held.device, managed);
    if (!view) return JoinRefusal::keychain;
    return std::move(*view);
  }
}

std::shared_ptr<const PendingJoin> pending_join_for_tests() {
  std::lock_guard lock(slot_mutex());
  return slot().pending;
}

}  // namespace vorsel::server
