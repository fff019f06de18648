// The follower as the program runs it: the desktop's elements and windows,
// the run's own windows, and a library guide's pictures and fixes.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/masking/activation.hpp"
#include "recorder/program/session_flags.hpp"
#include "recorder/session/runs/follow.hpp"
#include "recorder/system/automation_thread.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::runs {

namespace {

using capture::windows::WindowKind;
namespace element = capture::element;

// The pending run of a library guide: its journey, its pictures and the
// sink its fixes go to.
class LibraryRunSource final : public RunSource {
 public:
  explicit LibraryRunSource(RunPayload payload) : payload_(std::move(payload)) {}
  std::string guide_title() const override { return payload_.journey->title; }
  OpenedRun open(RunContext context) && override {
    std::vector<std::optional<std::string>> pictures;
    for (const auto& s : payload_.journey->steps) pictures.push_back(s.screenshot);
    auto source = library_guide_source(payload_.store, payload_.journey->guide_id, pictures);
    auto sink = library_repair_sink(payload_.store, payload_.journey->guide_id);
    return make_journey_follower(payload_.journey, std::move(sink), program_follow_services(context, source));
  }

 private:
  RunPayload payload_;
};

// The follower's own automation root, built on the run thread on first use.
struct RunThreadRoot {
  std::shared_ptr<element::AutomationRoot> root;
  element::AutomationRoot* get() {
    if (!root && platform::desktop::installed()) {
      system::ui_automation_thread_state();
      root = element::AutomationRoot::build(platform::desktop::get());
    }
    return root.get();
  }
};

}  // namespace

std::unique_ptr<RunSource> make_library_run_source(RunPayload payload) {
  return std::make_unique<LibraryRunSource>(std::move(payload));
}

FollowServices program_follow_services(RunContext context, std::shared_ptr<const system::RunGuideSource> pictures) {
  const auto app = context.app;
  const auto generation = context.generation;
  auto root = std::make_shared<RunThreadRoot>();
  auto& desktop = platform::desktop::get();
  FollowServices s;
  s.now = [] { return platform::clock().steady_now(); };
  s.sleep = [](std::chrono::nanoseconds wait) {
    platform::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(wait));
  };
  s.current = [generation] { return run_generation().is_current(generation); };
  s.locate = [generation](const JourneyPayload& step, RunInstant deadline, element::LookProgress& progress) {
    return locate_step_control(step, deadline, generation, &progress);
  };
  s.read_frame = [root](const ElementNode& node) -> std::optional<records::Rect> {
    auto* r = root->get();
    if (!r) return std::nullopt;
    static constexpr std::string_view names[] = {"AXPosition", "AXSize"};
    auto values = r->read_ax_attributes_of_node(node, names);
    if (values.size() != 2) return std::nullopt;
    const auto* at = std::get_if<element::AxPoint>(&values[0].value);
    const auto* size = std::get_if<element::AxSize>(&values[1].value);
    if (!at || !size) return std::nullopt;
    return records::Rect{at->x, at->y, size->width, size->height};
  };
  s.read_toggle = [root](const ElementNode& node) -> std::uint8_t {
    auto* r = root->get();
    return r ? read_toggle_state(*r, node) : 2;
  };
  s.foreground_process = [&desktop]() -> std::optional<std::uint32_t> {
    auto window = desktop.foreground_window();
    if (!window) return std::nullopt;
    auto process = system::capture_services().app_process_of_window(*window);
    if (!process) return std::nullopt;
    return static_cast<std::uint32_t>(*process);
  };
  s.snapshot = [](std::uint32_t process) { return capture::outcome::snapshot_windows(process); };
  auto rule = [root](platform::desktop::WindowId w) {
    auto* r = root->get();
    return r && element::popup_holds_menu_or_list(*r, w);
  };
  s.appeared = [rule](capture::outcome::WindowSnapshot& snap) { return capture::outcome::new_window_outcome(snap, rule); };
  s.has_appeared = [rule](capture::outcome::WindowSnapshot& snap, WindowKind kind) {
    return capture::outcome::new_window_has_outcome(snap, kind, rule);
  };
  s.held = [&desktop](const capture::naming::KeyChord& chord) { return capture::hooks::held_shortcut_parts(desktop, chord); };
  s.element_at = [root](double x, double y, std::int32_t process) {
    auto lookup = element::element_at_point(x, y, true, process);
    // Without an element the lookup answers the process it was given; the
    // window under the point tells whose the click was.
    if (!lookup.facts) {
      auto* r = root->get();
      lookup.app_pid = r ? r->window_under_point(x, y).root_app : std::nullopt;
    }
    return lookup;
  };
  s.unblurred = [] { return session::session_flags().unblurred.load(); };
  s.on_overlay = [](double x, double y) { return is_on_run_overlay(x, y); };
  s.displays = [] { return list_displays(); };
  s.app_windows = [&desktop](std::uint32_t process) {
    std::vector<records::Rect> out;
    for (const auto& w : capture::windows::list_visible_windows(desktop))
      if (w.process_id == process) out.push_back(records::Rect{w.frame.x, w.frame.y, w.frame.width, w.frame.height});
    return out;
  };
  s.open_overlay = [app, generation](const records::Rect& d) { open_run_overlay(app, generation, d); };
  s.publish = [app, generation](const answers::RunCard& card) { publish_run_card(app, generation, card); };
  s.keep_on_top = [app, generation] { post_keep_run_overlay_on_top(app, generation); };
  s.open_app = [app](const std::string& key, bool focus) {
    if (app.shell) (void)masking::post_app_job(*app.shell, key, focus);
  };
  s.spawn_repair = [](std::function<void()> body) {
    (void)platform::threads::spawn_detached("guided-run-repair", [body = std::move(body)] { body(); });
  };
  s.start_ahead = [generation](JourneyShare journey) -> std::optional<AheadChannels> {
    auto [req_tx, req_rx] = platform::threads::bounded_channel<AheadRequest>(kAheadRequests);
    auto [ans_tx, ans_rx] = platform::threads::bounded_channel<AheadAnswer>(kAheadAnswers);
    auto started = platform::threads::spawn_detached(
        "guided-run-ahead", [journey = std::move(journey), generation, rx = std::move(req_rx),
                             tx = std::move(ans_tx)]() mutable {
          run_ahead_thread(std::move(journey), generation, std::move(rx), std::move(tx),
                           [](const JourneyPayload& step, RunInstant deadline, std::uint64_t of) {
                             return locate_step_control(step, deadline, of);
                           });
        });
    if (!started) return std::nullopt;
    return AheadChannels{std::move(req_tx), std::move(ans_rx)};
  };
  s.screenshot = [generation, pictures](std::uint64_t step, const std::string& name) {
    if (!pictures || !reserve_run_screenshot(generation, step)) return;
    start_run_screenshot(generation, step, [pictures, name] { return system::guide_picture(*pictures, name); });
  };
  s.screenshot_address = [generation](std::uint64_t step) { return run_screenshot_address(generation, step); };
  s.icon_address = [generation](const std::string& key, const std::shared_ptr<const system::GuidePicture>& picture) {
    return run_icon_address(generation, key, picture);
  };
  return s;
}

}  // namespace recorder::runs
