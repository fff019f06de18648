// The capture worker end to end over a fake side: clicks, chords and
// typing from the intake to the session's hand-over, on a fake clock, with
// the element and secure-field answers, the grabs and the masking scripted.

#include "recorder/steps/capture_worker.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/hooks/typing.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/masking/redact.hpp"
#include "steps_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::steps {
namespace capture_worker_test {

using namespace std::chrono_literals;
using manifest::DropReason;
using manifest::EndReason;
using steps::testing::ClockPump;
using steps::testing::plain_frame;
namespace element = capture::element;

constexpr std::uint32_t kApp = 200;
constexpr std::uint32_t kOwn = 100;

class FakeSide final : public PipelineSide {
 public:
  bool running() override { return run.load(); }
  bool stopping() override { return stop.load(); }
  std::atomic<bool>& waiting_flag() override { return waiting; }
  tables::UnblurredSet unblurred() override { return 0; }
  void count_dropped(AppHandle, DropReason reason, std::uint64_t count) override {
    std::lock_guard lock(mutex);
    drops[reason] += count;
  }
  void count_ignored(AppHandle) override { ++ignored; }
  void end_recording(AppHandle, EndReason reason) override {
    std::lock_guard lock(mutex);
    ends.push_back(reason);
  }
  void announce_state(AppHandle) override { ++announced; }
  bool fold_repeat(AppHandle, records::Point, const records::Kind&, std::int64_t) override { return fold.load(); }
  void take_step(AppHandle, const storage::GuideStep& step, std::string_view webp) override {
    std::lock_guard lock(mutex);
    steps.push_back(step);
    bytes.emplace_back(webp);
  }
  bool in_target(double x, double, std::optional<std::uint32_t>) override { return x < 1000; }
  std::vector<Box> own_surfaces() override { return {{900, 0, 100, 100}}; }
  std::optional<std::uint32_t> own_process() override { return kOwn; }

  capture::FrameOutcome grab_at_press(AppHandle app, double x, double y, std::uint32_t pressed_at) override {
    {
      std::lock_guard lock(mutex);
      at_presses.push_back(pressed_at);
    }
    return grab(app, x, y);
  }
  std::vector<std::uint32_t> pressed_frames() {
    std::lock_guard lock(mutex);
    return at_presses;
  }
  capture::FrameOutcome grab(AppHandle, double x, double y) override {
    ++grabs;
    if (grab_script) return grab_script(x, y);
    auto frame = plain_frame(1000, 600, 120);
    return frame;
  }
  std::optional<platform::threads::Receiver<element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t>, std::uint64_t) override {
    ++element_asks;
    auto [tx, rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    if (element_reply) {
      auto answer = element_reply(x, y);
      if (hold_element_replies) {
        std::lock_guard lock(mutex);
        held_replies.push_back(std::move(tx));
      } else {
        (void)tx.try_send(std::move(answer));
      }
    }
    return std::move(rx);
  }
  element::ElementLookup look_up_here(double, double, std::optional<std::uint32_t>) override { return {}; }
  std::optional<records::Point> pointer_position() override {
    std::lock_guard lock(mutex);
    return pointer;
  }
  std::optional<std::uint64_t> window_at(double, double) override {
    std::lock_guard lock(mutex);
    return under;
  }
  std::optional<std::uint32_t> app_process_of(std::uint64_t window) override {
    std::lock_guard lock(mutex);
    if (under && window == *under) return kApp;
    return std::nullopt;
  }
  FieldGeometry ask_field_geometry(const FieldSnapshot&, std::optional<Box> carried, std::uint64_t) override {
    auto [box_tx, box_rx] = platform::threads::bounded_channel<std::optional<Box>>(1);
    auto [element_tx, element_rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    FieldGeometry out{geometry_offer.load(), std::move(box_rx), std::move(element_rx)};
    if (out.offered != platform::threads::Offer::sent) return out;
    switch (geometry) {
      case Geometry::answers: {
        const auto now = moved_to ? moved_to : carried;
        (void)box_tx.try_send(now);
        if (now) (void)element_tx.try_send(element_reply(now->x + now->width / 2, now->y + now->height / 2));
        break;
      }
      case Geometry::no_box: (void)box_tx.try_send(std::nullopt); break;
      case Geometry::holds: {
        std::lock_guard lock(mutex);
        held_geometry.push_back(std::move(box_tx));
        break;
      }
      case Geometry::drops: break;
    }
    return out;
  }
  bool never_recorded_process(std::uint32_t process) override { return process == never_recorded; }
  SecureCheck ask_secure_check(const masking::SecureCheckRequest&, std::uint64_t) override {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    (void)tx.try_send(masking::SecureFinding{{}, {}, true});
    return SecureCheck(std::move(rx));
  }
  std::optional<MaskedFrame> mask(CapturedFrame frame, std::span<const Box> blur, tables::UnblurredSet unblurred) override {
    {
      std::lock_guard lock(mutex);
      blurred.insert(blurred.end(), blur.begin(), blur.end());
    }
    if (real_masking) {
      // The program's masking with a recogniser that reads no text.
      const capture::ocr::TextRecognizer reads_nothing = [](const auto&, const auto&) {
        return capture::ocr::OcrAnswer(std::vector<capture::ocr::RecognizedLine>{});
      };
      auto redacted = masking::redact_frame(std::move(frame), blur, unblurred, nullptr, reads_nothing);
      if (!redacted) return std::nullopt;
      return MaskedFrame{std::move(redacted->frame), std::move(redacted->marks), {}};
    }
    MaskedFrame out{std::move(frame), {}, {}};
    for (const auto& b : blur) {
      out.marks.push_back({records::MarkKind::password, std::uint32_t(b.x), std::uint32_t(b.y),
                           std::uint32_t(b.width), std::uint32_t(b.height)});
    }
    return out;
  }
  contracts::UiLanguage language() override { return contracts::UiLanguage::en; }
  std::optional<std::string> app_identity(std::uint32_t) override { return "org.example.Editor"; }
  std::optional<std::string> app_name(std::uint32_t process) override {
    if (process == kApp) return "Editor";
    return std::nullopt;
  }
  SwitchState switch_state_at(std::uint32_t, double, double) override { return SwitchState::on; }
  void report_switch_state(AppHandle, records::Point, std::int64_t since, SwitchState state) override {
    std::lock_guard lock(mutex);
    switched.emplace_back(since, state);
  }

  bool on_own_tray_menu(double x, double) override { return x < 20; }
  // A tray host that draws the icon itself answered clicks low on screen,
  // or on the window `host_window` names, as it was at the press.
  bool tray_host_window(std::uint64_t window) override { return window == host_window.load(); }
  bool clicked_own_tray(double, double y, std::int64_t, std::optional<bool> at_press) override {
    return tray_host_answers.load() && at_press.value_or(y > 700);
  }
  std::atomic<bool> tray_host_answers{false};
  std::atomic<std::uint64_t> host_window{0};
  bool refresh_typing(AppHandle, const storage::GuideStep&, std::string_view, bool strict,
                      std::uint64_t since) override {
    std::lock_guard lock(mutex);
    refreshes.emplace_back(strict, since);
    return renews.load();
  }
  void queue_step_check(std::optional<std::uint32_t> process, std::optional<std::string_view> app, double x, double y,
                        std::int64_t click_ms) override {
    std::lock_guard lock(mutex);
    checks.push_back({process, app ? std::optional<std::string>(*app) : std::nullopt, x, y, click_ms});
  }
  std::vector<settings::WindowArea> window_list() override {
    std::lock_guard lock(mutex);
    return windows;
  }
  void emit_drag(AppHandle, std::optional<std::string> place, records::Point click, bool moved) override {
    std::lock_guard lock(mutex);
    drags.push_back({std::move(place), click, moved});
  }

  std::uint64_t drops_of(DropReason reason) {
    std::lock_guard lock(mutex);
    return drops[reason];
  }
  std::size_t step_count() {
    std::lock_guard lock(mutex);
    return steps.size();
  }

  std::atomic<bool> run{true};
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};
  std::atomic<bool> fold{false};
  std::atomic<int> ignored{0};
  std::atomic<int> announced{0};
  std::atomic<int> grabs{0};
  std::atomic<int> element_asks{0};
  // Where the pointer is and the top-level window under it.
  std::optional<records::Point> pointer;
  std::optional<std::uint64_t> under;
  std::function<capture::FrameOutcome(double, double)> grab_script;
  std::function<element::ElementLookup(double, double)> element_reply = [](double, double) {
    return element::ElementLookup{};
  };
  // How the field-geometry worker answers typing.
  enum class Geometry { answers, no_box, holds, drops } geometry = Geometry::answers;
  std::atomic<platform::threads::Offer> geometry_offer{platform::threads::Offer::sent};
  std::optional<Box> moved_to;
  std::vector<platform::threads::Sender<std::optional<Box>>> held_geometry;
  std::uint32_t never_recorded = 0;
  // The lookup never answers while the step waits for it.
  bool hold_element_replies = false;
  std::vector<platform::threads::Sender<element::ElementLookup>> held_replies;

  std::mutex mutex;
  std::map<DropReason, std::uint64_t> drops;
  std::vector<EndReason> ends;
  std::vector<storage::GuideStep> steps;
  std::vector<std::string> bytes;
  std::vector<Box> blurred;
  std::vector<std::pair<std::int64_t, SwitchState>> switched;
  bool real_masking = false;
  std::atomic<bool> renews{false};
  std::vector<std::pair<bool, std::uint64_t>> refreshes;
  struct Check {
    std::optional<std::uint32_t> process;
    std::optional<std::string> app;
    double x, y;
    std::int64_t ms;
  };
  std::vector<Check> checks;
  std::vector<settings::WindowArea> windows;
  struct Drag {
    std::optional<std::string> place;
    records::Point click;
    bool moved;
  };
  std::vector<Drag> drags;
  std::vector<std::uint32_t> at_presses;
};

element::ElementLookup button(std::string label, double x, double y) {
  element::ElementFacts facts;
  facts.role = "AXButton";
  facts.kind = capture::naming::ElementKind::button;
  facts.label = label;
  facts.shown_label = label;
  facts.bounds = Box{x - 20, y - 10, 40, 20};
  return element::ElementLookup{facts, "Editor", static_cast<std::int32_t>(kApp), std::nullopt, std::nullopt};
}

class CaptureWorkerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    side = std::make_shared<FakeSide>();
    worker = std::make_unique<CaptureWorker>(side);
    install_capture_intake(std::shared_ptr<CaptureIntake>(worker.get(), [](CaptureIntake*) {}));
    {
      std::lock_guard lock(typing_lock());
      typing_state() = TypingState{};
    }
  }
  void TearDown() override {
    install_capture_intake(nullptr);
    worker.reset();
  }

  void click(double x, double y, std::uint32_t count = 1, bool right = false) {
    worker->queue_click({}, ClickIntake{kApp, {x, y}, {}, count, right, std::nullopt});
  }
  // Real time only bounds how long the test looks; the clock is fake. The
  // pump moves it 5 ms at a time, so a wait of a minute on it takes
  // thousands of turns of the pump, and on a busy machine many seconds.
  bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The fake clock runs ahead of slow real work, so a sync that gave up is
  // asked again until one is answered.
  void settle() {
    for (int i = 0; i < 50 && !worker->sync_and_tell(); ++i) {
    }
  }

  ClockPump pump;
  std::shared_ptr<FakeSide> side;
  std::unique_ptr<CaptureWorker> worker;
};

// A button that closes its dialog the moment it is pressed: the element
// read at the press names the step, and the frame is asked for as of the
// press; a press heard as another click's is not taken for this one.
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

namespace recorder::steps {
namespace capture_worker_test {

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

}  // namespace capture_worker_test
}  // namespace recorder::steps
