// The capture worker end to end over a fake side: clicks, chords and
// typing from the intake to the session's hand-over, on a fake clock, with
// the element and secure-field answers, the grabs and the masking scripted.

#include "recorder/steps/capture_worker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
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
namespace capture_worker_test {

using namespace capture_worker_fixture;

TEST_F(CaptureWorkerRun, TheElementAndFrameOfAClickAreThoseOfItsPress) {
  std::atomic<bool> dialog_gone{false};
  side->element_reply = [&](double x, double y) {
    return dialog_gone.load() ? element::ElementLookup{} : button("Cancel", x, y);
  };
  worker->press_heard({}, {300, 200}, 5000);
  dialog_gone = true;
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 5000});
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->steps[0].wording.title, "Click Cancel");
  ASSERT_TRUE(side->steps[0].element);
  EXPECT_EQ(side->steps[0].element->name, "Cancel");
  EXPECT_TRUE(side->steps[0].element->bounds);
  EXPECT_EQ(side->pressed_frames(), (std::vector<std::uint32_t>{5000}));

  // Another press's answer, or one at another point, is not this click's.
  dialog_gone = false;
  worker->press_heard({}, {300, 200}, 6000);
  worker->press_heard({}, {500, 200}, 7000);
  dialog_gone = true;
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 7000});
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  EXPECT_FALSE(side->steps[1].element) << "asked again after the dialog went: nothing said of it";
  EXPECT_NE(side->steps[1].wording.title, "Click Cancel");
}

// The answer to the press's lookup names the window it was read in; one
// read after the pressed window went from under the press describes what
// the click did, and the step says nothing of the element rather than that;
// it is still in the app that was clicked.
struct PressWindowCase {
  const char* what;
  std::optional<std::uint64_t> answered_in;
  bool named;
  // The process the click's interpretation found under it; none once the
  // pressed window was gone.
  std::optional<std::uint32_t> interpreted_in;
  friend void PrintTo(const PressWindowCase& c, std::ostream* os) { *os << c.what; }
};

class PressWindowRun : public CaptureWorkerRun, public ::testing::WithParamInterface<PressWindowCase> {};

TEST_P(PressWindowRun, TheElementIsTheClicksOnlyWhenReadInThePressedWindow) {
  const auto& c = GetParam();
  side->under = 7;
  side->element_reply = [&](double x, double y) {
    auto answer = button(c.named ? "Cancel" : "Entry 2", x, y);
    answer.window = c.answered_in;
    return answer;
  };
  worker->press_heard({}, {300, 200}, 5000);
  worker->queue_click({}, ClickIntake{c.interpreted_in, {300, 200}, {}, 1, false, 5000});
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->steps[0].element.has_value(), c.named);
  EXPECT_EQ(side->steps[0].wording.title == "Click Cancel", c.named);
  EXPECT_NE(side->steps[0].wording.title, "Click Entry 2");
  EXPECT_EQ(side->steps[0].wording.appName, std::optional<std::string>("Editor"));
  EXPECT_EQ(side->steps[0].wording.appKey, std::optional<std::string>("org.example.Editor"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressWindowRun,
    ::testing::ValuesIn(std::vector<PressWindowCase>{
        {"read in the pressed window", 7, true, kApp},
        {"read in the window beneath once the dialog had closed", 8, false, kApp},
        {"read with no window left under the point", std::nullopt, false, kApp},
        {"interpreted with no window left under the point", std::nullopt, false, std::nullopt},
    }),
    testkit::NamedByWhat{});

// A pointer at rest has its element looked up before any press; a press
// there on that window takes that answer without asking the app again,
// also after input that reports a move but leaves the pointer in place (a
// tap's own events); a move away after the rest makes the press ask anew,
// even back at the same point.
TEST_F(CaptureWorkerRun, APressWhereThePointerRestedTakesTheElementReadAtRest) {
  side->pointer = records::Point{300, 200};
  side->under = 7;
  std::atomic<bool> pressed{false};
  side->element_reply = [&](double x, double y) {
    auto answer = pressed.load() ? element::ElementLookup{} : button("Cancel", x, y);
    answer.window = 7;
    return answer;
  };
  worker->pointer_moved({});
  ASSERT_TRUE(eventually([&] { return worker->rest_point_for_tests() == records::Point{300, 200}; }));
  pressed = true;
  // The motion that comes with a press leaves the pointer in place: the
  // rest is neither dropped nor asked again, and the press asks nothing.
  worker->pointer_moved({});
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(side->element_asks.load(), 1) << "the rest was asked again";
  worker->press_heard({}, {300, 200}, 5000);
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 5000});
  EXPECT_EQ(side->element_asks.load(), 1) << "the press asked the app again";
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->steps[0].wording.title, "Click Cancel");

  // Moved away since and back: the rest's answer no longer stands for the
  // pointer.
  pressed = false;
  auto asked_after = [&](int asked) { return eventually([&] { return side->element_asks.load() > asked; }); };
  int asked = side->element_asks.load();
  worker->pointer_moved({});
  ASSERT_TRUE(asked_after(asked));
  auto place_pointer = [&](records::Point at) {
    std::lock_guard lock(side->mutex);
    side->pointer = at;
  };
  place_pointer({340, 220});
  asked = side->element_asks.load();
  worker->pointer_moved({});
  ASSERT_TRUE(asked_after(asked));
  pressed = true;
  place_pointer({300, 200});
  worker->pointer_moved({});
  worker->press_heard({}, {300, 200}, 6000);
  worker->queue_click({}, ClickIntake{kApp, {300, 200}, {}, 1, false, 6000});
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  EXPECT_FALSE(side->steps[1].element);
}

TEST_F(CaptureWorkerRun, AClickBecomesAStepWithItsKeptFrame) {
  side->element_reply = [](double x, double y) { return button("Save", x, y); };
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  const auto& step = side->steps[0];
  EXPECT_EQ(step.wording.title, "Click Save");
  ASSERT_TRUE(step.element);
  EXPECT_TRUE(step.accessibilityGranted);
  EXPECT_EQ(step.element->name, "Save");
  EXPECT_EQ(step.frame.rfind("http://qmframe.localhost/", 0), 0u);
  const auto id = step.frame.substr(std::string_view("http://qmframe.localhost/").size());
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(worker->kept_frame(id), side->bytes[0]);
  EXPECT_EQ(step.pixelWidth, 1000u);
  EXPECT_EQ(step.marker, (records::Pixel{100, 50}));
  EXPECT_TRUE(step.zoom.targetRect);
  EXPECT_EQ(worker->frame_budget_in_flight(), 0u);
  EXPECT_GE(capture::input_marks().input_counter.load(), 1u);
}

// A click whose text the recogniser could not read in time still becomes
// a step, its picture covered whole and the step saying so; nothing is
// counted lost.
TEST_F(CaptureWorkerRun, AClickWhoseTextCouldNotBeReadIsAStepCoveredWhole) {
  side->real_masking = true;
  side->reads_time_out = true;
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  const auto& step = side->steps[0];
  EXPECT_TRUE(step.textUnread);
  ASSERT_TRUE(step.redactions);
  EXPECT_EQ(*step.redactions, (std::vector<records::Mark>{{records::MarkKind::other, 0, 0, 1000, step.pixelHeight}}));
  EXPECT_EQ(side->drops_of(DropReason::notRedacted), 0u);
  side->reads_time_out = false;
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  EXPECT_FALSE(side->steps[1].textUnread);
}

TEST_F(CaptureWorkerRun, FourFramesKeepTheLastThreeAndANewGenerationDropsThem) {
  for (int i = 0; i < 4; ++i) click(100 + i * 10, 50);
  settle();
  ASSERT_EQ(side->step_count(), 4u);
  auto ids = worker->kept_ids_for_tests();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ("http://qmframe.localhost/" + ids[0], side->steps[1].frame);
  EXPECT_FALSE(worker->kept_frame(side->steps[0].frame.substr(25)));
  EXPECT_TRUE(worker->forget_kept_frame(ids[2]));
  EXPECT_FALSE(worker->kept_frame(ids[2]));
  worker->clear_kept_frames();
  EXPECT_TRUE(worker->kept_ids_for_tests().empty());
}

TEST_F(CaptureWorkerRun, WhileWaitingTenArePendingAndTheEleventhIsNotAllowed) {
  // The flag is the session's; only a wait of the capture thread resets the count.
  side->waiting = true;
  for (int i = 0; i < 11; ++i) click(100, 50);
  EXPECT_EQ(worker->pending_for_tests(), 10u);
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 1u);
}

TEST_F(CaptureWorkerRun, TypingRecordsCountTowardTheCapWhileWaiting) {
  side->waiting = true;
  for (int i = 0; i < 10; ++i) worker->queue_key_record({}, TypingRecord{});
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 0u);
  worker->queue_key_record({}, TypingRecord{});
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 1u);
  click(100, 50);
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 2u);
}

TEST_F(CaptureWorkerRun, AFullCaptureQueueCountsBehind) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> entered{0};
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    ++entered;
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
    return plain_frame(10, 10, 1);
  };
  click(100, 50);
  ASSERT_TRUE(eventually([&] { return entered.load() == 1; }));
  for (std::size_t i = 0; i < kCaptureQueue + 1; ++i) click(100, 50);
  EXPECT_EQ(side->drops_of(DropReason::behind), 1u);
  {
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  settle();
}

TEST_F(CaptureWorkerRun, OwnWindowsSilenceChordsAndIgnoreClicks) {
  worker->queue_key_chord({}, ChordIntake{kOwn, "S", {}, {950, 50}});
  click(950, 50);
  click(1500, 50);  // outside the target
  settle();
  EXPECT_EQ(side->ignored.load(), 2);
  EXPECT_EQ(side->step_count(), 0u);
  EXPECT_EQ(side->grabs.load(), 0);
}

TEST_F(CaptureWorkerRun, AChordHasNoElementAndNoZoom) {
  worker->queue_key_chord({}, ChordIntake{kApp, "S", records::Held{true, false, false, false}, {100, 50}});
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  EXPECT_FALSE(side->steps[0].element);
  EXPECT_FALSE(side->steps[0].zoom.zoomRegion);
  EXPECT_FALSE(side->steps[0].accessibilityGranted);
}

TEST_F(CaptureWorkerRun, AnElementNotInTimeGivesAStepWithoutItAndEndsTheRecording) {
  side->element_reply = [](double x, double y) { return button("Save", x, y); };
  side->hold_element_replies = true;
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 1u);
  EXPECT_FALSE(side->steps[0].element);
  std::lock_guard lock(side->mutex);
  EXPECT_EQ(side->ends, (std::vector<EndReason>{EndReason::appNotResponding}));
}

TEST_F(CaptureWorkerRun, AFoldedDoubleClickMakesNothing) {
  side->fold = true;
  click(100, 50, 2);
  settle();
  EXPECT_EQ(side->step_count(), 0u);
  std::lock_guard lock(side->mutex);
  EXPECT_TRUE(side->drops.empty());
}

TEST_F(CaptureWorkerRun, TheMenuBarItemNamesTheMenuOfTheNextClickInItsProcess) {
  side->element_reply = [](double x, double y) {
    auto lookup = button(x < 200 ? "File" : "Open", x, y);
    lookup.facts->role = x < 200 ? "AXMenuBarItem" : "AXMenuItem";
    lookup.facts->kind = x < 200 ? capture::naming::ElementKind::menuBarItem : capture::naming::ElementKind::menuItem;
    return lookup;
  };
  click(100, 10);
  click(300, 60);
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  ASSERT_TRUE(side->steps[1].wording.element);
  EXPECT_EQ(side->steps[1].wording.element->menu, capture::naming::MenuContext(capture::naming::MenuPath{{"File"}}));
}

TEST_F(CaptureWorkerRun, OnlyAPlainClickOnASwitchIsReadAgain) {
  side->element_reply = [](double x, double y) {
    auto lookup = button("Wrap lines", x, y);
    lookup.facts->role = "AXCheckBox";
    lookup.facts->kind = capture::naming::ElementKind::checkBox;
    lookup.facts->switch_state = element::ToggleAnswer::off;
    return lookup;
  };
  click(100, 50, 1, true);
  worker->queue_click({}, ClickIntake{kApp, {100, 50}, records::Held{false, false, true, false}, 1, false, std::nullopt});
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 3u);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(side->mutex);
    return !side->switched.empty();
  }));
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(side->mutex);
  ASSERT_EQ(side->switched.size(), 1u);
  EXPECT_EQ(side->switched[0].first, static_cast<std::int64_t>(side->steps[2].capturedAt));
  EXPECT_EQ(side->switched[0].second, SwitchState::on);
}

TEST_F(CaptureWorkerRun, GrabFailuresAreCountedByKind) {
  std::atomic<int> kind{8};
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    return capture::GrabFailure{static_cast<capture::GrabFailureKind>(kind.load()), {}};
  };
  click(100, 50);
  settle();
  EXPECT_EQ(side->ignored.load(), 1);
  kind = 9;
  click(100, 50);
  settle();
  EXPECT_EQ(side->drops_of(DropReason::noScreenshot), 1u);
}

// Holds whoever waits on it until opened.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A click taken before a pause, whose screenshot then fails, is lost for
// that failure: it was made while the recording ran.
TEST_F(CaptureWorkerRun, AClickTakenBeforeAPauseIsLostForWhatBefellIt) {
  Gate grab;
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    grab.pass();
    return capture::GrabFailure{static_cast<capture::GrabFailureKind>(9), {}};
  };
  click(100, 50);
  ASSERT_TRUE(eventually([&] { return worker->work_in_flight() == 1; }));
  side->run = false;
  side->keeps = true;
  grab.open();
  settle();
  EXPECT_EQ(side->drops_of(DropReason::noScreenshot), 1u);
  EXPECT_EQ(side->drops_of(DropReason::afterStop), 0u);
}

TEST_F(CaptureWorkerRun, StoppedAndStaleJobs) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
    return plain_frame(10, 10, 1);
  };
  click(100, 50);  // held in the grab
  click(100, 50);  // waits in the queue: its recording stops
  side->run = false;
  {
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  settle();
  EXPECT_EQ(side->drops_of(DropReason::afterStop), 2u);
  // A new generation: what was queued before is dropped uncounted.
  side->run = true;
  {
    std::lock_guard lock(gate);
    open = false;
  }
  click(100, 50);
  click(100, 50);
  worker->clear_kept_frames();
  {
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  settle();
  EXPECT_EQ(side->drops_of(DropReason::afterStop), 2u);
  EXPECT_EQ(side->step_count(), 0u);
}

// A finish waits for every click taken before it, however slowly masking
// goes, and hears how many are left; a pause in between loses none.
TEST_F(CaptureWorkerRun, AFinishWaitsForEveryClickTakenBeforeItAndTellsHowManyAreLeft) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  side->mask_hook = [&] {
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
  };
  for (int i = 0; i < 3; ++i) click(100 + i, 50);
  ASSERT_TRUE(eventually([&] { return worker->work_in_flight() == 3; }));
  // Paused meanwhile: the clicks taken before still become steps.
  side->run = false;
  side->keeps = true;
  std::mutex seen_mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto finished = std::async(std::launch::async, [&] {
    return worker->finish_taken_work(
        [&](FinishProgress p) {
          std::lock_guard lock(seen_mutex);
          seen.emplace_back(p.left, p.total);
        },
        [] { return false; });
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(seen_mutex);
    return !seen.empty();
  }));
  {
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  EXPECT_TRUE(finished.get());
  EXPECT_EQ(side->step_count(), 3u);
  EXPECT_EQ(side->drops_of(DropReason::afterStop), 0u);
  EXPECT_EQ(worker->work_in_flight(), 0u);
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(seen.front(), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
  EXPECT_EQ(seen.back(), (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
}

TEST_F(CaptureWorkerRun, AFinishLetsGoAtOnceWhenCancelled) {
  std::atomic<bool> open{false};
  side->mask_hook = [&] {
    while (!open.load()) std::this_thread::sleep_for(1ms);
  };
  click(100, 50);
  ASSERT_TRUE(eventually([&] { return worker->work_in_flight() == 1; }));
  std::atomic<int> asked{0};
  EXPECT_FALSE(worker->finish_taken_work({}, [&] { return ++asked > 2; }));
  open = true;
  settle();
}

// Typing lost on the way is counted as its click would be: after the stop,
// with a frame that could not be taken, and where nothing is recorded.
TEST_F(CaptureWorkerRun, TypingThatMakesNoStepIsCounted) {
  auto typed = [](double x, double y) {
    auto info = std::make_shared<FieldInfo>(FieldInfo{true, x, y, 100, 20, std::nullopt, false});
    return TypingRecord{false, TypedField{FieldSnapshot{{1, 2}, {}, info}, 1'799'999'990'000}};
  };
  side->grab_script = [](double, double) -> capture::FrameOutcome {
    return capture::GrabFailure{static_cast<capture::GrabFailureKind>(9), {}};
  };
  worker->queue_key_record({}, typed(50, 40));
  settle();
  EXPECT_EQ(side->drops_of(DropReason::noScreenshot), 1u);
  // On the program's own window: ignored, as a click there is.
  worker->queue_key_record({}, typed(920, 40));
  settle();
  EXPECT_EQ(side->ignored.load(), 1);
  side->run = false;
  worker->queue_key_record({}, typed(50, 40));
  settle();
  EXPECT_EQ(side->drops_of(DropReason::afterStop), 1u);
  EXPECT_EQ(side->step_count(), 0u);
  EXPECT_EQ(worker->work_in_flight(), 0u);
}

TEST_F(CaptureWorkerRun, WaitingForCapture) {
  std::atomic<int> refusals{2};
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    if (refusals.fetch_sub(1) > 0) return capture::GrabFailure{capture::GrabFailureKind::NotInTime, {}};
    return plain_frame(100, 60, 1);
  };
  // Refused twice, then allowed: a step, and the waiting state shown and left.
  click(10, 10);
  settle();
  EXPECT_EQ(side->step_count(), 1u);
  EXPECT_EQ(side->announced.load(), 2);
  EXPECT_FALSE(side->waiting.load());

  // Never allowed: after 59 s the recording ends, and later clicks skip the grab.
  refusals = 1'000'000;
  const auto start = platform::clock().steady_now();
  click(10, 10);
  ASSERT_TRUE(eventually([&] { return side->drops_of(DropReason::notAllowed) == 1; }));
  EXPECT_GE(platform::clock().steady_now() - start, 59s);
  {
    std::lock_guard lock(side->mutex);
    EXPECT_EQ(side->ends, (std::vector<EndReason>{EndReason::captureNotAllowed}));
  }
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 1u);
  const auto grabs = side->grabs.load();
  click(10, 10);
  settle();
  EXPECT_EQ(side->grabs.load(), grabs);
  EXPECT_EQ(side->drops_of(DropReason::notAllowed), 2u);

  // A new recording grabs again; the stop flag ends its wait at once.
  worker->clear_kept_frames();
  side->stop = true;
  const auto stopped_at = platform::clock().steady_now();
  click(10, 10);
  ASSERT_TRUE(eventually([&] { return side->drops_of(DropReason::notAllowed) == 3; }));
  EXPECT_LT(platform::clock().steady_now() - stopped_at, 30s);
}

TEST_F(CaptureWorkerRun, TypingJoinsTheClickFrameOrTakesItsOwn) {
  auto typed = [](double x, double y) {
    auto info = std::make_shared<FieldInfo>(FieldInfo{true, x, y, 100, 20, std::nullopt, false});
    return TypedField{FieldSnapshot{{1, 2}, {}, info}, 1'799'999'990'000};
  };
  // Typing pending when the click comes: it shares the click's frame and
  // is handed over first.
  {
    std::lock_guard lock(typing_lock());
    typing_state().pending = typed(50, 40);
  }
  side->element_reply = [](double x, double y) { return button("Save", x, y); };
  click(300, 50);
  settle();
  ASSERT_EQ(side->step_count(), 2u);
  EXPECT_EQ(side->steps[0].wording.verb, records::Verb::type);
  EXPECT_EQ(side->steps[0].click, (records::Point{100, 50}));
  EXPECT_EQ(side->steps[1].wording.title, "Click Save");
  EXPECT_EQ(side->grabs.load(), 1);
  // The typed field's box is among the click's extra boxes for naming, and
  // typing outside the click's frame gets its own grab.
  side->grab_script = [&](double x, double) -> capture::FrameOutcome {
    auto frame = plain_frame(200, 200, 1);
    if (x > 500) frame.area.x = 500;
    return frame;
  };
  {
    std::lock_guard lock(typing_lock());
    typing_state().pending = typed(600, 40);
  }
  click(100, 50);
  settle();
  ASSERT_EQ(side->step_count(), 4u);
  EXPECT_EQ(side->grabs.load(), 3);
}

TEST_F(CaptureWorkerRun, SyncBeforeAnyClickReturnsAtOnce) {
  CaptureWorker fresh(side);
  const auto start = platform::clock().steady_now();
  fresh.sync_with_capture_worker();
  EXPECT_EQ(platform::clock().steady_now(), start);
  EXPECT_FALSE(fresh.threads_started());
}

TEST_F(CaptureWorkerRun, SyncWaitsWhileWorkMovesAndGivesUp) {
  // One click every 5 s of work: progress keeps the wait going to 30 s.
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    platform::sleep_for(5s);
    return plain_frame(10, 10, 1);
  };
  for (int i = 0; i < 10; ++i) click(100, 50);
  auto start = platform::clock().steady_now();
  worker->sync_with_capture_worker();
  auto waited = platform::clock().steady_now() - start;
  EXPECT_GE(waited, 30s);
  EXPECT_LT(waited, 31s);
  // A click that holds the thread 20 s: 8 s without progress gives up.
  side->grab_script = [&](double, double) -> capture::FrameOutcome {
    platform::sleep_for(20s);
    return plain_frame(10, 10, 1);
  };
  worker->clear_kept_frames();
  settle();  // the slow click under way finishes; the rest are stale
  click(100, 50);
  std::this_thread::sleep_for(20ms);
  start = platform::clock().steady_now();
  worker->sync_with_capture_worker();
  waited = platform::clock().steady_now() - start;
  EXPECT_GE(waited, 8s);
  EXPECT_LT(waited, 9s);
}

}  // namespace capture_worker_test
}  // namespace recorder::steps
