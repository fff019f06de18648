#include "vorsel/dispatch/update_wiring.hpp"

#include "contracts/feedback.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/record.hpp"
#include "recorder/settings/store.hpp"
#include "vorsel/context.hpp"
#include "vorsel/update/http_updater.hpp"

namespace vorsel::dispatch {

namespace {

vorsel::update::UpdateNeighbours program_update_neighbours() {
  vorsel::update::UpdateNeighbours n;
  n.automatic_updates_on = [] { return recorder::settings::automatic_updates_on(); };
  n.recording_under_way = [] { return recorder::session::session_service().recording_under_way(); };
  n.review_under_way = [] {
    return recorder::session::session_flags().capture_phase.load() ==
           static_cast<std::uint8_t>(recorder::session::SessionPhase::stopped);
  };
  n.guided_run_under_way = [] { return recorder::session::session_flags().run_under_way.load(); };
  n.settle_before_restart = [] { recorder::session::session_service().settle_before_restart(); };
  n.restart = [](const std::vector<std::string>& command_line) { recorder::words::restart_process(command_line); };
  n.set_endpoint = [](json::Ordered& plugins, const std::string& address) {
    set_updater_endpoint(plugins, address, false);
  };
  n.current_version = [] { return recorder::words::product_name().version; };
  n.support_email = [] { return contracts::feedback_contract().supportEmail; };
  n.settings_identifier = std::string(vorsel::kIdentifier);
  return n;
}

}  // namespace

vorsel::update::UpdateService& program_update_service() {
  // Without a manifest address the build has no updater and checks never
  // start.
  static vorsel::update::UpdateService service{program_update_neighbours(), vorsel::update::program_updater()};
  return service;
}

}  // namespace vorsel::dispatch
