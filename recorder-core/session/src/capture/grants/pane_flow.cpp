#include "recorder/session/capture/grants/pane_flow.hpp"

#include "json/parse.hpp"
#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/session/capture/grants/reset.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"

namespace recorder::capture::grants {

using recorder::windows::PaneMoment;

namespace {

// How long a request with the wait flag waits for its pane.
constexpr std::chrono::milliseconds kPaneWait{1500};

constexpr std::string_view kScreenCaptureAddress =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_ScreenCapture";
constexpr std::string_view kAccessibilityAddress =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";

bool recording_on() {
  const auto& side = session::capture_side();
  return side.recording_under_way() || side.capture_running();
}

recorder::windows::PaneKind card_kind_of(Grant grant) {
  return grant == Grant::screenRecording ? recorder::windows::PaneKind::screen_recording : recorder::windows::PaneKind::accessibility;
}

// The watcher consumes the mark it was started with, whatever it reports.
void consume_mark(const PaneRequest& request) {
  if (request.mark) reset_marks().of(request.grant).store(false);
}

void dismiss_pane_card(AppHandle app) {
  (void)startup::call_owner(startup::program().owners.windows,
                            [&](recorder::windows::Service& w) { w.dismiss_pane_card(app); });
}

}  // namespace

std::string_view settings_address_of(Grant grant) {
  return grant == Grant::screenRecording ? kScreenCaptureAddress : kAccessibilityAddress;
}

void send_moment(const Channel& phases, PaneMoment moment) {
  if (!phases) return;
  auto message = json::parse_tree(recorder::windows::serialize_pane_moment(moment));
  if (!message.ok()) return;
  (void)phases->send(*message);
}

void send_pane_moment(AppHandle app, const std::string& window, Grant grant, Channel phases) {
  if (session::capture_side().recording_under_way()) {
    send_moment(phases, PaneMoment::ended);
    return;
  }
  // The screen-recording grant a page asked for only counts after a
  // restart; the latch is set only while the asked flag is.
  if (grant == Grant::screenRecording) {
    if (auto* latch = session::registered_readiness_latch()) latch->set_restart();
  }
  // No card opens on this system; what follows is the same either way.
  (void)startup::call_owner(startup::program().owners.windows, [&](recorder::windows::Service& w) {
    (void)w.open_pane_card_window(app, window, card_kind_of(grant));
  });
  start_pane_watch(app, grant, std::move(phases));
}

void start_pane_watch(AppHandle app, Grant grant, Channel phases) {
  auto request = std::make_shared<PaneRequest>();
  request->phases = std::move(phases);
  request->grant = grant;
  request->address = std::string(settings_address_of(grant));
  request->mark = reset_marks().of(grant).load();
  // A grant just reset is not listed by the system until the program asks
  // for it again: such a request waits, then reports the pane unlisted.
  request->wait = request->mark;
  request->unlisted = request->mark;
  request->generation = recorder::windows::pane_generation.bump();
  std::shared_ptr<const PaneRequest> shared = request;
  auto started = platform::threads::spawn_detached("", [app, shared] { pane_watch_thread(app, shared); });
  // Without its watcher the page would hear nothing at all.
  if (!started) send_moment(shared->phases, PaneMoment::ended);
}

void pane_watch_thread(AppHandle app, std::shared_ptr<const PaneRequest> request) {
  enum class State { waiting, returning, unlisted };
  const auto start = platform::clock().steady_now();
  State state = request->wait ? State::waiting : State::returning;
  for (;;) {
    if (!recorder::windows::pane_generation.is_current(request->generation) || recording_on()) {
      consume_mark(*request);
      send_moment(request->phases, PaneMoment::ended);
      return;
    }
    if (state == State::waiting && platform::clock().steady_now() - start >= kPaneWait) {
      state = request->unlisted ? State::unlisted : State::returning;
    }
    if (state == State::returning) {
      consume_mark(*request);
      // The situation can change before the main thread gets to it.
      (void)(app.shell && app.shell->post([request] {
        const bool ended = !recorder::windows::pane_generation.is_current(request->generation) ||
                           session::capture_side().recording_under_way();
        send_moment(request->phases, ended ? PaneMoment::ended : PaneMoment::opened);
      }));
      return;
    }
    if (state == State::unlisted) {
      consume_mark(*request);
      // The card goes on the main thread, and the page hears of it after.
      const bool posted = app.shell && app.shell->post([app, request] {
        dismiss_pane_card(app);
        send_moment(request->phases, PaneMoment::unlisted);
      });
      if (!posted) send_moment(request->phases, PaneMoment::unlisted);
      return;
    }
    platform::sleep_for(kPanePass);
  }
}

void release_pane_shortcut(AppHandle app) {
  (void)platform::threads::spawn_detached(
      "", [app] { hooks::claim_single_key_shortcut(app, hooks::EscapeOwner::paneCard, false); });
}

}  // namespace recorder::capture::grants
