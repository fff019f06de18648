#pragma once

// The owner of the update state: the one record of what the update work
// found and where it stands, the automatic schedule, the offer of a found
// update, dismissal, the Software Update window, and the help line.
// The network work is the `Updater`'s.
//
// Lock order: the update lock, then the preferences lock (read through
// `automatic_updates_on`); never the reverse. The update lock is released
// before any event, post, task start or window lookup.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/program/updates_service.hpp"
#include "vorsel/update/updater.hpp"

namespace vorsel::update {

using recorder::dispatch::AppHandle;
using recorder::dispatch::Failed;
using recorder::dispatch::Nothing;
using recorder::dispatch::Outcome;
using recorder::updates::HelpView;
using recorder::updates::UpdateState;

// The update manifest's address: the build's address text, trimmed, when it
// parses as a URL whose scheme is exactly https; none otherwise. Decided
// once per process.
const std::optional<std::string>& update_manifest_url();
// Whether this build updates itself.
bool updater_available();
// Tests: the address (or none) that `update_manifest_url` answers from now
// on, whatever the build says.
void set_manifest_address_for_tests(std::optional<std::string> address);

// Whether an address text is one the program accepts.
std::optional<std::string> usable_manifest_address(std::string_view text);

// What the owner reads of the rest of the program. Each flag is read
// without a lock.
struct UpdateNeighbours {
  std::function<bool()> automatic_updates_on;
  std::function<bool()> recording_under_way;
  std::function<bool()> review_under_way;
  std::function<bool()> guided_run_under_way;
  // Main thread, just before the restart after an install.
  std::function<void()> settle_before_restart;
  // Starts the program with this command line and ends this one.
  std::function<void(const std::vector<std::string>& command_line)> restart;
  // Points the plug-in settings' updater at the address, over HTTPS only.
  std::function<void(json::Ordered& plugins, const std::string& address)> set_endpoint;
  // The running version, as `current`; read when asked, as start-up sets it.
  std::function<std::string()> current_version;
  // The address support is reached at.
  std::function<std::string()> support_email;
  // Whose preferences hold the crash-report setting.
  std::string settings_identifier;
};

inline constexpr double kUpdateWindowWidth = 440;
inline constexpr double kUpdateWindowHeight = 204;
inline constexpr double kUpdateWindowHeightWithNotes = 356;
inline constexpr std::int64_t kCheckAgainAfterMs = 21'600'000;
inline constexpr std::chrono::milliseconds kUserCheckAtLeast{900};
inline constexpr std::chrono::milliseconds kProgressEvery{100};
// How long a pass of the schedule waits for the main thread's answer on
// the window.
inline constexpr std::chrono::milliseconds kWindowQuestionWait{2'000};

class UpdateService final : public recorder::updates::Service {
 public:
  UpdateService(UpdateNeighbours neighbours, std::shared_ptr<Updater> updater);

  UpdateState update_state() override;
  bool updates_itself() override { return updater_available(); }
  void start_update_check(AppHandle app) override { start_update_check(app, CheckOrigin::command); }
  void start_update_check(AppHandle app, CheckOrigin origin);
  void install_update(AppHandle app) override;
  void dismiss_found_update(AppHandle app) override;
  HelpView help_view() override;
  void override_updater_config(json::Ordered& plugins) override;
  void open_update_window(AppHandle app) override;
  void hide_update_window(AppHandle app) override;
  void check_from_tray(AppHandle app) override;
  void start_update_schedule(AppHandle app) override;
  void check_updates_when_due(AppHandle app) override;
  // Crash reports: the switch, and the client started at most once.
  void start_crash_reports(bool allowed) override;
  Outcome<Nothing, Failed> set_crash_reports(bool on) override;

  // Sends update://state and resizes the window to the notes.
  void emit_update_state(AppHandle app);
  void offer_found_update(AppHandle app);
  void post_open_update_window(AppHandle app);

  // The updater from now on; none: checks fail.
  void set_updater(std::shared_ptr<Updater> updater);

 private:
  struct Store {
    UpdatePhase phase = UpdatePhase::idle;
    std::optional<UpdateReason> reason;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<FoundUpdate> pending;
    std::optional<std::string> dismissed;
    bool offer_pending = false;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::chrono::steady_clock::time_point> last_progress_emit;
    std::optional<std::int64_t> last_check_started_ms;
    // The window showed when a recording put it away.
    bool back_after_busy = false;
  };

  std::shared_ptr<Updater> updater() const;
  std::optional<UpdateReason> busy_reason() const;
  void run_check(AppHandle app, CheckOrigin origin);
  void run_download(AppHandle app, FoundUpdate update);
  void note_download_progress(AppHandle app, std::uint64_t length, std::optional<std::uint64_t> total);
  void fail_install(AppHandle app, std::optional<UpdateReason> reason);
  void set_phase(Store& s, UpdatePhase phase);
  // 440 wide; 356 high with notes, 204 without. Main thread; a missing
  // window is skipped.
  static void fit_update_window(platform::shell::Shell& shell, bool notes);
  // Hides the window and remembers it in the hidden-window set.
  void put_update_window_away(AppHandle app);
  // Reopens a window a recording put away, once nothing is under way.
  void bring_back_after_busy(AppHandle app);
  // Whether the update window shows; a question that fails or goes
  // unanswered counts as hidden.
  bool update_window_visible(AppHandle app);

  UpdateNeighbours n_;
  mutable std::mutex updater_mutex_;
  std::shared_ptr<Updater> updater_;
  std::mutex mutex_;  // the update lock
  Store store_;
  std::atomic<bool> schedule_started_{false};
};

}  // namespace vorsel::update
