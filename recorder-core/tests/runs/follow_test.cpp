#include <gtest/gtest.h>

#include <deque>

#include "recorder/session/runs/follow.hpp"
#include "testkit/case_name.hpp"

namespace follow_test {

using namespace recorder::runs;
using namespace std::chrono_literals;
using recorder::answers::RunCard;
using recorder::answers::RunPhase;
using recorder::capture::element::ApplicationNode;
using recorder::capture::element::LookProgress;
using recorder::capture::windows::WindowKind;
using recorder::records::Point;
using recorder::records::Rect;

constexpr std::uint32_t kApp = 40;

// Steps: 0 "File" (a menu bar item opening a menu), 1 "Export" in that
// menu, 2 "PDF" in it too, 3 the dialog's "Save" button opening a dialog,
// 4 press Ctrl+S, 5 a toggle that should end up on.
const char* kJourney = R"({"data":{"guideId":"g1","title":"Export","steps":[
  {"action":"click","id":"1","title":"Click File","app":{"key":"w","name":"Writer"},"targetRole":"AXMenuBarItem","targetLabel":"File","outcome":"menu"},
  {"action":"click","id":"2","title":"Click Export","app":{"key":"w","name":"Writer"},"targetRole":"AXMenuItem","targetLabel":"Export","surface":"menu"},
  {"action":"click","id":"3","title":"Click PDF","app":{"key":"w","name":"Writer"},"targetRole":"AXMenuItem","targetLabel":"PDF","surface":"menu"},
  {"action":"click","id":"4","title":"Click Save","app":{"key":"w","name":"Writer"},"targetRole":"AXButton","targetLabel":"Save","outcome":"dialog","screenshotUrl":"step-4.webp"},
  {"action":"key","id":"5","title":"Press Ctrl+S","app":{"key":"w","name":"Writer"}},
  {"action":"click","id":"6","title":"Tick Wrap","app":{"key":"w","name":"Writer"},"targetRole":"AXCheckBox","targetLabel":"Wrap","targetState":"on"}
]}})";

StepLocated found_at(const Rect& r, std::uint8_t kind = kStepFound) {
  StepLocated a;
  a.kind = kind;
  a.rect = r;
  a.element = ApplicationNode{kApp};
  a.owner = kApp;
  a.app_process = kApp;
  return a;
}
StepLocated answer_of(std::uint8_t kind) {
  StepLocated a;
  a.kind = kind;
  a.app_process = kApp;
  return a;
}

struct FakeRecorder {
  std::vector<RunCard> cards;
  std::vector<std::optional<StepLocated>> answers;  // taken in order, the last repeats
  int locates = 0;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::optional<Rect> frame;
  std::optional<std::uint32_t> front = kApp;
  std::uint8_t toggle = 2;
  recorder::capture::hooks::HeldParts held;
  std::vector<Rect> overlay_hits;
  std::vector<RunDisplay> displays{{{0, 0, 1000, 800}, {0, 0, 1000, 760}}};
  std::vector<Rect> overlays;
  std::vector<Rect> windows;
  int keep_on_top = 0;
  WindowKind appeared = WindowKind::none;
  std::deque<recorder::capture::element::ElementLookup> lookups;
  struct Fix {
    std::uint64_t index;
    PickedControl picked;
    std::vector<RevealClick> reveal;
  };
  std::vector<Fix> fixes;
};

class RecordingSink final : public RepairSink {
 public:
  explicit RecordingSink(FakeRecorder& r) : r_(r) {}
  bool record(std::string_view, const JourneyPayload& step, const PickedControl& picked,
              const std::vector<RevealClick>& reveal) const override {
    r_.fixes.push_back({std::stoull(step.id) - 1, picked, reveal});
    return true;
  }

 private:
  FakeRecorder& r_;
};

class Follow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto read = read_journey(kJourney, "g1");
    ASSERT_TRUE(read);
    journey = *read;
    auto [ctx, crx] = platform::threads::bounded_channel<Point>(32);
    auto [ttx, trx] = platform::threads::bounded_channel<bool>(64);
    clicks.emplace(std::move(ctx));
    typing.emplace(std::move(ttx));
    click_rx.emplace(std::move(crx));
    typing_rx.emplace(std::move(trx));
  }

  FollowServices services() {
    FollowServices s;
    s.now = [this] { return now; };
    s.sleep = [this](std::chrono::nanoseconds d) {
      fake.sleeps.push_back(d);
      now += d;
    };
    s.current = [] { return true; };
    s.locate = [this](const JourneyPayload&, RunInstant, LookProgress&) -> std::optional<StepLocated> {
      ++fake.locates;
      if (fake.answers.empty()) return std::nullopt;
      auto a = fake.answers.front();
      if (fake.answers.size() > 1) fake.answers.erase(fake.answers.begin());
      return a;
    };
    s.read_frame = [this](const ElementNode&) { return fake.frame; };
    s.read_toggle = [this](const ElementNode&) { return fake.toggle; };
    s.foreground_process = [this] { return fake.front; };
    s.snapshot = [](std::uint32_t p) {
      recorder::capture::outcome::WindowSnapshot w;
      w.process = p;
      return w;
    };
    s.appeared = [this](recorder::capture::outcome::WindowSnapshot&) { return fake.appeared; };
    s.has_appeared = [this](recorder::capture::outcome::WindowSnapshot&, WindowKind k) { return fake.appeared == k; };
    s.held = [this](const recorder::capture::naming::KeyChord&) { return fake.held; };
    s.element_at = [this](double, double, std::int32_t) {
      auto l = fake.lookups.front();
      fake.lookups.pop_front();
      return l;
    };
    s.unblurred = [] { return recorder::tables::UnblurredSet{}; };
    s.on_overlay = [this](double x, double y) {
      for (const auto& r : fake.overlay_hits)
        if (inside_grown(r, x, y, 0)) return true;
      return false;
    };
    s.displays = [this] { return fake.displays; };
    s.app_windows = [this](std::uint32_t) { return fake.windows; };
    s.open_overlay = [this](const Rect& r) { fake.overlays.push_back(r); };
    s.publish = [this](const RunCard& c) { fake.cards.push_back(c); };
    s.keep_on_top = [this] { ++fake.keep_on_top; };
    s.spawn_repair = [](std::function<void()> body) { body(); };
    s.start_ahead = [this](JourneyShare) -> std::optional<AheadChannels> {
      auto [rtx, rrx] = platform::threads::bounded_channel<AheadRequest>(kAheadRequests);
      auto [atx, arx] = platform::threads::bounded_channel<AheadAnswer>(kAheadAnswers);
      ahead_requests.emplace(std::move(rrx));
      ahead_answers.emplace(std::move(atx));
      return AheadChannels{std::move(rtx), std::move(arx)};
    };
    s.screenshot = [this](std::uint64_t step, const std::string&) { shots.push_back(step); };
    s.screenshot_address = [](std::uint64_t) { return std::optional<std::string>(); };
    s.icon_address = [](const std::string&, const std::shared_ptr<const recorder::system::GuidePicture>&) {
      return std::string("icon");
    };
    return s;
  }

  void open() {
    follower = make_journey_follower(journey, std::make_shared<RecordingSink>(fake), services());
    follower->take_inputs(RunInputs{std::move(*click_rx), std::move(*typing_rx), nullptr});
  }
  // Passes until the run is at `step` (0-based) and looking.
  void go_to(std::uint64_t step) {
    for (std::uint64_t i = 0; i < step; ++i) follower->apply(CardPress::next);
    pass();
  }
  void pass(std::chrono::milliseconds later = 0ms) {
    now += later;
    follower->pass();
  }
  void click(double x, double y) { ASSERT_TRUE(clicks->send(Point{x, y})); }
  const RunCard& card() { return fake.cards.back(); }

  JourneyShare journey;
  FakeRecorder fake;
  RunInstant now = RunInstant{} + 1000s;
  std::optional<platform::threads::Sender<Point>> clicks;
  std::optional<platform::threads::Sender<bool>> typing;
  std::optional<platform::threads::Receiver<Point>> click_rx;
  std::optional<platform::threads::Receiver<bool>> typing_rx;
  std::optional<platform::threads::Receiver<AheadRequest>> ahead_requests;
  std::optional<platform::threads::Sender<AheadAnswer>> ahead_answers;
  std::vector<std::uint64_t> shots;
  std::unique_ptr<RunFollower> follower;
};

const Rect kSave{400, 300, 80, 24};

TEST_F(Follow, AFoundControlIsRingedOnItsDisplayAndQuietPassesPublishOnce) {
  fake.answers = {found_at(kSave)};
  fake.frame = kSave;
  fake.displays.push_back({{1000, 0, 800, 600}, {1000, 0, 800, 600}});
  open();
  go_to(3);
  ASSERT_EQ(card().phase, RunPhase::showing);
  EXPECT_EQ(card().step, 4u);
  EXPECT_EQ(card().target, kSave);
  EXPECT_EQ(card().guide, "Export");
  EXPECT_EQ(card().app, "Writer");
  const auto published = fake.cards.size();
  pass(33ms);
  pass(33ms);
  EXPECT_EQ(fake.cards.size(), published);
  EXPECT_EQ(fake.locates, 1);  // the found element is re-read, not searched for

  // The app moves to the second display: the overlay follows.
  fake.frame = Rect{1200, 100, 80, 24};
  pass(33ms);
  ASSERT_EQ(fake.overlays.size(), 2u);
  EXPECT_EQ(fake.overlays.back(), (Rect{1000, 0, 800, 600}));
  EXPECT_EQ(card().target, (Rect{200, 100, 80, 24}));
}

TEST_F(Follow, ClicksOnTheOverlayAndLookAlikes) {
  auto several = answer_of(kStepSeveral);
  several.lookAlikes = {Rect{100, 100, 50, 20}, kSave};
  fake.answers = {several};
  fake.overlay_hits = {Rect{0, 0, 50, 50}};
  open();
  go_to(3);
  ASSERT_EQ(card().phase, RunPhase::looking);
  EXPECT_EQ(card().lookAlikes.size(), 2u);
  click(10, 10);   // the card
  click(157, 100);  // 7 points right of the first match
  pass(33ms);
  EXPECT_EQ(card().phase, RunPhase::looking);
  click(156, 100);  // 6 points
  pass(33ms);
  EXPECT_EQ(card().phase, RunPhase::waiting);
}

// Steps recorded without their control, in a dialog of 400 by 200 points
// that lay at (100, 50): its OK, whose box the picture shows, and Cancel,
// whose title names nothing.
const char* kUnrecorded = R"({"data":{"guideId":"g2","title":"Dialog","steps":[
  {"action":"click","id":"1","title":"Click OK","app":{"key":"w","name":"Writer"},
   "shotArea":{"x":100,"y":50,"width":400,"height":200},"clickX":80,"clickY":85,
   "targetRect":{"x":75,"y":80,"width":10,"height":10}},
  {"action":"click","id":"2","title":"Click here","app":{"key":"w","name":"Writer"},
   "shotArea":{"x":100,"y":50,"width":400,"height":200},"clickX":60,"clickY":85}
]}})";

TEST_F(Follow, AStepRecordedWithoutItsControlIsFoundAtThePlaceItsPictureShows) {
  journey = *read_journey(kUnrecorded, "g2");
  // The dialog has moved; the main window is bigger.
  const Rect dialog{300, 200, 401, 200};
  fake.windows = {dialog, Rect{0, 0, 900, 700}};
  fake.answers = {answer_of(kStepNoMatch)};
  open();
  pass();
  ASSERT_EQ(card().phase, RunPhase::showing);
  const Rect ok{300 + 300, 200 + 160, 40, 20};
  EXPECT_EQ(card().target, ok);
  EXPECT_EQ(card().window, dialog);
  click(ok.x + 20, ok.y + 10);
  pass(33ms);
  EXPECT_EQ(card().phase, RunPhase::waiting);
  pass(400ms);

  // Several controls of no name: the one at the place, else the place
  // itself, a square round the click.
  ASSERT_EQ(card().step, 2u);
  auto several = answer_of(kStepSeveral);
  const Rect cancel{520, 355, 60, 24};
  several.lookAlikes = {ok, cancel};
  fake.answers = {several};
  pass(300ms);
  EXPECT_EQ(card().target, cancel);
  fake.answers = {answer_of(kStepNoMatch)};
  pass(300ms);
  EXPECT_EQ(card().target, (Rect{540 - 12, 370 - 12, 24, 24}));

  // No window of the picture's size: the step is not found.
  fake.windows = {Rect{0, 0, 900, 700}};
  fake.answers = {answer_of(kStepNoMatch)};
  pass(300ms);
  pass(3s);
  EXPECT_EQ(card().phase, RunPhase::notFound);
}

TEST(PlaceInPicture, AWholeDisplaysPictureKeepsTheClicksOwnPlace) {
  auto read = read_journey(R"({"data":{"guideId":"g","title":"T","steps":[
    {"action":"click","id":"1","title":"Click here","app":{"key":"w","name":"Writer"},
     "shotArea":{"x":0,"y":0,"width":1000,"height":800},"clickX":50,"clickY":25}]}})", "g");
  ASSERT_TRUE(read);
  const auto& step = (*read)->steps[0];
  const std::vector<RunDisplay> displays{{{0, 0, 1000, 800}, {0, 0, 1000, 760}}};
  auto place = place_in_picture(step, {Rect{400, 100, 300, 300}}, displays);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->point, (Point{500, 200}));
  EXPECT_EQ(place->window, (Rect{400, 100, 300, 300}));
  // Outside every window of the app, the place is not the app's.
  EXPECT_FALSE(place_in_picture(step, {Rect{0, 500, 300, 300}}, displays));
  EXPECT_FALSE(place_in_picture(step, {Rect{400, 100, 300, 300}}, {}));
}

TEST_F(Follow, AnotherAppInFrontOrAControlOfNoSizeIsLookedForAgain) {
  fake.answers = {found_at(kSave)};
  fake.frame = kSave;
  open();
  go_to(3);
  ASSERT_EQ(card().phase, RunPhase::showing);
  fake.frame = Rect{400, 300, 0, 24};
  fake.answers = {answer_of(kStepBehind)};
  pass(33ms);
  EXPECT_EQ(fake.locates, 2);  // the same pass
  EXPECT_EQ(card().phase, RunPhase::looking);

  fake.answers = {found_at(kSave)};
  fake.frame = kSave;
  pass(400ms);
  ASSERT_EQ(card().phase, RunPhase::showing);
  fake.front = 99;
  fake.answers = {answer_of(kStepBehind)};
  pass(499ms);
  EXPECT_EQ(card().phase, RunPhase::showing);  // the foreground is checked every 0.5 s
  pass(1ms);
  EXPECT_EQ(card().phase, RunPhase::looking);
}

TEST_F(Follow, ARevealClickIsRingedFirst) {
  auto reveal = found_at(Rect{10, 10, 40, 20});
  reveal.revealFirst = 0;
  fake.answers = {reveal, found_at(kSave)};
  fake.frame = Rect{10, 10, 40, 20};
  open();
  go_to(3);
  ASSERT_EQ(card().phase, RunPhase::showing);
  click(52, 32);  // inside the ring, grown by 6
  pass(33ms);
  EXPECT_EQ(fake.locates, 2);  // at once, not 300 ms later
  EXPECT_EQ(card().target, kSave);
}

TEST_F(Follow, KeyChordsCountOnlyWhenAllKeysGoDown) {
  fake.held = {{"Ctrl", "S"}, true};  // still held from before the step
  open();
  go_to(4);
  ASSERT_EQ(card().phase, RunPhase::told);
  EXPECT_EQ(card().keys, (std::vector<std::string>{"Ctrl", "S"}));
  pass(33ms);
  EXPECT_FALSE(card().keysDone);
  fake.held = {{"Ctrl"}, false};
  pass(33ms);
  EXPECT_EQ(card().keysHeld, (std::vector<std::string>{"Ctrl"}));
  fake.held = {{"Ctrl", "S"}, true};
  pass(33ms);
  EXPECT_TRUE(card().keysDone);
  pass(300ms);
  EXPECT_EQ(card().step, 6u);
}

TEST_F(Follow, AToggleAlreadyInItsStateSaysSoAfterASecond) {
  fake.answers = {found_at(kSave)};
  fake.frame = kSave;
  fake.toggle = 1;
  open();
  go_to(5);
  ASSERT_EQ(card().phase, RunPhase::showing);
  pass(33ms);  // the first read of the box
  pass(999ms);
  EXPECT_FALSE(card().already);
  pass(1ms);
  EXPECT_TRUE(card().already);
  fake.toggle = 0;
  pass(500ms);
  EXPECT_FALSE(card().already);
}

TEST_F(Follow, AMenuChainJumpsToTheStepNewlyInReach) {
  fake.answers = {found_at(Rect{0, 0, 40, 20})};
  fake.frame = Rect{0, 0, 40, 20};
  open();
  pass();
  pass(33ms);  // asked once the app is in front
  ASSERT_TRUE(ahead_requests);
  auto request = ahead_requests->try_recv();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, (AheadRequest{1, 2, 3}));
  // Export was already in reach when the step began: it does not count.
  ASSERT_TRUE(ahead_answers->send(AheadAnswer{{1, 2, 3}, {true, false, false}}));
  click(500, 500);
  pass(900ms);
  request = ahead_requests->try_recv();
  ASSERT_TRUE(request);
  ASSERT_TRUE(ahead_answers->send(AheadAnswer{{1, 2, 3}, {true, false, false}}));
  pass(33ms);
  EXPECT_EQ(card().step, 1u);
  ASSERT_TRUE(ahead_answers->send(AheadAnswer{{1, 2, 3}, {true, true, false}}));
  pass(600ms);
  EXPECT_EQ(card().step, 3u);  // PDF, the third step
}

TEST_F(Follow, TwoWaitsInARowCountAsNotSeen) {
  auto wait = answer_of(kStepWait);
  wait.wait = 150ms;
  fake.answers = {wait, wait, found_at(kSave)};
  open();
  go_to(3);
  EXPECT_EQ(fake.sleeps, (std::vector<std::chrono::nanoseconds>{150ms}));
  EXPECT_EQ(fake.locates, 2);
  EXPECT_EQ(card().phase, RunPhase::looking);
}

TEST(LocateAdapter, AStepAsElementInspectionIsAskedAndAnswers) {
  using recorder::capture::element::ById;
  using recorder::capture::element::ByLabel;
  auto read = read_journey(R"({"data":{"guideId":"g","title":"T","steps":[
    {"action":"click","id":"1","title":"Click Save","app":{"key":"w","name":"Writer"},"surface":"dialog",
     "targetRole":"AXButton","targetIdentifier":"save","targetLabel":"Save","targetSize":{"width":80,"height":24},
     "context":{"section":"Bottom","siblings":["s1"]}},
    {"action":"click","id":"2","title":"Click Export","app":{"key":"w","name":"Writer"},"surface":"menu",
     "targetRole":"AXMenuItem","targetLabel":"Export",
     "repair":{"role":"AXMenuItem","name":"Export as","size":{"width":90,"height":20},"context":{"near":"Print"},
               "reveal":[{"role":"AXMenuBarItem","name":"File"}]}}]}})",
                           "g");
  ASSERT_TRUE(read);
  const auto plain = locate_step_of((*read)->steps[0]);
  EXPECT_EQ(plain.app_key, "w");
  EXPECT_EQ(plain.place, recorder::capture::element::kPlacementDialog);
  EXPECT_EQ(plain.primary, (TargetMatcher{ById{"AXButton", "save"}}));
  EXPECT_EQ(plain.primary_alternative, (TargetMatcher{ByLabel{"AXButton", "save"}}));
  EXPECT_FALSE(plain.secondary);
  EXPECT_EQ(plain.remembered.name, "save");
  EXPECT_EQ(plain.remembered.fingerprint.section, "Bottom");
  ASSERT_TRUE(plain.remembered.size);
  EXPECT_EQ(plain.remembered.size->width, 80);

  const auto fixed = locate_step_of((*read)->steps[1]);
  EXPECT_EQ(fixed.place, recorder::capture::element::kPlacementMenu);
  EXPECT_EQ(fixed.secondary, (TargetMatcher{ByLabel{"AXMenuItem", "export as"}}));
  ASSERT_EQ(fixed.reveal.size(), 1u);
  EXPECT_EQ(fixed.reveal[0].matcher, (TargetMatcher{ByLabel{"AXMenuBarItem", "file"}}));
  EXPECT_EQ(fixed.remembered.fingerprint.near, "Print");
  ASSERT_TRUE(fixed.remembered.size);
  EXPECT_EQ(fixed.remembered.size->width, 90);

  recorder::capture::element::LocatedControl control;
  control.code = kStepNoMatch;
  control.process = 40;
  control.search_area = recorder::capture::Box{1, 2, 3, 4};
  control.candidates = {recorder::capture::Box{5, 6, 7, 8}};
  auto answer = step_located_of(control);
  EXPECT_EQ(answer.menu, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(answer.lookAlikes, (std::vector<Rect>{{5, 6, 7, 8}}));
  control.code = kStepFound;
  EXPECT_FALSE(step_located_of(control).menu);  // found outside a menu

  EXPECT_EQ(look_ahead_list(**read, 0), (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(look_ahead_list(**read, 1).empty());
}

// ------------------------------------------------------------ picking

recorder::capture::element::ElementLookup lookup_of(std::string role, std::string name,
                                                     std::optional<std::string> subrole = std::nullopt,
                                                     std::uint32_t pid = kApp) {
  recorder::capture::element::ElementLookup l;
  recorder::capture::element::ElementFacts f;
  f.role = std::move(role);
  f.subrole = std::move(subrole);
  f.shown_label = std::move(name);
  l.facts = f;
  l.app_pid = static_cast<std::int32_t>(pid);
  return l;
}

class Picking : public Follow {
 protected:
  // The Save step (opens a dialog), not found for 3 s.
  void not_found() {
    fake.answers = {answer_of(kStepNoMatch)};
    open();
    go_to(3);
    pass(3s);
    ASSERT_EQ(card().phase, RunPhase::notFound);
    follower->apply(CardPress::pick);
    pass(33ms);
    ASSERT_TRUE(card().picking);
  }
};

TEST_F(Picking, ThroughAMenu) {
  not_found();
  fake.lookups = {lookup_of("AXMenuBarItem", "File"), lookup_of("AXMenuItem", "Save as")};
  click(5, 5);
  pass(33ms);
  click(5, 30);
  pass(33ms);
  pass(700ms);
  ASSERT_EQ(fake.fixes.size(), 1u);
  EXPECT_EQ(fake.fixes[0].index, 3u);
  EXPECT_EQ(fake.fixes[0].picked.name, "Save as");
  ASSERT_EQ(fake.fixes[0].reveal.size(), 1u);
  EXPECT_EQ(fake.fixes[0].reveal[0].opens, "menu");
  EXPECT_FALSE(card().picking);
  EXPECT_EQ(card().phase, RunPhase::waiting);
}

TEST_F(Picking, AnotherDialogIsOnTheWayTheExpectedOneIsTheControl) {
  not_found();
  fake.lookups = {lookup_of("AXButton", "Options"), lookup_of("AXButton", "Save")};
  click(5, 5);
  pass(33ms);
  fake.appeared = WindowKind::window;
  pass(700ms);
  EXPECT_TRUE(fake.fixes.empty());
  EXPECT_TRUE(card().picking);
  fake.appeared = WindowKind::none;
  pass(33ms);  // a fresh snapshot while nothing is pending
  click(5, 30);
  pass(33ms);
  fake.appeared = WindowKind::dialog;  // what the step opens
  pass(700ms);
  ASSERT_EQ(fake.fixes.size(), 1u);
  EXPECT_EQ(fake.fixes[0].picked.name, "Save");
  ASSERT_EQ(fake.fixes[0].reveal.size(), 1u);
  EXPECT_EQ(fake.fixes[0].reveal[0].opens, "window");
}

TEST_F(Picking, QuickClicksAndFiveRevealsKeepTheLastFour) {
  not_found();
  for (int i = 0; i < 5; ++i) fake.lookups.push_back(lookup_of("AXButton", "Step " + std::to_string(i)));
  fake.lookups.push_back(lookup_of("AXButton", "Other app", std::nullopt, 77));
  fake.lookups.push_back(lookup_of("AXButton", "Save"));
  for (int i = 0; i < 7; ++i) click(5, 5 + i);
  pass(33ms);
  pass(700ms);
  ASSERT_EQ(fake.fixes.size(), 1u);
  ASSERT_EQ(fake.fixes[0].reveal.size(), 4u);
  EXPECT_EQ(fake.fixes[0].reveal[0].control.name, "Step 1");
  EXPECT_EQ(fake.fixes[0].reveal[3].control.name, "Step 4");
  EXPECT_EQ(fake.fixes[0].reveal[3].opens, "popup");
}

TEST_F(Picking, PickPressesAreRefusedOutsideNotFound) {
  fake.answers = {found_at(kSave)};
  fake.frame = kSave;
  open();
  go_to(3);
  follower->apply(CardPress::pick);
  pass(33ms);
  EXPECT_FALSE(card().picking);  // the control is shown

  follower->apply(CardPress::next);
  follower->apply(CardPress::next);  // the toggle step
  fake.answers = {answer_of(kStepNoMatch)};
  pass(33ms);
  pass(3s);
  follower->apply(CardPress::pause);
  follower->apply(CardPress::pick);
  pass(33ms);
  EXPECT_FALSE(card().picking);  // paused
}

}  // namespace follow_test
