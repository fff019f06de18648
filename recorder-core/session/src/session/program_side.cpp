// The capture worker's side in the program: the session engine, the live
// target, the grabbers, the element and secure-field workers, the masking
// with the recogniser, and the watch of what a click opened.

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/element/switch_state.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/outcome/watch.hpp"
#include "recorder/capture/source/target_frames.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/step_checks.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "recorder/system/automation_thread.hpp"

namespace recorder::steps {

namespace {

namespace desk = platform::desktop;
namespace element = capture::element;
namespace targets = capture::targets;
using targets::LiveTarget;

// The recogniser's lines as naming reads them, placed on the screen.
capture::naming::MaskedFrameText text_of(const masking::RedactedFrame& redacted) {
  capture::naming::MaskedFrameText text;
  for (const auto& line : redacted.lines) text.lines.push_back({line.text, {}, line.box});
  text.unblurred = redacted.unblurred;
  for (const auto& m : redacted.marks) text.maskedPixels.push_back({m.x, m.y, m.width, m.height, 0});
  std::vector<capture::displays::MonitorSample> monitors;
  if (desk::installed()) monitors = capture::displays::monitor_samples(desk::get());
  place_frame_text(text, redacted.frame, monitors);
  return text;
}

// The typing watcher's reads of the live target and the never-recorded
// apps.
class ProgramTypingSide final : public TypingWatchSide {
 public:
  desk::Desktop& desktop() override { return desk::get(); }
  bool follows(desk::WindowId window, std::uint32_t process) override {
    auto& d = desk::get();
    const capture::windows::DesktopWindowLookup lookup(d);
    if (settings::window_app_never_recorded(lookup, window)) return false;
    if (process == d.own_process_id()) return false;
    if (settings::process_never_recorded(lookup, process)) return false;
    return targets::targets().click_in_target(process);
  }
  std::optional<std::chrono::nanoseconds> enable_accessibility(std::uint32_t process, int hint) override {
    return element::enable_app_accessibility(static_cast<std::int32_t>(process), hint);
  }
  desk::WindowId last_click_window() override { return capture::hooks::noted_foreground_window(); }
};

std::atomic<std::int64_t>& masking_delay_for_tests() {
  static std::atomic<std::int64_t> ms{0};
  return ms;
}

class ProgramSide final : public PipelineSide {
 public:
  bool running() override {
    auto& f = session::session_flags();
    return f.capture_phase.load() == 1 && !f.capture_paused.load();
  }
  // Paused or being finished, the recording still takes the steps of the
  // clicks made before.
  bool keeps_work() override { return session::session_flags().capture_phase.load() == 1; }
  bool stopping() override { return session::session_flags().stopping_flag.load(); }
  std::atomic<bool>& waiting_flag() override { return session::session_flags().waiting_for_system; }
  tables::UnblurredSet unblurred() override { return session::session_flags().unblurred.load(); }
  void count_dropped(AppHandle app, manifest::DropReason reason, std::uint64_t count) override {
    session::session_service().count_dropped_click(app, reason, count);
  }
  void count_ignored(AppHandle) override {
    auto& f = session::session_flags();
    f.ignored_total.fetch_add(1, std::memory_order_acq_rel);
    f.changes_mark.store(true, std::memory_order_release);
  }
  void end_recording(AppHandle app, manifest::EndReason reason) override {
    session::session_service().end_recording_for_reason(app, reason);
  }
  void announce_state(AppHandle app) override { session::session_service().announce_session_state(app); }
  void take_step(AppHandle app, const storage::GuideStep& step, std::string_view webp) override {
    session::session_service().take_captured_step(app, step, webp);
  }

  // Outside the live target, or on a window of a never-recorded program,
  // nothing is recorded.
  bool in_target(double x, double y, std::optional<std::uint32_t> process) override {
    const auto area = targets::targets().live_target_area();
    if (!targets::target_contains_point(area ? &*area : nullptr, x, y, process.has_value(), process.value_or(0)))
      return false;
    if (!desk::installed()) return true;
    const capture::windows::DesktopWindowLookup lookup(desk::get());
    return !settings::click_hits_never_recorded_window(lookup, x, y, process);
  }
  std::vector<Box> own_surfaces() override {
    if (!desk::installed()) return {};
    return own_surface_rects(desk::get());
  }
  std::optional<std::uint32_t> own_process() override {
    if (!desk::installed()) return std::nullopt;
    return desk::get().own_process_id();
  }

  capture::FrameOutcome grab(AppHandle, double x, double y) override { return grab_live(x, y, std::nullopt); }
  // The screen, or the target's windows, as the desktop kept them when the
  // button went down; grabbed now when nothing was kept from then.
  capture::FrameOutcome grab_at_press(AppHandle, double x, double y, std::uint32_t pressed_at) override {
    return grab_live(x, y, pressed_at);
  }
  void note_press(std::uint32_t pressed_at) override {
    auto windows = listed();
    std::lock_guard lock(press_mutex_);
    press_windows_ = std::make_pair(pressed_at, std::move(windows));
  }
  // The frame carries the target's windows around the grab: a dialog the
  // click closed while the frame was taken is still one of them. A frame of
  // the press carries the windows listed at the press, so that a dialog the
  // click opened is not named as lying over what was pressed.
  capture::FrameOutcome grab_live(double x, double y, std::optional<std::uint32_t> pressed_at) {
    const auto live = targets::targets().live_target();
    std::optional<std::vector<settings::WindowArea>> at_press;
    if (pressed_at) {
      std::lock_guard lock(press_mutex_);
      if (press_windows_ && press_windows_->first == *pressed_at) at_press = press_windows_->second;
    }
    auto before = at_press ? std::vector<settings::WindowArea>{} : listed();
    auto frame = std::visit(
        [&](const auto& t) -> capture::FrameOutcome {
          using T = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<T, LiveTarget::App>) {
            return capture::source::frame_app_target(x, y, t.pid, pressed_at);
          } else if constexpr (std::is_same_v<T, LiveTarget::Window>) {
            return capture::source::frame_window_target({std::nullopt, x, y, t.id, t.pid, pressed_at});
          } else if constexpr (std::is_same_v<T, LiveTarget::Gone>) {
            return capture::GrabFailure{capture::GrabFailureKind::WindowCaptureUnavailable, {}};
          } else {
            return capture::grab_display_frame_at(x, y, pressed_at);
          }
        },
        live.value);
    if (!frame) return frame;
    frame->target_windows =
        at_press ? targets::windows_of_target(live, std::move(*at_press))
                 : targets::merge_grab_windows(targets::windows_of_target(live, std::move(before)),
                                               targets::windows_of_target(live, listed()));
    return frame;
  }
  static std::vector<settings::WindowArea> listed() {
    return desk::installed() ? capture::windows::list_window_areas(desk::get()) : std::vector<settings::WindowArea>{};
  }
  std::optional<platform::threads::Receiver<element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t> process, std::uint64_t generation) override {
    auto [tx, rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    element::LookupRequest request{std::move(tx), process.has_value(), static_cast<std::int32_t>(process.value_or(0)), x,
                                   y, generation};
    if (!element::request_element_lookup(std::move(request))) return std::nullopt;
    return std::move(rx);
  }
  std::optional<records::Point> pointer_position() override {
    if (!desk::installed()) return std::nullopt;
    auto& d = desk::get();
    auto at = d.cursor_position();
    if (!at) return std::nullopt;
    return capture::hooks::logical_point(capture::displays::monitor_samples(d), *at);
  }
  std::optional<std::uint64_t> window_at(double x, double y) override {
    if (!desk::installed()) return std::nullopt;
    return element::top_window_at(desk::get(), x, y);
  }
  std::optional<std::uint32_t> app_process_of(std::uint64_t window) override {
    if (!desk::installed()) return std::nullopt;
    return capture::windows::app_process_of_window(desk::get(), window);
  }
  bool tray_host_window(std::uint64_t window) override {
    return desk::installed() && is_tray_host_window(desk::get(), window);
  }
  element::ElementLookup look_up_here(double x, double y, std::optional<std::uint32_t> process) override {
    return element::element_at_point(x, y, process.has_value(), static_cast<std::int32_t>(process.value_or(0)));
  }
  FieldGeometry ask_field_geometry(const FieldSnapshot& field, std::optional<Box> carried,
                                   std::uint64_t generation) override {
    auto [box_tx, box_rx] = platform::threads::bounded_channel<std::optional<Box>>(1);
    auto [element_tx, element_rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    auto stored = std::make_shared<element::StoredElement>();
    stored->frame = carried;
    element::RefreshRequest request{element::RuntimeElement{field.runtime_id, field.element}, std::move(stored),
                                    std::move(box_tx), std::move(element_tx), generation};
    return FieldGeometry{element::request_element_refresh(std::move(request)), std::move(box_rx),
                         std::move(element_rx)};
  }
  bool never_recorded_process(std::uint32_t process) override {
    if (!desk::installed()) return false;
    return settings::process_never_recorded(capture::windows::DesktopWindowLookup(desk::get()), process);
  }
  SecureCheck ask_secure_check(const masking::SecureCheckRequest& request, std::uint64_t generation) override {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    // The worker does not say whether it was full or gone; a refused check
    // counts as late, which drops the click as behind.
    if (!masking::request_secure_field_check({std::move(tx), request, generation})) return LateCheck{};
    return SecureCheck(std::move(rx));
  }
  std::optional<MaskedFrame> mask(CapturedFrame frame, std::span<const Box> blur,
                                  tables::UnblurredSet unblurred) override {
    if (const auto slower = masking_delay_for_tests().load(); slower > 0) {
      platform::sleep_for(std::chrono::milliseconds(slower));
    }
    return mask_step_frame(std::move(frame), blur, unblurred);
  }

  contracts::UiLanguage language() override { return words::process_language(); }
  std::optional<std::string> app_identity(std::uint32_t process) override {
    if (!desk::installed()) return std::nullopt;
    return capture::windows::app_identity_of_process(desk::get(), process);
  }
  std::optional<std::string> app_name(std::uint32_t process) override {
    if (!desk::installed()) return std::nullopt;
    return capture::windows::describe_process_app(desk::get(), process);
  }
  // Program files without a version resource (every ELF file) give none.
  std::optional<std::string> app_version(std::uint32_t process) override {
    if (!desk::installed()) return std::nullopt;
    auto& d = desk::get();
    const auto path = d.process_image_path(process);
    if (!path) return std::nullopt;
    return capture::windows::read_version_string(d, *path, "ProductVersion", true);
  }

  SwitchState switch_state_at(std::uint32_t process, double x, double y) override {
    if (!desk::installed()) return SwitchState::undecided;
    system::ui_automation_thread_state();
    auto root = element::AutomationRoot::build(desk::get());
    if (!root) return SwitchState::undecided;
    return element::switch_state_at_point(*root, process, x, y);
  }

  // A double click on the last step's place folds into it, and a switch
  // that changed a moment after its click rewords its step.
  bool fold_repeat(AppHandle app, records::Point click, const records::Kind& kind, std::int64_t captured_at) override {
    return session::session_service().fold_repeat_and_announce(app, click, kind,
                                                               static_cast<std::uint64_t>(std::max<std::int64_t>(captured_at, 0)));
  }
  void report_switch_state(AppHandle app, records::Point click, std::int64_t since, SwitchState state) override {
    if (state == SwitchState::undecided) return;
    session::session_service().report_switch_state(app, click.x, click.y,
                                                   static_cast<std::uint64_t>(std::max<std::int64_t>(since, 0)),
                                                   state == SwitchState::on);
  }
  void watch_outcome(AppHandle app, records::Point point, std::uint32_t process) override {
    const auto live = targets::targets().live_target_area();
    std::vector<settings::WindowArea> windows;
    if (live) windows = live->windows;
    capture::outcome::start_outcome_watch(app, point.x, point.y, platform::clock().now_ms(), process, windows);
  }
  void extend_outcome_watch() override { capture::outcome::extend_outcome_watch(); }
  void forget_outcome_watch() override { capture::outcome::stop_outcome_watch(); }

  // The tray's menu is a popup menu window of this process under the point.
  bool on_own_tray_menu(double x, double y) override {
    if (!desk::installed()) return false;
    auto& d = desk::get();
    const auto pixel = element::physical_point(element::monitor_entries(d.displays()), x, y);
    if (!pixel) return false;
    const auto hit = d.window_from_point(*pixel);
    if (!hit) return false;
    const auto top = d.window_root(*hit).value_or(*hit);
    return d.window_class(top) == std::optional<std::string>("#32768") && d.window_process(top) == d.own_process_id();
  }
  bool clicked_own_tray(double x, double y, std::int64_t captured_at, std::optional<bool> at_press) override {
    if (!desk::installed()) return false;
    return click_met_tray_host(desk::get(), x, y, static_cast<std::uint64_t>(std::max<std::int64_t>(captured_at, 0)),
                               at_press);
  }
  bool refresh_typing(AppHandle app, const storage::GuideStep& step, std::string_view webp, bool strict,
                      std::uint64_t since) override {
    return session::session_service().refresh_typing_step(
        app, step, webp, strict ? session::RefreshRequest::strict : session::RefreshRequest::timed, since);
  }
  void queue_step_check(std::optional<std::uint32_t> process, std::optional<std::string_view> app, double x, double y,
                        std::int64_t click_ms) override {
    capture::step_check::queue_step_check(process, app, x, y, click_ms);
  }
  std::vector<settings::WindowArea> window_list() override {
    if (auto live = targets::targets().live_target_area(); live && !live->windows.empty()) return live->windows;
    if (!desk::installed()) return {};
    return capture::windows::list_window_areas(desk::get());
  }
  void emit_drag(AppHandle app, std::optional<std::string> place, records::Point click, bool moved) override {
    session::session_service().emit_drag_step(app, std::move(place), click.x, click.y, moved ? 1 : 0);
  }
  std::shared_ptr<TypingWatchSide> typing_side() override {
    if (!desk::installed()) return nullptr;
    return typing_;
  }

 private:
  std::shared_ptr<ProgramTypingSide> typing_ = std::make_shared<ProgramTypingSide>();
  std::mutex press_mutex_;
  std::optional<std::pair<std::uint32_t, std::vector<settings::WindowArea>>> press_windows_;
};

}  // namespace

std::vector<Box> own_surface_rects(desk::Desktop& desktop) {
  std::vector<Box> out;
  const auto own = desktop.own_process_id();
  for (const auto& w : desktop.top_level_windows()) {
    if (w.process_id != own || !w.visible || w.minimized) continue;
    // Window rectangles come in pixels; clicks are in points.
    if (auto r = targets::display_at_point(desktop, w.bounds.x, w.bounds.y, w.bounds.width, w.bounds.height)) {
      out.push_back(*r);
    }
  }
  if (const auto tray = windows::tray_icon_rect()) out.push_back(Box{tray->x, tray->y, tray->width, tray->height});
  return out;
}

void place_frame_text(capture::naming::MaskedFrameText& text, const CapturedFrame& frame,
                      std::span<const capture::displays::MonitorSample> monitors) {
  text.originX = frame.area.x;
  text.originY = frame.area.y;
  text.scale = frame.scale;
  text.displays.clear();
  text.shownDisplays.clear();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Box area = capture::displays::logical_rect(monitors[i]);
    const std::uint32_t id = capture::displays::display_key(monitors[i].display).full;
    text.displays.push_back({area, static_cast<std::uint32_t>(i), id});
    const double across = std::min(area.x + area.width, frame.area.x + frame.area.width) - std::max(area.x, frame.area.x);
    const double down = std::min(area.y + area.height, frame.area.y + frame.area.height) - std::max(area.y, frame.area.y);
    if (across > 0 && down > 0) text.shownDisplays.push_back(id);
  }
  text.windows.clear();
  for (const auto& w : frame.target_windows) {
    text.windows.push_back({Box{w.left, w.top, w.width, w.height}, w.floating, w.title_bar});
  }
}

bool is_tray_host_window(desk::Desktop& desktop, std::uint64_t window) {
  const auto top = desktop.window_root(window).value_or(window);
  const auto class_name = desktop.window_class(top);
  if (!class_name) return false;
  // The panel that shows the icon, or a menu it pops up.
  const bool panel = *class_name == "Shell_TrayWnd" || *class_name == "Shell_SecondaryTrayWnd";
  const bool menu = *class_name == "#32768" && desktop.window_process(top) != desktop.own_process_id();
  return panel || menu;
}

bool click_met_tray_host(desk::Desktop& desktop, double x, double y, std::uint64_t captured_at,
                         std::optional<bool> at_press) {
  // The host may answer the press before the click is taken, and tells of
  // an item picked from the menu it shows a moment after the click.
  constexpr std::uint64_t kBefore = 1000;
  constexpr std::uint64_t kAfter = 2000;
  if (!windows::tray_host_used_around(captured_at, kBefore, kAfter)) return false;
  if (at_press) return *at_press;
  const auto pixel = element::physical_point(element::monitor_entries(desktop.displays()), x, y);
  if (!pixel) return false;
  const auto hit = desktop.window_from_point(*pixel);
  return hit && is_tray_host_window(desktop, *hit);
}

std::optional<MaskedFrame> mask_step_frame(CapturedFrame frame, std::span<const Box> blur,
                                           tables::UnblurredSet unblurred) {
  const capture::ocr::CoveringRecognizer recognizer = capture::ocr::recognize_via_ocr_thread_so_far;
  auto redacted =
      masking::redact_frame(std::move(frame), blur, unblurred, masking::current_sample_register(), recognizer);
  if (!redacted) return std::nullopt;
  auto text = text_of(*redacted);
  return MaskedFrame{std::move(redacted->frame), std::move(redacted->marks), std::move(text), redacted->text_unread};
}

void slow_masking_for_tests(std::chrono::milliseconds extra) { masking_delay_for_tests().store(extra.count()); }

std::shared_ptr<PipelineSide> program_pipeline_side() { return std::make_shared<ProgramSide>(); }

CaptureWorker& capture_worker() {
  // Never destroyed: hooks may still offer clicks while the process exits.
  static CaptureWorker* worker = new CaptureWorker(program_pipeline_side());
  return *worker;
}

void install_capture_pipeline() {
  auto& worker = capture_worker();
  // Not owned: the worker lives as long as the process.
  install_capture_intake(std::shared_ptr<CaptureIntake>(&worker, [](CaptureIntake*) {}));
  storage::set_kept_frames_clearer([&worker] { worker.clear_kept_frames(); });
}

}  // namespace recorder::steps
