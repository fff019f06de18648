// The moment of a click on the X11 desktop: the recording's real hook pair
// and capture worker over the real grabs, kept pictures and element lookup,
// clicking the fixture dialog's OK, which closes the dialog on its release.
// Whether the press is a quick tap or a slower one, the step's picture
// shows the dialog as it was when the button went down, after a rest on
// the button or straight after the pointer got there; a press of 150 ms
// names OK.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/dxgi/display_grab.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/hooks/click_hook.hpp"
#include "recorder/session/service.hpp"
#include "recorder/startup/program.hpp"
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
  capture::FrameOutcome grab(AppHandle, double x, double y) override { return capture::grab_display_frame_at(x, y); }
  capture::FrameOutcome grab_at_press(AppHandle, double x, double y, std::uint32_t pressed_at) override {
    return capture::grab_display_frame_at(x, y, pressed_at);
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
  steps::SecureCheck ask_secure_check(const recorder::masking::SecureCheckRequest&, std::uint64_t) override {
    auto [tx, rx] = platform::threads::bounded_channel<recorder::masking::SecureFinding>(1);
    (void)tx.try_send(recorder::masking::SecureFinding{{}, {}, true});
    return steps::SecureCheck(std::move(rx));
  }
  // The fixture shows no text to hide; the frame is kept as grabbed so the
  // test can look at it.
  std::optional<steps::MaskedFrame> mask(capture::CapturedFrame frame, std::span<const capture::Box>,
                                         recorder::tables::UnblurredSet) override {
    {
      std::lock_guard lock(mutex);
      frames.push_back(frame);
    }
    return steps::MaskedFrame{std::move(frame), {}, {}};
  }
  contracts::UiLanguage language() override { return contracts::UiLanguage::en; }
  std::optional<std::string> app_identity(std::uint32_t) override { return std::nullopt; }

  std::mutex mutex;
  std::vector<recorder::storage::GuideStep> taken;
  std::vector<capture::CapturedFrame> frames;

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
// at the press, which a busy desktop may answer after the release.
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
  auto side = std::make_shared<MomentSide>();
  auto worker = std::make_shared<steps::CaptureWorker>(side);
  steps::install_capture_intake(worker);
  Session session;
  recorder::dispatch::Services owners;
  owners.session = &session;
  recorder::startup::install_program({owners, {}, nullptr});

  element::set_capture_gate(std::make_shared<MomentGate>(*worker));

  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  auto later = fixture->where("dialog-later");
  ASSERT_TRUE(later);
  // The fixture registers with the accessibility bus within a second or so.
  ASSERT_TRUE(eventually(
      [&] {
        auto found = element::look_up_element(later->x + later->width / 2.0, later->y + later->height / 2.0, false, 0,
                                              worker->generation());
        return found && found->facts && found->facts->label;
      },
      std::chrono::seconds(15)));
  client.click(later->x + later->width / 2, later->y + later->height / 2);
  ASSERT_NE(fixture->window("dialog"), 0u);
  std::optional<platform::desktop::Rect> ok;
  ASSERT_TRUE(eventually([&] { return (ok = fixture->where("dialog-ok")).has_value() && ok->width > 0; }));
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
  // A press held long enough is named. What a quick tap's step says of the
  // element is printed, not held: on a busy desktop its lookup can still be
  // answered once the dialog is gone.
  const auto& step = side->taken[0];
  const auto& element = step.element;
  std::printf("step \"%s\", element %s\n", step.wording.title.c_str(),
              element ? (element->role + " " + element->name.value_or("(no name)")).c_str() : "none");
  if (GetParam().named) {
    ASSERT_TRUE(element);
    EXPECT_EQ(element->name, "OK");
    ASSERT_TRUE(element->bounds);
    EXPECT_NEAR(element->bounds->x, ok->x, 2);
    EXPECT_NEAR(element->bounds->width, ok->width, 2);
  }
  // The dialog's place on the step's picture is not what the screen shows
  // there now that the dialog went.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto now = capture::grab_display_frame_at(x, y);
  ASSERT_TRUE(now);
  const platform::desktop::Rect around_ok{ok->x - int(now->area.x), ok->y - int(now->area.y), ok->width, ok->height};
  EXPECT_GT(share_differing(side->frames[0], *now, around_ok), 0.2) << "the picture shows the dialog";

  steps::install_capture_intake(nullptr);
  element::set_capture_gate(nullptr);
  recorder::startup::install_program({});
  (void)fixture->quit();
}

INSTANTIATE_TEST_SUITE_P(Presses, X11ClickMoment,
                         ::testing::Values(HoldCase{"a tap of 20 ms", 20}, HoldCase{"a press of 150 ms", 150, true, true},
                                           HoldCase{"a tap of 20 ms straight after a move", 20, false}),
                         testkit::named_by_what);

}  // namespace x11_click_moment_test
