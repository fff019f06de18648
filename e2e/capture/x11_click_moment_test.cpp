// The moment of a click on the X11 desktop: the recording's real hook pair
// and capture worker over the real grabs, kept pictures and element lookup,
// clicking the fixture dialog's OK, which closes the dialog on its release.
// Whether the press is a quick tap or a slower one, the step's picture
// shows the dialog as it was when the button went down, after a rest on
// the button or straight after the pointer got there. A press after a rest
// on the button, and a press of 150 ms, name OK; a quick tap straight after
// the pointer got there names OK (the dialog around it when that could
// still be read) or, when the app closed the dialog before it could be
// read, nothing, never what lay beneath. A window target's frame is drawn
// from the target's windows as they were kept before the press.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/source/target_frames.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/masking/secure_fields.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "testkit/case_name.hpp"
#include "x_client.hpp"

namespace x11_click_moment_test {

using namespace e2e::desktop;
namespace capture = recorder::capture;
namespace element = recorder::capture::element;
namespace steps = recorder::steps;
using recorder::dispatch::AppHandle;

// The program's own grabs and lookups; the session's side is recorded.
class MomentSide final : public steps::PipelineSide {
 public:
  bool running() override { return true; }
  bool stopping() override { return false; }
  std::atomic<bool>& waiting_flag() override { return waiting_; }
  recorder::tables::UnblurredSet unblurred() override { return 0; }
  void count_dropped(AppHandle, recorder::manifest::DropReason, std::uint64_t) override {}
  void count_ignored(AppHandle) override {}
  void end_recording(AppHandle, recorder::manifest::EndReason) override {}
  void announce_state(AppHandle) override {}
  void take_step(AppHandle, const recorder::storage::GuideStep& step, std::string_view) override {
    std::lock_guard lock(mutex);
    taken.push_back(step);
  }
  bool in_target(double, double, std::optional<std::uint32_t>) override { return true; }
  std::vector<capture::Box> own_surfaces() override { return {}; }
  std::optional<std::uint32_t> own_process() override { return static_cast<std::uint32_t>(::getpid()); }
  capture::FrameOutcome grab(AppHandle, double x, double y) override { return grab_live(x, y, std::nullopt); }
  capture::FrameOutcome grab_at_press(AppHandle, double x, double y, std::uint32_t pressed_at) override {
    return grab_live(x, y, pressed_at);
  }
  // The display, or a window or app target's windows.
  capture::FrameOutcome grab_live(double x, double y, std::optional<std::uint32_t> pressed_at) {
    if (!window_target) return capture::grab_display_frame_at(x, y, pressed_at);
    if (whole_app) return capture::source::frame_app_target(x, y, window_target->second, pressed_at);
    return capture::source::frame_window_target(
        {std::nullopt, x, y, window_target->first, window_target->second, pressed_at});
  }
  std::optional<platform::threads::Receiver<element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t> process, std::uint64_t generation) override {
    auto [tx, rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    element::LookupRequest request{std::move(tx), process.has_value(), static_cast<std::int32_t>(process.value_or(0)),
                                   x, y, generation};
    if (!element::request_element_lookup(std::move(request))) return std::nullopt;
    return std::move(rx);
  }
  element::ElementLookup look_up_here(double x, double y, std::optional<std::uint32_t> process) override {
    return element::element_at_point(x, y, process.has_value(), static_cast<std::int32_t>(process.value_or(0)));
  }
  std::optional<recorder::records::Point> pointer_position() override {
    auto& d = platform::desktop::get();
    auto at = d.cursor_position();
    if (!at) return std::nullopt;
    return capture::hooks::logical_point(capture::displays::monitor_samples(d), *at);
  }
  std::optional<std::uint64_t> window_at(double x, double y) override {
    return element::top_window_at(platform::desktop::get(), x, y);
  }
  steps::FieldGeometry ask_field_geometry(const steps::FieldSnapshot&, std::optional<capture::Box>,
                                          std::uint64_t) override {
    return {};
  }
  steps::SecureCheck ask_secure_check(const recorder::masking::SecureCheckRequest& request,
                                      std::uint64_t generation) override {
    auto [tx, rx] = platform::threads::bounded_channel<recorder::masking::SecureFinding>(1);
    if (as_the_program) {
      if (!recorder::masking::request_secure_field_check({std::move(tx), request, generation})) return steps::LateCheck{};
    } else {
      (void)tx.try_send(recorder::masking::SecureFinding{{}, {}, true});
    }
    return steps::SecureCheck(std::move(rx));
  }
  // The fixture shows no text to hide; the frame is kept as grabbed so the
  // test can look at it.
  std::optional<steps::MaskedFrame> mask(capture::CapturedFrame frame, std::span<const capture::Box> blur,
                                         recorder::tables::UnblurredSet unblurred) override {
    if (as_the_program) return steps::mask_step_frame(std::move(frame), blur, unblurred);
    {
      std::lock_guard lock(mutex);
      frames.push_back(frame);
    }
    return steps::MaskedFrame{std::move(frame), {}, {}};
  }
  contracts::UiLanguage language() override { return contracts::UiLanguage::en; }
  std::optional<std::string> app_identity(std::uint32_t) override { return std::nullopt; }

  // The recorded window and its process, or with `whole_app` the process
  // alone; none records the display.
  std::optional<std::pair<platform::desktop::WindowId, std::uint32_t>> window_target;
  bool whole_app = false;
  std::mutex mutex;
  std::vector<recorder::storage::GuideStep> taken;
  std::vector<capture::CapturedFrame> frames;
  // The secure-field walk and the masking the program runs, for figures of
  // what a recording costs the app.
  bool as_the_program = false;

 private:
  std::atomic<bool> waiting_{false};
};

// A recording runs in the worker's own generation: the lookups are served.
class MomentGate final : public element::CaptureGate {
 public:
  explicit MomentGate(const steps::CaptureWorker& worker) : worker_(worker) {}
  std::uint64_t capture_generation() const override { return worker_.generation(); }
  bool capture_running() const override { return true; }
  bool guided_run_active() const override { return false; }

 private:
  const steps::CaptureWorker& worker_;
};

struct Session final : recorder::session::Service {
  void count_dropped_click(AppHandle, recorder::manifest::DropReason, std::uint64_t) override {}
  void end_recording_for_reason(AppHandle, recorder::manifest::EndReason) override {}
  bool capture_running() const override { return true; }
  bool is_registered_chord(const recorder::records::Held&, std::string_view) const override { return false; }
};

// The recording's worker, intake, owners and lookup gate as the program
// joins them, over the test's side; the hook is started by the test.
struct Rig {
  Rig() {
    steps::install_capture_intake(worker);
    recorder::dispatch::Services owners;
    owners.session = &session;
    recorder::startup::install_program({owners, {}, nullptr});
    element::set_capture_gate(std::make_shared<MomentGate>(*worker));
  }
  ~Rig() {
    recorder::capture::hooks::stop_click_hook();
    steps::install_capture_intake(nullptr);
    element::set_capture_gate(nullptr);
    recorder::startup::install_program({});
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Waits until the fixture's control answers over the accessibility bus,
  // which it joins within a second or so.
  bool fixture_answers(const platform::desktop::Rect& control) {
    return eventually(
        [&] {
          auto found = element::look_up_element(control.x + control.width / 2.0, control.y + control.height / 2.0,
                                                false, 0, worker->generation());
          return found && found->facts && found->facts->label;
        },
        std::chrono::seconds(15));
  }

  // Opens the fixture's dialog through its "later" button, as a user
  // does; answers where its OK lies, nothing when it did not open.
  std::optional<platform::desktop::Rect> open_dialog(e2e::XClient& client, Fixture& fixture) {
    if (fixture.window("main") == 0) return std::nullopt;
    auto later = fixture.where("dialog-later");
    if (!later || !fixture_answers(*later)) return std::nullopt;
    client.click(later->x + later->width / 2, later->y + later->height / 2);
    if (fixture.window("dialog") == 0) return std::nullopt;
    std::optional<platform::desktop::Rect> ok;
    if (!eventually([&] { return (ok = fixture.where("dialog-ok")).has_value() && ok->width > 0; })) return std::nullopt;
    return ok;
  }

  std::shared_ptr<MomentSide> side = std::make_shared<MomentSide>();
  std::shared_ptr<steps::CaptureWorker> worker = std::make_shared<steps::CaptureWorker>(side);
  Session session;
};

// How many pixels of the area differ between two frames of one display.
double share_differing(const capture::CapturedFrame& a, const capture::CapturedFrame& b,
                       const platform::desktop::Rect& area) {
  if (a.width != b.width || a.height != b.height) return 1;
  std::size_t differ = 0, all = 0;
  for (int y = area.y; y < area.y + area.height && y < int(a.height); ++y) {
    for (int x = area.x; x < area.x + area.width && x < int(a.width); ++x) {
      const std::size_t at = (std::size_t(y) * a.width + std::size_t(x)) * 4;
      ++all;
      if (a.pixels[at] != b.pixels[at] || a.pixels[at + 1] != b.pixels[at + 1] || a.pixels[at + 2] != b.pixels[at + 2])
        ++differ;
    }
  }
  return all ? double(differ) / double(all) : 0;
}

// A hand that reaches for the button comes to rest on it before pressing;
// a press straight after the pointer got there has only the lookup asked
// at the press, which the app may answer only after the release.
struct HoldCase {
  const char* what;
  int hold_ms;
  bool rests = true;
  bool named = false;
};

class X11ClickMoment : public ::testing::TestWithParam<HoldCase> {};

TEST_P(X11ClickMoment, OkThatClosesItsDialogOnReleaseIsPicturedAsItWasAtThePress) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  if (!platform::desktop::installed()) {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
  }
  Rig rig;
  auto& side = rig.side;
  auto& worker = rig.worker;

  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  auto ok = rig.open_dialog(client, *fixture);
  ASSERT_TRUE(ok) << "the fixture's dialog did not open";
  // Drawn before the recording begins, as a dialog a user reaches for is.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));

  ASSERT_TRUE(recorder::capture::hooks::start_click_hook(AppHandle{}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int x = ok->x + ok->width / 2;
  const int y = ok->y + ok->height / 2;
  client.move_pointer(x, y);
  if (GetParam().rests) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  client.press_and_hold(x, y, GetParam().hold_ms);
  EXPECT_TRUE(fixture->wait_line("closed dialog"));
  auto taken = [&] {
    std::lock_guard lock(side->mutex);
    return !side->taken.empty();
  };
  EXPECT_TRUE(eventually(taken, std::chrono::seconds(10)));
  worker->sync_with_capture_worker();
  recorder::capture::hooks::stop_click_hook();

  std::lock_guard lock(side->mutex);
  ASSERT_EQ(side->taken.size(), 1u);
  ASSERT_EQ(side->frames.size(), 1u);
  EXPECT_EQ(side->taken[0].click, (recorder::records::Point{double(x), double(y)}));
  const auto& step = side->taken[0];
  const auto& element = step.element;
  std::printf("step \"%s\", element %s\n", step.wording.title.c_str(),
              element ? (element->role + " " + element->name.value_or("(no name)")).c_str() : "none");
  if (GetParam().named) {
    ASSERT_TRUE(element);
  }
  if (element) {
    EXPECT_EQ(element->name, "OK");
    ASSERT_TRUE(element->bounds);
    EXPECT_NEAR(element->bounds->x, ok->x, 2);
    EXPECT_NEAR(element->bounds->width, ok->width, 2);
    // Read before the press, the dialog around OK is known; read at a
    // quick tap, the dialog may be gone before its window is asked for,
    // and the step says less of where OK was.
    if (GetParam().rests) {
      EXPECT_EQ(step.wording.title, "Click OK in the dialog");
    } else {
      EXPECT_TRUE(step.wording.title == "Click OK in the dialog" || step.wording.title == "Click OK")
          << step.wording.title;
    }
  } else {
    EXPECT_EQ(step.wording.title, "Click here");
  }
  // The dialog's place on the step's picture is not what the screen shows
  // there now that the dialog went.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto now = capture::grab_display_frame_at(x, y);
  ASSERT_TRUE(now);
  const platform::desktop::Rect around_ok{ok->x - int(now->area.x), ok->y - int(now->area.y), ok->width, ok->height};
  EXPECT_GT(share_differing(side->frames[0], *now, around_ok), 0.2) << "the picture shows the dialog";
  (void)fixture->quit();
}

INSTANTIATE_TEST_SUITE_P(Presses, X11ClickMoment,
                         ::testing::Values(HoldCase{"a tap of 20 ms", 20, true, true},
                                           HoldCase{"a press of 150 ms", 150, true, true},
                                           HoldCase{"a tap of 20 ms straight after a move", 20, false}),
                         testkit::named_by_what);

// A window or app target's frame is drawn from the target's windows as
// they were kept before the press: the dialog that OK closed on the release
// of a 20 ms tap is in the picture, where the windows grabbed afterwards
// no longer have it.
struct TargetCase {
  const char* what;
  bool whole_app;
};

class X11KeptWindows : public ::testing::TestWithParam<TargetCase> {};

TEST_P(X11KeptWindows, TheTargetsFrameShowsTheDialogItsTapClosed) {
  namespace targets = recorder::capture::targets;
  const bool whole_app = GetParam().whole_app;
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  if (!platform::desktop::installed()) {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
  }
  auto& desktop = platform::desktop::get();
  Rig rig;
  auto& side = rig.side;
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  auto ok = rig.open_dialog(client, *fixture);
  ASSERT_TRUE(ok) << "the fixture's dialog did not open";
  const auto main = fixture->window("main");
  const auto process = desktop.window_process(main);
  ASSERT_TRUE(process);
  side->window_target = {main, *process};
  side->whole_app = whole_app;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));

  if (whole_app) {
    targets::targets().set_live_target({targets::LiveTarget::App{*process}});
  } else {
    targets::targets().set_live_target({targets::LiveTarget::Window{static_cast<std::uint32_t>(main), *process}});
  }
  ASSERT_TRUE(recorder::capture::hooks::start_click_hook(AppHandle{}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int x = ok->x + ok->width / 2;
  const int y = ok->y + ok->height / 2;
  client.move_pointer(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  client.press_and_hold(x, y, 20);
  EXPECT_TRUE(fixture->wait_line("closed dialog"));
  EXPECT_TRUE(eventually(
      [&] {
        std::lock_guard lock(side->mutex);
        return !side->taken.empty();
      },
      std::chrono::seconds(10)));
  rig.worker->sync_with_capture_worker();
  recorder::capture::hooks::stop_click_hook();
  targets::targets().set_live_target({targets::LiveTarget::WholeScreen{}});

  std::lock_guard lock(side->mutex);
  ASSERT_EQ(side->frames.size(), 1u);
  const auto& frame = side->frames[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto now = side->grab_live(x, y, std::nullopt);
  ASSERT_TRUE(now) << now.error().sentence;
  EXPECT_EQ(frame.area, now->area) << "the same area, both";
  const platform::desktop::Rect around_ok{ok->x - int(now->area.x), ok->y - int(now->area.y), ok->width, ok->height};
  EXPECT_GT(share_differing(frame, *now, around_ok), 0.2) << "the picture shows the dialog";
  (void)fixture->quit();
}

INSTANTIATE_TEST_SUITE_P(Targets, X11KeptWindows,
                         ::testing::Values(TargetCase{"the main window", false}, TargetCase{"the app", true}),
                         testkit::named_by_what);

// A lookup read after a window came or went at its point since a press a
// moment ago reads the screen after the press: it gives nothing there, and
// an answer elsewhere or once the moment has passed.
TEST(X11PressedLookup, GivesNothingWhereAWindowWentSinceThePress) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  if (!platform::desktop::installed()) {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
  }
  auto& desktop = platform::desktop::get();
  auto automation = desktop.open_automation({});
  ASSERT_TRUE(automation);
  Rig rig;
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  auto ok = rig.open_dialog(client, *fixture);
  ASSERT_TRUE(ok) << "the fixture's dialog did not open";
  auto name = fixture->where("name-entry");
  ASSERT_TRUE(name);
  const platform::desktop::Point at_ok{ok->x + ok->width / 2, ok->y + ok->height / 2};
  const platform::desktop::Point at_name{name->x + name->width / 2, name->y + name->height / 2};
  auto named = [&](platform::desktop::Point p) -> std::optional<std::string> {
    auto found = (*automation)->element_from_point_cached(p);
    if (!found || !*found) return std::nullopt;
    auto text = (*automation)->read(**found, platform::desktop::Property::name, platform::desktop::Form::cached);
    return text && std::holds_alternative<std::string>(*text) ? std::get<std::string>(*text) : std::string();
  };

  desktop.keep_display_pictures(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(named(at_ok), "OK") << "before any press the dialog is read";
  client.press_and_hold(at_ok.x, at_ok.y, 20);
  ASSERT_TRUE(fixture->wait_line("closed dialog"));
  EXPECT_EQ(named(at_ok), std::nullopt) << "what lies beneath the dialog that went is not what the press met";
  EXPECT_TRUE(named(at_name).has_value()) << "where nothing came or went the lookup answers";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(named(at_ok).has_value()) << "a moment after the press the screen is read as it is";
  desktop.keep_display_pictures(false);
  (void)fixture->quit();
}

// What the app shows of its reaction, as the X server tells it: windows
// mapped and unmapped on the root, and drawing anywhere on the screen.
class ServerWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    std::uint8_t type = 0;
    xcb_window_t window = 0;
    platform::desktop::Rect area{};
    Clock::time_point at;
  };

  ServerWatch() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!ext || !ext->present) return;
    std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    damage_notify_ = static_cast<std::uint8_t>(ext->first_event + XCB_DAMAGE_NOTIFY);
    xcb_damage_create(c_, xcb_generate_id(c_), root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    sync();
    ready_ = true;
  }
  ~ServerWatch() { xcb_disconnect(c_); }
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;
  bool ready() const { return ready_; }
  std::uint8_t damage_type() const { return damage_notify_; }

  // Forgets what came so far.
  void drain() {
    sync();
    seen_.clear();
  }

  // The first event after `from` that `wanted` takes, waiting at most 3 s.
  std::optional<Seen> first(Clock::time_point from, const std::function<bool(const Seen&)>& wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    std::size_t looked = 0;
    for (;;) {
      read_waiting();
      for (; looked < seen_.size(); ++looked) {
        if (seen_[looked].at >= from && wanted(seen_[looked])) return seen_[looked];
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  std::optional<platform::desktop::Rect> area_of(xcb_window_t window) {
    auto* reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!reply) return std::nullopt;
    platform::desktop::Rect area{reply->x, reply->y, reply->width, reply->height};
    std::free(reply);
    return area;
  }

 private:
  void sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    read_waiting();
  }
  void read_waiting() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      Seen seen;
      seen.type = event->response_type & 0x7F;
      seen.at = Clock::now();
      if (seen.type == XCB_MAP_NOTIFY) seen.window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      if (seen.type == XCB_UNMAP_NOTIFY) seen.window = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
      if (seen.type == damage_notify_) {
        const auto& a = reinterpret_cast<xcb_damage_notify_event_t*>(event)->area;
        seen.area = {a.x, a.y, a.width, a.height};
      }
      seen_.push_back(seen);
      std::free(event);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  std::uint8_t damage_notify_ = 0;
  bool ready_ = false;
  std::vector<Seen> seen_;
};

bool overlaps(const platform::desktop::Rect& a, const platform::desktop::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Figures, not a check: the time from a click to the app's own reaction
// (a menu mapped and drawn, a dialog mapped and drawn, a dialog closed by
// OK on its release), rounds with a recording (the real hook, kept
// pictures, element lookups, secure-field walk and masking) alternating
// with rounds without. Each press follows a rest on its control, as a
// user's does. Set VORSEL_REACTION_FIGURES to run it, and
// VORSEL_REACTION_ROUNDS for the rounds of each (8 unless given).
TEST(X11ClickMoment, FiguresOfTheAppsReactionWithAndWithoutARecording) {
  if (!std::getenv("VORSEL_REACTION_FIGURES")) GTEST_SKIP() << "figures only: set VORSEL_REACTION_FIGURES";
  const int rounds = std::max(1, std::atoi(std::getenv("VORSEL_REACTION_ROUNDS") ? std::getenv("VORSEL_REACTION_ROUNDS")
                                                                                  : "8"));
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  if (!platform::desktop::installed()) {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
  }
  Rig rig;
  rig.side->as_the_program = true;
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  auto file = fixture->where("menu-file");
  auto later = fixture->where("dialog-later");
  ASSERT_TRUE(file && later);
  ASSERT_TRUE(rig.fixture_answers(*later));
  ServerWatch watch;
  ASSERT_TRUE(watch.ready());

  using Clock = ServerWatch::Clock;
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  auto centre = [](const platform::desktop::Rect& r) { return std::pair{r.x + r.width / 2, r.y + r.height / 2}; };
  auto rest_on = [&](const platform::desktop::Rect& r) {
    auto [x, y] = centre(r);
    client.move_pointer(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    watch.drain();
  };
  auto mapped = [&](Clock::time_point from) {
    return watch.first(from, [](const ServerWatch::Seen& s) { return s.type == XCB_MAP_NOTIFY; });
  };
  auto drawn_in = [&](Clock::time_point from, xcb_window_t window) -> std::optional<Clock::time_point> {
    auto area = watch.area_of(window);
    if (!area) return std::nullopt;
    auto seen = watch.first(from, [&](const ServerWatch::Seen& s) {
      return s.type == watch.damage_type() && overlaps(s.area, *area);
    });
    if (!seen) return std::nullopt;
    return seen->at;
  };

  // VORSEL_REACTION_TARGET=app records the fixture app alone, whose windows
  // are then kept; otherwise the whole screen, whose pictures are.
  namespace targets = recorder::capture::targets;
  const char* target = std::getenv("VORSEL_REACTION_TARGET");
  if (target && std::string_view(target) == "app") {
    const auto process = platform::desktop::get().window_process(fixture->window("main"));
    ASSERT_TRUE(process);
    targets::targets().set_live_target({targets::LiveTarget::App{*process}});
  }

  // By kind of reaction, without and with a recording.
  std::map<std::string, std::array<std::vector<double>, 2>> figures;
  for (int round = 0; round < 2 * rounds; ++round) {
    const int recording = round % 2;
    if (recording) {
      ASSERT_TRUE(recorder::capture::hooks::start_click_hook(AppHandle{}));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The menu opens on the press.
    rest_on(*file);
    auto [fx, fy] = centre(*file);
    auto pressed = Clock::now();
    client.press_and_hold(fx, fy, 30);
    auto menu = mapped(pressed);
    ASSERT_TRUE(menu) << "the menu did not open";
    figures["menu mapped"][recording].push_back(ms(pressed, menu->at));
    if (auto drawn = drawn_in(menu->at, menu->window)) figures["menu drawn"][recording].push_back(ms(pressed, *drawn));
    client.key("Escape", true);
    client.key("Escape", false);
    client.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The dialog opens 300 ms after the click, by the fixture's own wait.
    rest_on(*later);
    auto [lx, ly] = centre(*later);
    pressed = Clock::now();
    client.press_and_hold(lx, ly, 30);
    auto dialog = mapped(pressed);
    ASSERT_TRUE(dialog) << "the dialog did not open";
    figures["dialog mapped (300 ms wait)"][recording].push_back(ms(pressed, dialog->at));
    if (auto drawn = drawn_in(dialog->at, dialog->window)) {
      figures["dialog drawn (300 ms wait)"][recording].push_back(ms(pressed, *drawn));
    }
    std::optional<platform::desktop::Rect> ok;
    ASSERT_TRUE(eventually([&] { return (ok = fixture->where("dialog-ok")).has_value() && ok->width > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // OK closes it on its release, 20 ms after the press.
    rest_on(*ok);
    auto [ox, oy] = centre(*ok);
    pressed = Clock::now();
    client.press_and_hold(ox, oy, 20);
    auto closed = watch.first(pressed, [&](const ServerWatch::Seen& s) {
      return s.type == XCB_UNMAP_NOTIFY && s.window == dialog->window;
    });
    ASSERT_TRUE(closed) << "the dialog did not close";
    figures["dialog closed by OK (20 ms press)"][recording].push_back(ms(pressed, closed->at));
    ASSERT_TRUE(fixture->wait_line("closed dialog"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    if (recording) {
      rig.worker->sync_with_capture_worker();
      recorder::capture::hooks::stop_click_hook();
    }
  }
  std::printf("%-36s %12s %12s %10s\n", "reaction (median ms)", "not recording", "recording", "difference");
  for (const auto& [kind, both] : figures) {
    const double off = median(both[0]), on = median(both[1]);
    std::printf("%-36s %12.1f %12.1f %+10.1f   (n = %zu, %zu)\n", kind.c_str(), off, on, on - off, both[0].size(),
                both[1].size());
  }
  std::lock_guard lock(rig.side->mutex);
  std::printf("steps taken while recording: %zu\n", rig.side->taken.size());
  targets::targets().set_live_target({targets::LiveTarget::WholeScreen{}});
  (void)fixture->quit();
}

}  // namespace x11_click_moment_test
