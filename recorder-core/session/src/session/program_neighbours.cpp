// The program's session engine among its neighbours.

#include "recorder/session/program_neighbours.hpp"

#include <mutex>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/source/warm_up.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/program/pane.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/session/report/reports.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/system/settings_service.hpp"
#include "recorder/session/tray/first_run.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/system/assist.hpp"
#include "recorder/system/facts.hpp"

namespace recorder::session {

namespace {

namespace targets = capture::targets;
using targets::LiveTarget;

// The engine runs on the blocking pool; windows are touched only on the
// main thread. A task that cannot be posted is dropped, as a failed show is.
template <class Task>
void on_main(AppHandle app, Task task) {
  if (!app.shell) return;
  auto* shell = app.shell;
  (void)shell->post([shell, task = std::move(task)]() mutable { task(AppHandle{shell}); });
}

std::optional<std::uint32_t> foreground_process() {
  auto& desktop = platform::desktop::get();
  auto window = desktop.foreground_window();
  if (!window) return std::nullopt;
  return capture::windows::app_process_of_window(desktop, *window);
}

capture::source::WarmUpTarget warm_up_target_of(const LiveTarget& live) {
  capture::source::WarmUpTarget target;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, LiveTarget::Display>) {
          target.kind = 1;
          if (auto area = targets::targets().live_target_area(); area && area->display) target.area = area->display;
        } else if constexpr (std::is_same_v<T, LiveTarget::App>) {
          target.kind = 4;
          target.process = t.pid;
        } else if constexpr (std::is_same_v<T, LiveTarget::Window>) {
          target.kind = 5;
          target.process = t.pid;
          target.window = t.id;
        } else {
          target.kind = 0;
        }
      },
      live.value);
  return target;
}

class ProgramNeighbours final : public SessionNeighbours {
 public:
  // ---------------------------------------------------------- targets
  std::optional<TargetRefusal> resolve_live_target(AppHandle) override {
    auto live = targets::targets().resolve_live_target();
    if (const auto* gone = std::get_if<LiveTarget::Gone>(&live.value)) {
      return static_cast<TargetRefusal>(static_cast<std::uint8_t>(gone->reason));
    }
    std::lock_guard lock(mutex_);
    resolved_ = live;
    return std::nullopt;
  }
  void set_live_target(AppHandle) override { targets::targets().set_live_target(resolved()); }
  void sync_with_capture_worker(AppHandle) override { steps::capture_worker().sync_with_capture_worker(); }
  void finish_capture_work(AppHandle, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                           const std::function<bool()>& cancelled) override {
    (void)steps::capture_worker().finish_taken_work(
        [&](steps::FinishProgress p) {
          if (progress) progress(p.left, p.total);
        },
        cancelled);
  }
  // A frame the pipeline still keeps is served under its address; a step
  // that lets go of its frame lets go of the kept copy too.
  void release_frame_url(const std::string& url) override {
    constexpr std::string_view kFrameAddress = "http://qmframe.localhost/";
    if (url.starts_with(kFrameAddress)) (void)steps::capture_worker().forget_kept_frame(url.substr(kFrameAddress.size()));
  }
  void clear_kept_frames(AppHandle) override { steps::capture_worker().clear_kept_frames(); }
  bool target_is_recorded(AppHandle) override {
    return !std::holds_alternative<LiveTarget::WholeScreen>(targets::targets().live_target().value);
  }
  void start_area_outline(AppHandle) override { targets::start_outline_follower(resolved()); }
  void spawn_capture_warmup(AppHandle) override {
    const auto& flags = session_flags();
    // The picture is taken half a second in, while the countdown still runs.
    (void)capture::source::start_recording_warm_up(warm_up_target_of(resolved()), [&flags] {
      return flags.start_under_way.load() || flags.capture_phase.load() == 1;
    });
  }
  bool click_in_target(AppHandle) override {
    auto process = foreground_process();
    return process && targets::targets().click_in_target(*process);
  }

  // ---------------------------------------------------------- hooks
  std::optional<std::string> start_click_hook(AppHandle app) override {
    auto started = capture::hooks::start_click_hook(app);
    if (!started) return capture::hooks::hook_failure_word(started.error());
    return std::nullopt;
  }
  void stop_click_hook(AppHandle) override { capture::hooks::stop_click_hook(); }
  void start_typing_thread(AppHandle app) override { capture::hooks::start_typing_thread(app); }
  void release_typing_thread(AppHandle, bool keep_gathered) override {
    capture::hooks::release_typing_thread(!keep_gathered);
  }
  void stop_typing_thread(AppHandle) override { capture::hooks::stop_typing_thread(); }

  // ---------------------------------------------------------- recognition, accessibility, settings
  void warm_up_ocr(AppHandle) override { capture::ocr::warm_up_ocr(); }
  void assist_foreground_app(AppHandle) override {
    auto& desktop = platform::desktop::get();
    capture::element::DesktopInspectionServices inspection(desktop);
    (void)system::assist_foreground_app(desktop, system::capture_services(), inspection);
  }
  void enable_app_accessibility(AppHandle) override {
    if (auto process = foreground_process()) {
      (void)capture::element::enable_app_accessibility(static_cast<std::int32_t>(*process), 2);
    }
  }
  void forget_assisted_apps(AppHandle) override { system::forget_assisted_apps(); }
  // The engine asks for a register only when data masking is on.
  void set_sample_register(AppHandle) override { masking::set_sample_register(true); }
  void clear_sample_register(AppHandle) override { masking::clear_sample_register(); }
  void close_assisted_apps(AppHandle) override { system::stop_assisting_apps(); }
  std::uint16_t unblurred_kinds(AppHandle) override { return settings::unblurred_kinds_setting(); }
  std::vector<std::string> unblurred_kind_names(AppHandle) override {
    std::vector<std::string> names;
    for (auto kind : tables::unblurred_kinds_of_set(settings::unblurred_kinds_setting()))
      names.emplace_back(records::name_of(kind));
    return names;
  }
  bool data_masking(AppHandle) override { return settings::data_masking_setting(); }
  bool full_resolution(AppHandle) override {
    // Every frame of the recording reads the switch as it was at the start.
    const bool full = settings::full_resolution_setting();
    capture::full_resolution_frames.store(full);
    return full;
  }
  std::optional<manifest::System> current_system(AppHandle) override { return system::current_system(); }
  void capture_report_event(const std::string& name, const json::Ordered& fields) override {
    report::capture_report_event(name, fields);
  }
  std::optional<bool> recognition_on_card() override {
    switch (capture::ocr::ocr_backend()) {
      case 1:
        return false;
      case 2:
        return true;
      default:
        return std::nullopt;
    }
  }

  // ---------------------------------------------------------- windows
  void hide_home_window(AppHandle app) override { on_main(app, [](AppHandle a) { windows::hide_home_window(a); }); }
  void show_home_window(AppHandle app) override { on_main(app, [](AppHandle a) { windows::show_home_window(a); }); }
  void hide_main_window(AppHandle app) override { on_main(app, [](AppHandle a) { windows::hide_main_window(a); }); }
  void hide_setup_window(AppHandle app) override { on_main(app, [](AppHandle a) { tray::hide_setup_window(a); }); }
  void show_main_window(AppHandle app) override { on_main(app, [](AppHandle a) { windows::show_main_window(a); }); }
  void hide_settings_window(AppHandle app) override {
    if (auto* s = dynamic_cast<system::SettingsService*>(startup::program().owners.settings)) {
      s->hide_settings_window(app);
    }
  }
  void hide_update_window(AppHandle app) override {
    on_main(app, [](AppHandle a) {
      (void)startup::call_owner(startup::program().owners.updates, [&](updates::Service& u) { u.hide_update_window(a); });
    });
  }
  void hide_app_windows(AppHandle app) override {
    on_main(app, [](AppHandle a) { SessionNeighbours().hide_app_windows(a); });
  }
  void note_windows_before_recording(AppHandle app) override {
    on_main(app, [](AppHandle a) { windows::note_windows_before_recording(a); });
  }
  void bring_back_windows(AppHandle app) override {
    on_main(app, [](AppHandle a) { windows::bring_back_windows_after_recording(a); });
  }
  void dismiss_pane_card(AppHandle app) override { on_main(app, [](AppHandle a) { windows::dismiss_pane_card(a); }); }
  void show_recording_bar(AppHandle app) override {
    on_main(app, [](AppHandle a) { windows::show_recording_bar(a); });
  }
  void hide_recording_bar(AppHandle app) override {
    on_main(app, [](AppHandle a) { windows::hide_recording_bar(a); });
  }
  void show_steps_with_bar(AppHandle) override { windows::steps_with_bar.store(true); }

  // ---------------------------------------------------------- guided runs
  bool guided_run_active() override { return session_flags().run_under_way.load(); }
  void end_guided_run(AppHandle app) override { runs::end_guided_run(app); }

 private:
  LiveTarget resolved() {
    std::lock_guard lock(mutex_);
    return resolved_;
  }
  std::mutex mutex_;
  // The target the last start resolved, made live when the recording begins.
  LiveTarget resolved_{LiveTarget::WholeScreen{}};
};

}  // namespace

std::uint64_t EngineCaptureGate::capture_generation() const { return steps::capture_worker().generation(); }

CaptureSide::Readiness EngineCaptureSide::read_readiness_latch() {
  const auto read = readiness_latch().read();
  return Readiness{read.restart, read.asked};
}

std::shared_ptr<SessionNeighbours> program_session_neighbours() { return std::make_shared<ProgramNeighbours>(); }

void join_session_engine() {
  auto& engine = session_service();
  static std::shared_ptr<SessionNeighbours> neighbours = program_session_neighbours();
  engine.install_neighbours(neighbours);
  static EngineCaptureSide side(engine);
  install_capture_side(&side);
  capture::element::set_capture_gate(std::make_shared<EngineCaptureGate>(engine));
}

}  // namespace recorder::session
