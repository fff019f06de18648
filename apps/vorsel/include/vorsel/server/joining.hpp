#pragma once

// Joining a library server: by invitation code, proven by the server before
// the code is sent, and by asking the administrator to let this device in
// while both sides show the same six digits. Every call blocks the thread
// that makes it (a pool thread) and holds no lock across a request.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libclient/address.hpp"
#include "libclient/client.hpp"
#include "libclient/codes.hpp"
#include "libclient/fingerprint.hpp"
#include "libclient/transport.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/server/service.hpp"

namespace vorsel::server {

template <class T, class E>
using Either = std::variant<T, E>;

// ------------------------------------------------------------ invitation

struct Verified {
  TrustKind trust = TrustKind::pinned;
  libclient::Fingerprint fingerprint;
};

// First contact, the policy's pin, the trust and the server's proof.
Either<Verified, PairRefusal> verify_invited_server(const libclient::ServerAddress& address,
                                                    const libclient::InvitationCode& code,
                                                    const std::optional<libclient::Fingerprint>& expected,
                                                    const libclient::ClientLimits& limits = libclient::default_client_limits());
// POST /v1/pair over a connection pinned to the verified fingerprint.
Either<Pairing, PairRefusal> pair_with_server(const libclient::ServerAddress& address,
                                              const libclient::InvitationCode& code, std::string_view device,
                                              const Verified& verified,
                                              const libclient::ClientLimits& limits = libclient::default_client_limits());

Outcome<ServerView, PairRefusal> join_by_invitation(AppHandle app, std::string_view address, std::string_view code,
                                                    std::string_view device);

// ---------------------------------------------------------------- asking

// What the device keeps while the administrator decides.
struct PendingJoin {
  libclient::LibraryClient polling;  // pinned to the fingerprint, no token
  libclient::ServerAddress address;
  std::string request;
  std::string code;  // six digits
  std::string server_name;
  libclient::Fingerprint fingerprint;
  libclient::Bytes32 secret{};
  TrustKind trust = TrustKind::pinned;
};

// The cancel of one pending join: once fired it stays fired, ends the
// pauses of its waits and drops the poll each has in flight.
class JoinCancelSignal {
 public:
  // A cancel for one wait's polls; already cancelled when the signal fired.
  std::shared_ptr<libclient::Cancel> for_wait();
  void fire();
  bool fired() const;
  // Waits `time` on the process clock; false when the signal fired first.
  bool pause(std::chrono::milliseconds time);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool fired_ = false;
  std::vector<std::weak_ptr<libclient::Cancel>> waits_;
};

// POST /v1/join on a capturing connection; unreachable, nameTaken,
// badName, busy, notTheServer or failed.
Either<PendingJoin, JoinRefusal> request_join(const libclient::ServerAddress& address, std::string_view device,
                                              const libclient::ClientLimits& limits = libclient::default_client_limits());

// Gives up the pending join, if any, and fires its cancel.
void cancel_pending_join();
Outcome<JoinAsked, JoinRefusal> ask_to_join(std::string_view address, std::string_view device);
Outcome<ServerView, JoinRefusal> wait_to_join(AppHandle app);

// Tests: the pending join, if any.
std::shared_ptr<const PendingJoin> pending_join_for_tests();

inline constexpr std::chrono::seconds kWaitDeadline{600};
inline constexpr std::chrono::seconds kUnreachablePause{3};
// A "waiting" answer that came back sooner than this is followed by the next
// poll only this long after the previous one began.
inline constexpr std::chrono::seconds kShortestPollCycle{1};

}  // namespace vorsel::server
