// The capture worker's typing and the clicks it must ignore: password fields
// blurred in either frame, typing steps renewed or added, the step checks,
// the tray's own menu and icon, drags, and the typed field's place.

#include "recorder/steps/capture_worker.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "steps/capture_worker_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::steps {
namespace capture_worker_typing_test {

using namespace capture_worker_fixture;

TypedField typed_field(double x, double y, bool password, std::optional<std::uint64_t> started = std::nullopt) {
  auto info = std::make_shared<FieldInfo>(FieldInfo{true, x, y, 100, 20, kApp, password});
  return TypedField{FieldSnapshot{{1, 2}, {}, info}, started};
}

// Black and white squares of 8 pixels: sharp everywhere but where blurred.
capture::CapturedFrame squares(std::uint32_t width, std::uint32_t height) {
  auto frame = plain_frame(width, height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t v = ((x / 8 + y / 8) % 2) ? 255 : 0;
      auto* p = &frame.pixels[(std::size_t{y} * width + x) * 4];
      p[0] = p[1] = p[2] = v;
    }
  }
  return frame;
}

// The spread of the grey values of the decoded picture inside a box.
double spread_in(const std::string& webp, int x0, int y0, int w, int h) {
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width, &height), WebPFree);
  if (!rgba) return -1;
  double sum = 0, squares_sum = 0;
  int n = 0;
  for (int y = y0; y < y0 + h && y < height; ++y) {
    for (int x = x0; x < x0 + w && x < width; ++x) {
      const double v = rgba.get()[(std::size_t(y) * width + x) * 4];
      sum += v;
      squares_sum += v * v;
      ++n;
    }
  }
  if (n == 0) return -1;
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, squares_sum / n - mean * mean));
}

TEST_F(CaptureWorkerRun, ATypedPasswordFieldIsBlurredInTheDecodedPictureOfEitherFrame) {
  side->real_masking = true;
  side->grab_script = [](double, double) -> capture::FrameOutcome { return squares(400, 300); };
  // Typing pending when the click comes shares the click's frame.
  {
    std::lock_guard lock(typing_lock());
    typing_state().pending = typed_field(40, 40, true);
  }
  click(300, 200);
  settle();
  // Typing handed over alone gets a frame of its own.
  worker->queue_key_record({}, TypingRecord{false, typed_field(200, 100, true)});
  settle();
  ASSERT_EQ(side->step_count(), 3u);
  for (const auto& [index, box] : std::vector<std::pair<int, Box>>{{0, {40, 40, 100, 20}}, {1, {40, 40, 100, 20}},
                                                                    {2, {200, 100, 100, 20}}}) {
    SCOPED_TRACE(index);
    const auto& bytes = side->bytes[index];
    const auto& step = side->steps[index];
    ASSERT_TRUE(step.redactions);
    EXPECT_FALSE(step.redactions->empty());
    EXPECT_LT(spread_in(bytes, int(box.x) + 4, int(box.y) + 4, int(box.width) - 8, int(box.height) - 8), 40);
    EXPECT_GT(spread_in(bytes, 300, 250, 60, 40), 90);
  }
  // A field that is no password is left as it is.
  worker->queue_key_record({}, TypingRecord{false, typed_field(200, 100, false)});
  settle();
  ASSERT_EQ(side->step_count(), 4u);
  EXPECT_GT(spread_in(side->bytes[3], 204, 104, 92, 12), 90);
}

TEST_F(CaptureWorkerRun, TypingRenewsTheTypingStepBeforeItOrIsAddedAsANewStep) {
  side->renews = true;
  worker->queue_key_record({}, TypingRecord{true, typed_field(200, 100, false)});
  worker->queue_key_record({}, TypingRecord{false, typed_field(200, 100, false, 1'799'999'999'000)});
  settle();
  EXPECT_EQ(side->step_count(), 0u);
  side->renews = false;
  worker->queue_key_record({}, TypingRecord{false, typed_field(200, 100, false)});
  settle();
  EXPECT_EQ(side->step_count(), 1u);
  std::lock_guard lock(side->mutex);
  ASSERT_EQ(side->refreshes.size(), 2u);
  EXPECT_TRUE(side->refreshes[0].first);
  EXPECT_EQ(side->refreshes[1], (std::pair<bool, std::uint64_t>{false, 1'799'999'999'000}));
}

TEST_F(CaptureWorkerRun, KeptClicksGoToTheStepChecksAndChordsDoNot) {
  side->element_reply = [](double x, double y) { return button("Save", x, y); };
  click(100, 50);
  worker->queue_key_chord({}, ChordIntake{kApp, "Ctrl+S", {}, {100, 50}});
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  std::lock_guard lock(side->mutex);
  ASSERT_EQ(side->checks.size(), 1u);
  EXPECT_EQ(side->checks[0].process, kApp);
  EXPECT_EQ(side->checks[0].app, side->steps[0].wording.appName);
  EXPECT_EQ(side->checks[0].x, 100);
  EXPECT_EQ(static_cast<std::uint64_t>(side->checks[0].ms), side->steps[0].capturedAt);
}

TEST_F(CaptureWorkerRun, AClickOnTheOpenTrayMenuIsIgnored) {
  tray_menu_flag() = false;
  click(10, 50);
  settle();
  EXPECT_EQ(side->step_count(), 1u);
  tray_menu_flag() = true;
  click(10, 50);
  click(100, 50);
  settle();
  tray_menu_flag() = false;
  EXPECT_EQ(side->step_count(), 2u);
  EXPECT_EQ(side->ignored.load(), 1);
}

TEST_F(CaptureWorkerRun, AClickTheTrayHostTurnedIntoAUseOfTheIconIsIgnored) {
  side->tray_host_answers = true;
  click(100, 750);
  click(100, 50);
  settle();
  EXPECT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->ignored.load(), 1);
}

// The host's menu closes as its item is picked, long before the click's
// picture is ready: the window under the press tells, not the one there now.
TEST_F(CaptureWorkerRun, AnItemPickedFromTheTrayHostsMenuIsIgnoredThoughTheMenuClosed) {
  side->tray_host_answers = true;
  side->host_window = 40;
  {
    std::lock_guard lock(side->mutex);
    side->under = 40;
  }
  worker->press_heard({}, {300, 200}, 5000);
  {
    std::lock_guard lock(side->mutex);
    side->under = 7;  // the app's window, under the menu that went
  }
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 5000});
  // A press on the app's own window is a step, host or not.
  worker->press_heard({}, {300, 200}, 6000);
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 6000});
  settle();
  EXPECT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->ignored.load(), 1);
}

TEST_F(CaptureWorkerRun, ADragReportsItsPressAndWhetherItMovedThePressedWindow) {
  struct Case {
    const char* what;
    double release_x;
    settings::WindowArea after;
    bool dragged;
    bool moved;
  };
  const settings::WindowArea before{7, kApp, 0, 0, 400, 300};
  const std::vector<Case> cases{
      {"a release 11.9 points away is a click", 111.9, {7, kApp, 50, 0, 400, 300}, false, false},
      {"the window followed the drag", 112, {7, kApp, 50, 0, 401, 298}, true, true},
      {"the window was resized", 112, {7, kApp, 50, 0, 420, 300}, true, false},
      {"the window stayed", 112, {7, kApp, 1, 1, 400, 300}, true, false},
  };
  side->element_reply = [](double x, double y) { return button("Trash", x, y); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(side->mutex);
      side->windows = {before};
      side->drags.clear();
    }
    click(100, 50);
    {
      std::lock_guard lock(side->mutex);
      side->windows = {c.after};
    }
    worker->note_button_release({}, {c.release_x, 50});
    settle();
    if (!c.dragged) {
      std::this_thread::sleep_for(20ms);
      std::lock_guard lock(side->mutex);
      EXPECT_TRUE(side->drags.empty());
      continue;
    }
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(side->mutex);
      return side->drags.size() == 1;
    }));
    std::lock_guard lock(side->mutex);
    EXPECT_EQ(side->drags[0].click, (records::Point{100, 50}));
    EXPECT_EQ(side->drags[0].place, "Trash");
    EXPECT_EQ(side->drags[0].moved, c.moved);
  }
}

struct GeometryCase {
  std::string what;
  FakeSide::Geometry geometry;
  platform::threads::Offer offered = platform::threads::Offer::sent;
  Box typed = {200, 100, 100, 20};
  std::optional<Box> moved_to = std::nullopt;
  bool password = false;
  bool never_recorded = false;
  std::optional<records::Point> step_at = std::nullopt;  // none: no step
  bool ends = false;                      // the recording ends as not responding
  std::vector<Box> blurred = {};
  friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.what; }
};

using G = FakeSide::Geometry;

class FieldGeometryRun : public CaptureWorkerRun, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FieldGeometryRun, TypingIsPlacedWhereTheFieldIsNowOrEndsARecordingWhoseAppDoesNotAnswer) {
  const auto& c = GetParam();
  side->element_reply = [](double x, double y) { return button("Name", x, y); };
  side->geometry = c.geometry;
  side->geometry_offer = c.offered;
  side->moved_to = c.moved_to;
  side->never_recorded = c.never_recorded ? kApp : 0;
  auto info = std::make_shared<FieldInfo>(FieldInfo{true, c.typed.x, c.typed.y, c.typed.width, c.typed.height, kApp,
                                                    c.password});
  worker->queue_key_record({}, TypingRecord{false, TypedField{FieldSnapshot{{1, 2}, {}, info}, std::nullopt}});
  settle();
  std::lock_guard lock(side->mutex);
  side->held_geometry.clear();
  if (c.step_at) {
    ASSERT_EQ(side->steps.size(), 1u);
    EXPECT_EQ(side->steps[0].click, *c.step_at);
    // The element comes with the geometry's answer, or not at all.
    EXPECT_EQ(side->steps[0].element.has_value(), c.geometry == G::answers);
  } else {
    EXPECT_TRUE(side->steps.empty());
  }
  EXPECT_EQ(side->ends, c.ends ? std::vector<EndReason>{EndReason::appNotResponding} : std::vector<EndReason>{});
  for (const auto& box : c.blurred) {
    EXPECT_NE(std::find(side->blurred.begin(), side->blurred.end(), box), side->blurred.end());
  }
}

using platform::threads::Offer;
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldGeometryRun,
    ::testing::ValuesIn(std::vector<GeometryCase>{
        {"an answer places the typing where the field is now", G::answers, Offer::sent, {200, 100, 100, 20},
         Box{300, 200, 100, 20}, false, false, records::Point{350, 210}},
        {"a password field that moved is blurred at both places", G::answers, Offer::sent, {200, 100, 100, 20},
         Box{300, 200, 100, 20}, true, false, records::Point{350, 210}, false,
         {{200, 100, 100, 20}, {300, 200, 100, 20}}},
        {"a late answer keeps the record's box and ends the recording after the step", G::holds, Offer::sent,
         {200, 100, 100, 20}, std::nullopt, false, false, records::Point{250, 110}, true},
        {"a full queue counts as a late answer", G::holds, Offer::full, {200, 100, 100, 20}, std::nullopt, false,
         false, records::Point{250, 110}, true},
        {"a gone worker keeps the record's box without ending", G::holds, Offer::closed, {200, 100, 100, 20},
         std::nullopt, false, false, records::Point{250, 110}},
        {"a request dropped unanswered keeps the record's box while the recording runs", G::drops, Offer::sent,
         {200, 100, 100, 20}, std::nullopt, false, false, records::Point{250, 110}},
        {"a field without a box now makes no step", G::no_box},
        {"a late answer for a field on an own window ends the recording without a step", G::holds, Offer::sent,
         {920, 10, 100, 20}, std::nullopt, false, false, std::nullopt, true},
        {"a late answer outside the target ends the recording without a step", G::holds, Offer::sent,
         {1200, 10, 100, 20}, std::nullopt, false, false, std::nullopt, true},
        {"typing in a never recorded program is dropped without ending anything", G::holds, Offer::sent,
         {200, 100, 100, 20}, std::nullopt, false, true},
    }),
    testkit::named_by_what);

}  // namespace capture_worker_typing_test
}  // namespace recorder::steps
