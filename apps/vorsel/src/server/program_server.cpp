#include "vorsel/server/program_server.hpp"

#include "vorsel/server/join_link.hpp"
#include "vorsel/server/joining.hpp"
#include "vorsel/server/managed.hpp"
#include "vorsel/server/pairing.hpp"

namespace vorsel::server {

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

std::optional<ManagedJoinView> ProgramServer::managed_join_view() { return server::managed_join_view(); }

void ProgramServer::spawn_managed_join(AppHandle app) { server::spawn_managed_join(app); }

void ProgramServer::rejoin_managed(AppHandle app) { server::rejoin_managed(app); }

Outcome<Invitation, InviteRefusal> ProgramServer::invite_server(AppHandle) { return server::invite_server(); }

void ProgramServer::unpair_server(AppHandle app) { server::unpair_server(app); }

std::optional<JoinLink> ProgramServer::take_opened_join_link() { return server::take_opened_join_link(); }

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
