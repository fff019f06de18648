#pragma once

// The program's library-server connection: the command bodies of joining
// and of the stored pairing, and what the guide library asks of the pairing.

#include "vorsel/library/program_library.hpp"
#include "vorsel/server/service.hpp"

namespace vorsel::server {

class ProgramServer final : public Service, public library::ServerSide {
 public:
  Outcome<ServerView, PairRefusal> join_by_invitation(AppHandle app, const std::string& address,
                                                      const std::string& code, const std::string& device) override;
  Outcome<JoinAsked, JoinRefusal> ask_to_join(const std::string& address, const std::string& device) override;
  Outcome<ServerView, JoinRefusal> wait_to_join(AppHandle app) override;
  void cancel_pending_join() override;
  std::optional<Paired> load_paired_server(AppHandle app) override;
  ServerView library_server_view(AppHandle app, const Paired& paired) override;
  // The state the managed join last published; none while no managed join
  // runs or waits, which the pages show as nothing to report.
  std::optional<ManagedJoinView> managed_join_view() override;
  void spawn_managed_join(AppHandle app) override;
  void rejoin_managed(AppHandle app) override;
  Outcome<Invitation, InviteRefusal> invite_server(AppHandle app) override;
  void unpair_server(AppHandle app) override;
  std::optional<JoinLink> take_opened_join_link() override;

  // library::ServerSide
  std::optional<library::Pairing> paired() override;
  library::Reach reach() override;
  void mark_guide_deleted(const std::string& id) override;
};

// Made on first use and kept until exit.
ProgramServer& program_server();

}  // namespace vorsel::server
