#include "vorsel/server/managed.hpp"

#include <atomic>
#include <mutex>
#include <variant>

#include "contracts/measures.hpp"
#include "libclient/codes.hpp"
#include "libclient/join.hpp"
#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "platform/threads.hpp"
#include "vorsel/context.hpp"
#include "vorsel/server/joining.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {

namespace {

using libclient::ClientError;
using libclient::ClientErrorKind;

constexpr std::string_view kKindNames[] = {"joining", "waiting", "unreachable", "nameTaken",
                                           "turnedAway", "ranOut", "failed"};
constexpr std::size_t kLongestDeviceName = 64;

struct Progress {
  std::mutex mutex;
  std::optional<ManagedJoinState> state;
};
Progress& progress() {
  static auto* held = new Progress();
  return *held;
}

std::atomic<bool>& running() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The length of the UTF-8 sequence that `lead` begins.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return 4;
}

// The first `count` Unicode scalars of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += sequence_length(static_cast<unsigned char>(text[at]));
  }
  return text.substr(0, std::min(at, text.size()));
}

using Attempt = std::variant<Pairing, ManagedJoinKind>;

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point when) {
  const auto now = platform::clock().steady_now();
  if (when <= now) return std::chrono::milliseconds{0};
  return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

// With the enrollment code: first contact and the server's proof, then
// POST /v1/pair. The trust the proof settled is kept in `remembered` for the
// task's later passes, and forgotten only when the server is out of reach.
Attempt enroll(const MachinePolicy& policy, std::string_view device, std::optional<Verified>& remembered) {
  for (;;) {
    std::optional<PairRefusal> refusal;
    if (!remembered) {
      auto verified = verify_invited_server(*policy.address, *policy.enrollment_code, policy.fingerprint);
      if (auto* refused = std::get_if<PairRefusal>(&verified)) {
        refusal = *refused;
      } else {
        remembered = std::get<Verified>(verified);
      }
    }
    if (!refusal) {
      auto paired = pair_with_server(*policy.address, *policy.enrollment_code, device, *remembered);
      if (auto* pairing = std::get_if<Pairing>(&paired)) return std::move(*pairing);
      refusal = std::get<PairRefusal>(paired);
    }
    switch (*refusal) {
      case PairRefusal::unreachable:
        remembered.reset();
        return ManagedJoinKind::unreachable;
      case PairRefusal::nameTaken:
        return ManagedJoinKind::nameTaken;
      case PairRefusal::busy:
        platform::sleep_for(kManagedBusyPause);
        continue;
      default:
        return ManagedJoinKind::failed;
    }
  }
}

ManagedJoinKind poll_failure(const ClientError& error) {
  if (error.kind == ClientErrorKind::NotFound) return ManagedJoinKind::ranOut;
  if (error.kind == ClientErrorKind::Refused && error.code == "join-denied") return ManagedJoinKind::turnedAway;
  return ManagedJoinKind::failed;
}

// Without a code: POST /v1/join, then polls until the administrator
// decides. Connection failures are retried every 3 s until 600 s after
// the request; "waiting" answers are followed as long as they come.
Attempt ask_administrator(AppHandle app, const MachinePolicy& policy, std::string_view device) {
  auto requested = server::request_join(*policy.address, device);
  if (auto* refusal = std::get_if<JoinRefusal>(&requested)) {
    switch (*refusal) {
      case JoinRefusal::unreachable:
      case JoinRefusal::busy:
        return ManagedJoinKind::unreachable;
      case JoinRefusal::nameTaken:
        return ManagedJoinKind::nameTaken;
      default:
        return ManagedJoinKind::failed;
    }
  }
  const PendingJoin pending = std::move(std::get<PendingJoin>(requested));
  publish_managed_join_state(app, ManagedJoinState{ManagedJoinKind::waiting, pending.server_name,
                                                   libclient::group_confirmation_code(pending.code)});
  const auto deadline = platform::clock().steady_now() + kWaitDeadline;

  for (;;) {
    const auto began = platform::clock().steady_now();
    auto poll = libclient::poll_join_answer(pending.polling, pending.request, pending.secret, nullptr);
    if (!poll) {
      if (poll.error().kind != ClientErrorKind::Unreachable) return poll_failure(poll.error());
      if (platform::clock().steady_now() >= deadline) return ManagedJoinKind::ranOut;
      platform::sleep_for(kUnreachablePause);
      continue;
    }
    if (std::holds_alternative<libclient::JoinWaiting>(*poll)) {
      // As the join page's wait does: a poll the server held is followed
      // at once, one it answered at once only a second after it began.
      const auto next = began + kShortestPollCycle;
      if (auto left = left_until(next); left.count() > 0) platform::sleep_for(left);
      continue;
    }
    if (!std::holds_alternative<libclient::JoinLetIn>(*poll)) return ManagedJoinKind::failed;

    const auto& let_in = std::get<libclient::JoinLetIn>(*poll);
    Pairing pairing;
    pairing.address = pending.address;
    pairing.token = let_in.token;
    pairing.server_name = pending.server_name;
    if (libclient::is_valid_device_name(let_in.deviceName)) {
      pairing.device_name = std::string(contracts::trim_white_space(let_in.deviceName));
    }
    pairing.fingerprint = policy.fingerprint ? *policy.fingerprint : pending.fingerprint;
    pairing.trust = policy.fingerprint ? TrustKind::pinned : pending.trust;
    return pairing;
  }
}

// Marks a stored pairing with the policy's own server managed; any stored
// pairing ends the task.
void keep_stored_pairing(const MachinePolicy& policy, const Paired& stored) {
  auto address = libclient::parse_server_address(stored.address);
  if (!address || !policy_names(policy, *address) || stored.managed) return;
  (void)update_paired(pairing_generation(), [&policy](Paired& paired) {
    auto now = libclient::parse_server_address(paired.address);
    if (paired.managed || !now || !policy_names(policy, *now)) return false;
    paired.managed = true;
    return true;
  });
}

void run_managed_join(AppHandle app, const MachinePolicy& policy) {
  const std::string base = managed_base_device_name();
  int tries = 0;
  std::optional<Verified> remembered;
  for (;;) {
    if (auto stored = load_paired_server()) {
      keep_stored_pairing(policy, *stored);
      publish_managed_join_state(app, std::nullopt);
      return;
    }
    const std::string device = device_name_for_try(base, tries);
    publish_managed_join_state(app, managed_state_of(ManagedJoinKind::joining));
    Attempt attempt =
        policy.enrollment_code ? enroll(policy, device, remembered) : ask_administrator(app, policy, device);

    if (auto* pairing = std::get_if<Pairing>(&attempt)) {
      publish_managed_join_state(app, std::nullopt);
      if (!save_pairing(app, *pairing, device, true)) {
        publish_managed_join_state(app, managed_state_of(ManagedJoinKind::failed));
      }
      return;
    }
    const ManagedJoinKind failure = std::get<ManagedJoinKind>(attempt);
    if (failure == ManagedJoinKind::unreachable) {
      publish_managed_join_state(app, managed_state_of(failure));
      platform::sleep_for(kManagedUnreachablePause);
      continue;
    }
    if (failure == ManagedJoinKind::nameTaken && tries < kLastNameTry) {
      ++tries;
      continue;
    }
    publish_managed_join_state(app, managed_state_of(failure));
    return;
  }
}

// Clears the running flag on every way out of the task, a throw included.
struct RunningFlag {
  RunningFlag() = default;
  RunningFlag(RunningFlag&& other) noexcept : held(std::exchange(other.held, false)) {}
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
  RunningFlag& operator=(RunningFlag&&) = delete;
  ~RunningFlag() {
    if (held) running().store(false, std::memory_order_release);
  }
  bool held = true;
};

}  // namespace

std::string_view name_of(ManagedJoinKind kind) { return kKindNames[static_cast<int>(kind)]; }

json::Ordered managed_join_state_json(const ManagedJoinState& state) {
  json::Ordered out = json::Ordered::object();
  out["kind"] = std::string(name_of(state.kind));
  if (state.kind == ManagedJoinKind::waiting) {
    out["serverName"] = state.server_name;
    out["code"] = state.code;
  }
  return out;
}

std::string managed_base_device_name() {
  auto name = platform::system::get().computer_name();
  if (name && libclient::is_valid_device_name(*name)) return std::string(contracts::trim_white_space(*name));
  return std::string(kProductName);
}

std::string device_name_for_try(std::string_view base, int tries) {
  if (tries <= 0) return std::string(base);
  const std::string suffix = " (" + std::to_string(tries + 1) + ")";
  const auto kept = contracts::trim_white_space(first_scalars(base, kLongestDeviceName - suffix.size()));
  return std::string(kept) + suffix;
}

void spawn_managed_join(AppHandle app) {
  const MachinePolicy& policy = read_machine_policy();
  if (!policy.address) return;
  if (running().exchange(true, std::memory_order_acq_rel)) return;
  MachinePolicy copied = policy;
  auto started = platform::threads::spawn_detached(
      kManagedJoinThread, [app, copied = std::move(copied), flag = RunningFlag{}]() { run_managed_join(app, copied); });
  // A body that never ran let go of its flag as it was destroyed.
  (void)started;
}

void rejoin_managed(AppHandle app) {
  const Reach reach = server_reach();
  if (reach != Reach::unpaired && reach != Reach::notTheServer) return;
  auto stored = load_paired_server();
  if (!stored || !stored->managed) return;
  forget_pairing(app);
  spawn_managed_join(app);
}

bool managed_join_running() { return running().load(std::memory_order_acquire); }

void publish_managed_join_state(AppHandle app, std::optional<ManagedJoinState> state) {
  {
    std::lock_guard lock(progress().mutex);
    progress().state = std::move(state);
  }
  if (app.shell) app.shell->emit_all("library://server", nullptr);
}

std::optional<ManagedJoinState> published_managed_join_state() {
  std::lock_guard lock(progress().mutex);
  return progress().state;
}

std::optional<ManagedJoinView> managed_join_view() {
  const MachinePolicy& policy = read_machine_policy();
  if (!policy.address) return std::nullopt;
  auto state = published_managed_join_state();
  if (!state) return std::nullopt;
  json::Ordered view = json::Ordered::object();
  view["address"] = libclient::format_server_address(*policy.address);
  view["state"] = managed_join_state_json(*state);
  return view;
}

}  // namespace vorsel::server
