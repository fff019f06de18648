#pragma once

// The join the machine policy asks for: a task of its own that pairs this
// computer with the policy's server unless it is paired already, with the
// enrollment code when the policy has one and else by asking the
// administrator. Its progress sits in one process-wide slot that the
// Settings page reads; every change is announced with "library://server".
// Then what a pairing offers others and its end: invitations and leaving.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/server/service.hpp"

namespace vorsel::server {

// ------------------------------------------------------------ managed join

enum class ManagedJoinKind { joining, waiting, unreachable, nameTaken, turnedAway, ranOut, failed };
std::string_view name_of(ManagedJoinKind kind);

struct ManagedJoinState {
  ManagedJoinKind kind = ManagedJoinKind::joining;
  std::string server_name;  // waiting only
  std::string code;         // waiting only: the six digits as "123 456"
  friend bool operator==(const ManagedJoinState&, const ManagedJoinState&) = default;
};
// A state without the waiting fields.
inline ManagedJoinState managed_state_of(ManagedJoinKind kind) { return ManagedJoinState{kind, {}, {}}; }
// {kind} or, while waiting, {kind, serverName, code}.
json::Ordered managed_join_state_json(const ManagedJoinState& state);

inline constexpr std::string_view kManagedJoinThread = "quellmark-managed-join";
inline constexpr std::chrono::seconds kManagedUnreachablePause{300};
inline constexpr std::chrono::seconds kManagedBusyPause{60};
inline constexpr int kLastNameTry = 9;

// The computer's name when it is a valid device name, else the product's.
std::string managed_base_device_name();
// Try 0 is the base itself; try n (1 to 9) keeps as much of the base as
// leaves room for " (n+1)" within 64 characters, trailing blanks trimmed.
std::string device_name_for_try(std::string_view base, int tries);

// Starts the task when the policy names a server and none runs; never waits.
void spawn_managed_join(AppHandle app);
// Forgets a managed pairing the server no longer takes (the reach says
// unpaired or notTheServer) and starts the task again; else nothing.
void rejoin_managed(AppHandle app);
// Whether a task is running now.
bool managed_join_running();

// Replaces the published progress (none empties it), then announces it to
// every window; a failed announcement is ignored.
void publish_managed_join_state(AppHandle app, std::optional<ManagedJoinState> state);
std::optional<ManagedJoinState> published_managed_join_state();
// {address, state} while the policy names a server and the slot holds a
// state; none otherwise.
std::optional<ManagedJoinView> managed_join_view();

// ------------------------------------------------------ invitations, leaving

// A new invitation code from the paired server, with a join link; nothing
// is stored.
Outcome<Invitation, InviteRefusal> invite_server();

inline constexpr std::chrono::seconds kLeaveLimit{5};
// Tells the server this device goes, within kLeaveLimit, and forgets the
// pairing whatever it answered; a managed pairing stays while the policy
// names a server.
void unpair_server(AppHandle app);

}  // namespace vorsel::server
