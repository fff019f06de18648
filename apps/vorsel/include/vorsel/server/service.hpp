#pragma once

// What the app's commands need of the library-server connection: pairing,
// joining, the managed join and the stored pairing.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "vorsel/server/pairing.hpp"

namespace vorsel::server {

using recorder::dispatch::AppHandle;
using recorder::dispatch::Outcome;

enum class PairRefusal {
  badAddress, unreachable, badCode, wrongCode, nameTaken, badName, notInvited, notInPlan, busy, keychain, failed,
};
enum class JoinRefusal {
  badAddress, unreachable, nameTaken, badName, busy, turnedAway, ranOut, notTheServer, notInPlan, notAsked,
  keychain, failed,
};
enum class InviteRefusal { notPaired, unpaired, unreachable, failed };
std::string_view name_of(PairRefusal refusal);
std::string_view name_of(JoinRefusal refusal);
std::string_view name_of(InviteRefusal refusal);

// Records the connection writes itself, their members in declared order.
using ServerView = json::Ordered;
using Invitation = json::Ordered;
using JoinAsked = json::Ordered;
using JoinLink = json::Value;
using ManagedJoinView = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  virtual Outcome<ServerView, PairRefusal> join_by_invitation(AppHandle, const std::string& /*address*/,
                                                              const std::string& /*code*/,
                                                              const std::string& /*device*/) {
    recorder::dispatch::unwired();
  }
  virtual void unpair_server(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<Invitation, InviteRefusal> invite_server(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<JoinAsked, JoinRefusal> ask_to_join(const std::string& /*address*/, const std::string& /*device*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<ServerView, JoinRefusal> wait_to_join(AppHandle) { recorder::dispatch::unwired(); }
  virtual void cancel_pending_join() { recorder::dispatch::unwired(); }
  virtual std::optional<JoinLink> take_opened_join_link() { recorder::dispatch::unwired(); }
  virtual std::optional<ManagedJoinView> managed_join_view() { recorder::dispatch::unwired(); }
  virtual void spawn_managed_join(AppHandle) { recorder::dispatch::unwired(); }
  virtual void rejoin_managed(AppHandle) { recorder::dispatch::unwired(); }
  // Nothing when library-server.json is missing or unreadable.
  virtual std::optional<Paired> load_paired_server(AppHandle) { recorder::dispatch::unwired(); }
  virtual ServerView library_server_view(AppHandle, const Paired&) { recorder::dispatch::unwired(); }
};

}  // namespace vorsel::server
