#include <gtest/gtest.h>

#include "fixture.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace start_test {

using recorder::manifest::Refused;
using recorder::manifest::Started;

std::string refusal_of(const recorder::manifest::StartAnswer& answer) {
  const auto* r = std::get_if<Refused>(&answer);
  return r ? r->message : std::string("<not refused>");
}

struct RefusalCase {
  std::string what;
  std::function<void(SessionTest&, RecordingSession&, FakeNeighbours&, SessionFlags&)> arrange;
  std::string message;  // empty: started; "notReady": the restart answer
};

class StartRefusal : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartRefusal, RefusesBeforeAnythingRecords) {
  const auto& c = GetParam();
  c.arrange(*this, record(), *neighbours, flags);
  const auto before = folders_in(temp.path());
  auto answer = std::async(std::launch::async, [this] { return engine.start({}); });
  move_through_countdown(answer);
  auto got = answer.get();
  if (c.message == "notReady") {
    EXPECT_TRUE(std::holds_alternative<recorder::manifest::NotReady>(got));
  } else if (c.message.empty()) {
    EXPECT_TRUE(std::holds_alternative<Started>(got)) << refusal_of(got);
  } else {
    EXPECT_EQ(refusal_of(got), c.message == "no room" ? no_room_message() : c.message);
    EXPECT_EQ(folders_in(temp.path()), before);
  }
}

void nothing(SessionTest&, RecordingSession&, FakeNeighbours&, SessionFlags&) {}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StartRefusal,
    ::testing::Values(
        RefusalCase{"stopped recording held",
                    [](auto&, RecordingSession& s, auto&, auto&) { s.live.phase = SessionPhase::stopped; },
                    "Choose \"Discard recording\" first."},
        RefusalCase{"restart flag set",
                    [](SessionTest& t, auto&, auto&, auto&) {
                      t.latch.set_asked();
                      t.latch.set_restart();
                    },
                    "notReady"},
        RefusalCase{"guided run under way", [](auto&, auto&, FakeNeighbours& n, auto&) { n.guided_run = true; },
                    "A Journey is running. Stop it first, or press Escape twice."},
        RefusalCase{"display not connected",
                    [](auto&, auto&, FakeNeighbours& n, auto&) { n.target_refusal = TargetRefusal::displayNotConnected; },
                    "The display you chose is not connected."},
        RefusalCase{"no app chosen", [](auto&, auto&, FakeNeighbours& n, auto&) { n.target_refusal = TargetRefusal::noApp; },
                    "Choose an app to record."},
        RefusalCase{"app not open",
                    [](auto&, auto&, FakeNeighbours& n, auto&) { n.target_refusal = TargetRefusal::appNotOpen; },
                    "The app you chose is not open."},
        RefusalCase{"no window chosen",
                    [](auto&, auto&, FakeNeighbours& n, auto&) { n.target_refusal = TargetRefusal::noWindow; },
                    "Choose a window to record."},
        RefusalCase{"window closed",
                    [](auto&, auto&, FakeNeighbours& n, auto&) { n.target_refusal = TargetRefusal::windowClosed; },
                    "The window you chose is closed."},
        RefusalCase{"one byte under two gibibytes free",
                    [](SessionTest& t, auto&, auto&, auto&) { t.set_free(2'147'483'647ull); }, "no room"},
        RefusalCase{"exactly two gibibytes free",
                    [](SessionTest& t, auto&, auto&, auto&) { t.set_free(2'147'483'648ull); }, ""},
        RefusalCase{"free space unknown", [](SessionTest& t, auto&, auto&, auto&) { t.set_free(std::nullopt); }, ""},
        RefusalCase{"nothing in the way", nothing, ""}),
    testkit::named_by_what);

// The tray's record-again item asks these before it discards anything.
TEST_F(SessionTest, TheRecordAgainCheckAnswersARestartOrAGoneTargetAndNothingElse) {
  EXPECT_FALSE(engine.check_start_readiness({}).has_value());

  neighbours->target_refusal = TargetRefusal::windowClosed;
  auto gone = engine.check_start_readiness({});
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ((*gone)["outcome"], "refused");
  EXPECT_EQ((*gone)["message"], "The window you chose is closed.");

  latch.set_asked();
  latch.set_restart();
  auto restart = engine.check_start_readiness({});
  ASSERT_TRUE(restart.has_value());
  EXPECT_EQ((*restart)["outcome"], "notReady");
  EXPECT_EQ(folders_in(temp.path()), 0u);
}

TEST_F(SessionTest, StartWhileRecordingChangesNothing) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  const auto folder = record().folder->dir;
  const auto generation = flags.target_generation.load();
  auto again = start();
  ASSERT_TRUE(std::holds_alternative<Started>(again));
  EXPECT_EQ(record().folder->dir, folder);
  EXPECT_EQ(flags.target_generation.load(), generation);
  EXPECT_EQ(neighbours->count_of("start hook"), 1u);
}

TEST_F(SessionTest, TwoStartsInOneCountdownGiveOneRecording) {
  auto first = std::async(std::launch::async, [this] { return engine.start({}); });
  while (!flags.start_under_way.load()) std::this_thread::yield();
  auto second = engine.start({});
  ASSERT_TRUE(std::holds_alternative<Started>(second));
  EXPECT_TRUE(std::holds_alternative<recorder::manifest::IdlePhase>(std::get<Started>(second).session.state));
  move_through_countdown(first);
  ASSERT_TRUE(std::holds_alternative<Started>(first.get()));
  EXPECT_EQ(neighbours->count_of("start hook"), 1u);
  EXPECT_EQ(folders_in(temp.path()), 1u);
  EXPECT_EQ(flags.capture_phase.load(), 1);
  EXPECT_EQ(neighbours->events_named("session://countdown").size(), 1u);
  EXPECT_EQ(neighbours->events_named("session://countdown")[0].payload, (json::Value{{"ms", 3000}}));
}

TEST_F(SessionTest, AFailedHookLeavesTheSessionIdleAndALaterStartWorks) {
  neighbours->hook_failures = 1;
  const auto epoch = flags.recording_epoch.load();
  EXPECT_EQ(refusal_of(start()), "The click hook could not start.");
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
  EXPECT_FALSE(record().folder);
  EXPECT_EQ(folders_in(temp.path()), 0u);
  EXPECT_EQ(flags.capture_phase.load(), 0);
  EXPECT_EQ(flags.recording_epoch.load(), epoch + 1);
  EXPECT_EQ(neighbours->count_of("hide bar"), 1u);

  auto again = start();
  ASSERT_TRUE(std::holds_alternative<Started>(again)) << refusal_of(again);
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  EXPECT_EQ(folders_in(temp.path()), 1u);
}

TEST_F(SessionTest, AStartResetsTheCountersAndPublishesTheRecordingPhase) {
  flags.dropped_total = 4;
  flags.bytes_total = 99;
  record().unsaved = true;
  auto answer = start();
  ASSERT_TRUE(std::holds_alternative<Started>(answer));
  EXPECT_EQ(flags.dropped_total.load(), 0u);
  EXPECT_EQ(flags.bytes_total.load(), 0u);
  EXPECT_FALSE(record().unsaved);
  EXPECT_GE(record().live.started_at, 1'800'000'003'000u);
  EXPECT_EQ(flags.target_generation.load(), 1u);
  EXPECT_FALSE(flags.start_under_way.load());
  EXPECT_EQ(neighbours->events_named("session://state").size(), 1u);
}

TEST(ReadinessLatchRead, ClearsTheAskedFlagOnEveryRead) {
  ReadinessLatch latch;
  latch.set_restart();  // not asked: ignored
  EXPECT_FALSE(latch.read().restart);
  latch.set_asked();
  latch.set_restart();
  auto first = latch.read();
  EXPECT_TRUE(first.restart);
  EXPECT_TRUE(first.asked);
  EXPECT_FALSE(latch.read().asked);
}

TEST(ReadinessLatchRead, ReadingBeforeRegisteringStopsTheProgram) {
  EXPECT_DEATH(
      {
        register_readiness_latch_for_tests(nullptr);
        (void)readiness_latch();
      },
      "state\\(\\) called before manage\\(\\) for");
}

}  // namespace start_test
}  // namespace session_test
