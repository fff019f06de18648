#include "vorsel/server/program_server.hpp"

#include <mutex>

#include "vorsel/server/join_link.hpp"
#include "vorsel/server/joining.hpp"
#include "vorsel/server/pairing.hpp"

namespace vorsel::server {

namespace {

struct ManagedState {
  std::mutex mutex;
  std::optional<ManagedJoinView> state;
};
ManagedState& managed_state() {
  static auto* held = new ManagedState();
  return *held;
}

}  // namespace

Outcome<ServerView, PairRefusal> ProgramServer::join_by_invitation(AppHandle app, const std::string& address,
                                                                   const std::string& code,
                                                                   const std::string& device) {
  return server::join_by_invitation(app, address, code, device);
}

Outcome<JoinAsked, JoinRefusal> ProgramServer::ask_to_join(const std::string& address, const std::string& device) {
  return server::ask_to_join(address, device);
}

Outcome<ServerView, JoinRefusal> ProgramServer::wait_to_join(AppHandle app) { return server::wait_to_join(app); }

void ProgramServer::cancel_pending_join() { server::cancel_pending_join(); }

std::optional<Paired> ProgramServer::load_paired_server(AppHandle) { return server::load_paired_server(); }

ServerView ProgramServer::library_server_view(AppHandle, const Paired& paired) {
  return server::library_server_view(paired);
}

std::optional<ManagedJoinView> ProgramServer::managed_join_view() {
  std::lock_guard lock(managed_state().mutex);
  return managed_state().state;
}

std::optional<JoinLink> ProgramServer::take_opened_join_link() { return server::take_opened_join_link(); }

void publish_managed_join_state(std::optional<ManagedJoinView> state) {
  std::lock_guard lock(managed_state().mutex);
  managed_state().state = std::move(state);
}

std::optional<library::Pairing> ProgramServer::paired() {
  auto stored = server::load_paired_server();
  if (!stored) return std::nullopt;
  return library::Pairing{stored->server, stored->address};
}

library::Reach ProgramServer::reach() { return static_cast<library::Reach>(server_reach()); }

void ProgramServer::mark_guide_deleted(const std::string& id) { mark_server_guide_deleted(id); }

ProgramServer& program_server() {
  static auto* server = new ProgramServer();
  return *server;
}

}  // namespace vorsel::server
