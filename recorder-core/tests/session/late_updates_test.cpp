#include <gtest/gtest.h>

#include "fixture.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace late_updates_test {

using namespace std::chrono_literals;
using recorder::records::Outcome;
using recorder::records::Side;
using recorder::records::Verb;

constexpr std::uint64_t kAt = 1'000'000;

recorder::storage::GuideStep capture_at(double x, double y, std::uint64_t at, Verb verb = Verb::click) {
  recorder::storage::GuideStep c;
  c.wording.verb = verb;
  c.wording.title = verb == Verb::type ? "Type in Name" : "Click OK";
  c.frame = "http://qmframe.localhost/c" + std::to_string(at);
  c.redactions = std::vector<recorder::records::Mark>{};
  c.click = {x, y};
  c.capturedAt = at;
  return c;
}

class LateTest : public SessionTest {
 protected:
  void recording() { ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start())); }
  const RecordedStep& step(std::size_t i) { return record().live.recorded_steps.at(i); }
  std::size_t step_events() { return neighbours->events_named("session://step").size(); }
};

struct FoldCase {
  std::string what;
  double dx;
  double dy;
  std::uint64_t later;
  Side button;
  std::uint32_t count;
  bool folds;
};

class Folds : public LateTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(Folds, ARepeatedClickFoldsIntoTheLastStepOnlyCloseByAndSoon) {
  const auto& c = GetParam();
  recording();
  engine.take_captured_step({}, capture_at(100, 100, kAt), "RIFF");
  recorder::records::Kind kind{c.button, c.count, {}};
  EXPECT_EQ(engine.fold_repeat_and_announce({}, {100 + c.dx, 100 + c.dy}, kind, kAt + c.later), c.folds);
  EXPECT_EQ(record().live.recorded_steps.size(), 1u);
  EXPECT_EQ(step(0).kind.count, c.folds ? c.count : 1u);
  EXPECT_EQ(flags.ignored_total.load(), c.folds ? 1u : 0u);
  if (c.folds) {
    EXPECT_EQ(neighbours->events_named("session://step").back().payload["ignoredClicks"], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Late, Folds,
    ::testing::Values(FoldCase{"a double click 8.0 away and 5,000 ms later", 8.0, -8.0, 5'000, Side::left, 2, true},
                      FoldCase{"a double click 8.1 away", 8.1, 0, 10, Side::left, 2, false},
                      FoldCase{"a double click 5,001 ms later", 0, 0, 5'001, Side::left, 2, false},
                      FoldCase{"a right click after a left one", 0, 0, 10, Side::right, 2, false},
                      FoldCase{"a count that skips one", 0, 0, 10, Side::left, 3, false}),
    testkit::named_by_what);

TEST_F(LateTest, ATripleClickFoldsAgainAfterADoubleOne) {
  recording();
  engine.take_captured_step({}, capture_at(100, 100, kAt), "RIFF");
  EXPECT_TRUE(engine.fold_repeat_and_announce({}, {100, 100}, {Side::left, 2, {}}, kAt + 100));
  EXPECT_TRUE(engine.fold_repeat_and_announce({}, {100, 100}, {Side::left, 3, {}}, kAt + 200));
  EXPECT_EQ(step(0).kind.count, 3u);
  EXPECT_EQ(flags.ignored_total.load(), 2u);
}

TEST_F(LateTest, AnOutcomeGoesToTheFirstCapturedStepAtItsPointAndOnlyOnce) {
  recording();
  engine.take_captured_step({}, capture_at(50, 50, kAt), "RIFF");
  engine.take_captured_step({}, capture_at(50, 50, kAt + 10), "RIFF");
  engine.take_captured_step({}, capture_at(70, 70, kAt + 20), "RIFF");
  const auto before = step_events();
  engine.attach_outcome_to_recent_step({}, 50, 50, kAt + 5, Outcome::dialog);
  EXPECT_FALSE(step(0).wording.outcome);
  EXPECT_EQ(step(1).wording.outcome, Outcome::dialog);
  EXPECT_EQ(step_events(), before + 1);
  // A second report for a step that has its outcome changes and parks nothing.
  engine.attach_outcome_to_recent_step({}, 50, 50, kAt + 5, Outcome::menu);
  EXPECT_EQ(step(1).wording.outcome, Outcome::dialog);
  EXPECT_FALSE(record().pending_outcome);
  EXPECT_EQ(step_events(), before + 1);
}

TEST_F(LateTest, ADragGoesToTheMostRecentClickStepAtItsPoint) {
  recording();
  engine.take_captured_step({}, capture_at(50, 50, kAt), "RIFF");
  engine.take_captured_step({}, capture_at(50, 50, kAt + 10), "RIFF");
  engine.take_captured_step({}, capture_at(50, 50, kAt + 20, Verb::type), "RIFF");
  const auto typing = step(2).wording;
  const auto first = step(0).wording;
  engine.emit_drag_step({}, std::string("the list"), 50, 50, 0);
  EXPECT_EQ(step(2).wording, typing);
  EXPECT_EQ(step(0).wording, first);
  EXPECT_NE(step(1).wording.title, "Click OK");
  EXPECT_FALSE(record().pending_drag);
}

TEST_F(LateTest, AParkedReportWaitsTenSecondsForItsStep) {
  for (auto [wait, applied] : {std::pair{10'000ms, true}, std::pair{10'001ms, false}}) {
    recording();
    engine.take_captured_step({}, capture_at(10, 10, kAt), "RIFF");
    engine.attach_outcome_to_recent_step({}, 30, 30, kAt, Outcome::window);
    ASSERT_TRUE(record().pending_outcome);
    clock->advance(wait / 2);
    // A step elsewhere leaves it waiting.
    engine.take_captured_step({}, capture_at(20, 20, kAt + 1), "RIFF");
    EXPECT_TRUE(record().pending_outcome);
    clock->advance(wait - wait / 2);
    engine.take_captured_step({}, capture_at(30, 30, kAt + 2), "RIFF");
    EXPECT_EQ(step(2).wording.outcome.has_value(), applied) << wait.count();
    EXPECT_FALSE(record().pending_outcome);
    const auto announced = neighbours->events_named("session://step").back().payload["step"];
    EXPECT_EQ(announced["description"].is_null(), !step(2).wording.descriptionWithOutcome) << wait.count();
    (void)engine.discard({});
  }
  // A drag waits the same way and rewords the step it meets.
  recording();
  engine.emit_drag_step({}, std::string("the list"), 30, 30, 0);
  ASSERT_TRUE(record().pending_drag);
  clock->advance(10'000ms);
  engine.take_captured_step({}, capture_at(30, 30, kAt), "RIFF");
  EXPECT_NE(step(0).wording.title, "Click OK");
  EXPECT_EQ(neighbours->events_named("session://step").back().payload["step"]["title"], step(0).wording.title);
  EXPECT_FALSE(record().pending_drag);
}

TEST_F(LateTest, ReportsAfterTheStopChangeNothing) {
  recording();
  engine.take_captured_step({}, capture_at(10, 10, kAt), "RIFF");
  (void)engine.finish_session({});
  engine.attach_outcome_to_recent_step({}, 10, 10, kAt, Outcome::window);
  engine.emit_drag_step({}, std::nullopt, 40, 40, 0);
  EXPECT_FALSE(engine.fold_repeat_and_announce({}, {10, 10}, {Side::left, 2, {}}, kAt));
  EXPECT_FALSE(step(0).wording.outcome);
  EXPECT_FALSE(record().pending_outcome);
  EXPECT_FALSE(record().pending_drag);
}

TEST_F(LateTest, TypingInTheSameFieldRenewsTheLastPictureWithinOneAndAHalfSeconds) {
  auto typing = [](std::uint64_t at, double x) {
    auto c = capture_at(x, 10, at, Verb::type);
    c.element = recorder::storage::GuideElement{};
    c.element->bounds = recorder::records::Bounds{x, 0, 100, 20};
    return c;
  };
  for (auto [later, renews] : {std::pair{1'500u, true}, std::pair{1'501u, false}}) {
    recording();
    engine.take_captured_step({}, typing(kAt, 0), "RIFF1234");
    const auto path = step(0).framePath;
    // Shifted by 20 of 100: the boxes overlap by 80% across and fully down.
    auto next = typing(kAt + later, 20);
    const bool taken = engine.refresh_typing_step({}, next, "RIFF12345678", RefreshRequest::timed, kAt + later);
    EXPECT_EQ(taken, renews) << later;
    if (!taken) engine.take_captured_step({}, next, "RIFF12345678");
    EXPECT_EQ(record().live.recorded_steps.size(), renews ? 1u : 2u) << later;
    EXPECT_EQ(flags.bytes_total.load(), renews ? 12u : 20u) << later;
    if (renews) {
      EXPECT_EQ(step(0).seq, 0u);
      EXPECT_EQ(step(0).framePath, path);
      EXPECT_EQ(step(0).capturedAt, kAt + later);
      EXPECT_EQ(neighbours->count_of("release http://qmframe.localhost/c" + std::to_string(kAt)), 1u);
    }
    (void)engine.discard({});
  }
}

TEST_F(LateTest, ATypingRefreshThatDoesNotFitConsumesNothing) {
  recording();
  EXPECT_FALSE(engine.refresh_typing_step({}, capture_at(0, 0, kAt, Verb::type), "RIFF", RefreshRequest::strict, kAt));
  engine.take_captured_step({}, capture_at(0, 0, kAt), "RIFF");
  // The last step is a click, not typing.
  EXPECT_FALSE(engine.refresh_typing_step({}, capture_at(0, 0, kAt, Verb::type), "RIFF", RefreshRequest::strict, kAt));
  engine.take_captured_step({}, capture_at(0, 0, kAt, Verb::type), "RIFF");
  EXPECT_FALSE(engine.refresh_typing_step({}, capture_at(0, 0, kAt, Verb::type), "RIFF", RefreshRequest::none, kAt));
  auto elsewhere = capture_at(5, 0, kAt, Verb::type);
  EXPECT_FALSE(engine.refresh_typing_step({}, elsewhere, "RIFF", RefreshRequest::strict, kAt + 60'000));
  EXPECT_TRUE(engine.refresh_typing_step({}, capture_at(1, 1, kAt, Verb::type), "RIFF", RefreshRequest::strict,
                                         kAt + 60'000));
}

}  // namespace late_updates_test
}  // namespace session_test
