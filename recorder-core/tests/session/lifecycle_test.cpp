#include <gtest/gtest.h>

#include "fixture.hpp"

namespace session_test {
namespace lifecycle_test {

using recorder::manifest::Started;

class LifecycleTest : public SessionTest {
 protected:
  // A recording of `n` steps, stopped by the user: the draft under review.
  void stopped_with(std::size_t n) {
    ASSERT_TRUE(std::holds_alternative<Started>(start()));
    for (std::size_t i = 0; i < n; ++i) record().live.recorded_steps.push_back(step_with_frame(i, i));
    record().live.next_seq = n;
    (void)engine.finish_session({});
    neighbours->events.clear();
    neighbours->reports.clear();
  }
  // Arms a capture and runs its countdown to the single-step recording.
  recorder::manifest::StartAnswer armed_and_counted(SingleCapture what) {
    auto armed = engine.arm(AppHandle{}, what);
    EXPECT_TRUE(std::holds_alternative<Started>(armed));
    return start();
  }
  std::vector<std::uint64_t> draft_seqs() {
    std::vector<std::uint64_t> out;
    for (const auto& s : record().draft->steps) out.push_back(s.seq);
    return out;
  }
};

TEST_F(LifecycleTest, FinishingNoStepsGivesAnEmptyDraftAndReviewsAtNothing) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  (void)engine.finish_session({});
  auto view = engine.current_session_view();
  EXPECT_EQ(std::get<recorder::manifest::StoppedPhase>(view.state).stepCount, 0u);
  ASSERT_TRUE(record().draft);
  EXPECT_TRUE(record().draft->steps.empty());
  auto reviews = neighbours->events_named("session://review");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].payload, (json::Value{{"at", nullptr}}));
  EXPECT_EQ(flags.capture_phase.load(), 2);
  ASSERT_EQ(neighbours->reports.size(), 1u);
  // The recording's length is the wall clock's: a loaded machine can take a second from start to finish.
  const auto seconds = (record().ended_at.value_or(0) - record().live.started_at) / 1000;
  EXPECT_EQ(neighbours->reports[0],
            "usage.recording_finished {\"steps\":0,\"seconds\":" + std::to_string(seconds) + ",\"dropped\":0,\"dropped_behind\":0,"
            "\"dropped_no_screenshot\":0,\"dropped_not_redacted\":0,\"dropped_redaction_behind\":0,"
            "\"dropped_not_saved\":0,\"dropped_after_stop\":0,\"dropped_not_allowed\":0,\"dropped_as_administrator\":0}");
  // The manifest was written at once, with the end.
  EXPECT_TRUE(fs::exists(record().folder->dir / "manifest.json"));
  EXPECT_FALSE(record().unsaved);
}

// The clicks made before the user's finish become steps of the recording
// while the bar tells how many are still being finished; Review opens
// once they are all in.
TEST_F(LifecycleTest, AFinishWaitsForTheClicksMadeBeforeItAndTellsHowManyAreLeft) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  std::vector<json::Value> seen;
  neighbours->finish_work = [&](const auto& progress, const auto&) {
    progress(2, 2);
    recorder::storage::GuideStep capture;
    capture.wording.title = "Click OK";
    capture.frame = "http://qmframe.localhost/late";
    capture.redactions = std::vector<recorder::records::Mark>{};
    engine.take_captured_step({}, capture, "RIFF");
    progress(1, 2);
    seen.push_back(engine.build_session_view());
    EXPECT_TRUE(neighbours->events_named("session://review").empty());
    progress(0, 2);
  };
  (void)engine.finish_session({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["state"]["phase"], "recording");
  EXPECT_EQ(seen[0]["finishing"], (json::Value{{"left", 1}, {"total", 2}}));
  std::vector<json::Value> told;
  for (const auto& e : neighbours->events_named("session://state"))
    if (!e.payload["finishing"].is_null()) told.push_back(e.payload["finishing"]["left"]);
  EXPECT_EQ(told, (std::vector<json::Value>{2, 1, 0}));
  ASSERT_TRUE(record().draft);
  EXPECT_EQ(record().draft->steps.size(), 1u);
  EXPECT_EQ(flags.dropped_total.load(), 0u);
  const auto view = engine.build_session_view();
  EXPECT_EQ(view["state"]["phase"], "stopped");
  EXPECT_TRUE(view["finishing"].is_null());
  EXPECT_EQ(neighbours->events_named("session://review").size(), 1u);
}

// Discard still discards while a finish waits for its steps: the finish
// lets go, opens no Review, and the recording goes with its folder.
TEST_F(LifecycleTest, ADiscardWhileAFinishWaitsDiscardsAtOnce) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  const auto dir = record().folder->dir;
  neighbours->finish_work = [&](const auto& progress, const auto& cancelled) {
    progress(5, 5);
    while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto finishing = std::async(std::launch::async, [&] { return engine.finish_session(AppHandle{}); });
  ASSERT_TRUE(testkit::wait_until([&] { return flags.stopping_flag.load(); }, std::chrono::seconds(30)));
  const auto answer = engine.discard({});
  (void)finishing.get();
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
  EXPECT_EQ(answer.session.state.index(), 0u);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(neighbours->events_named("session://review").empty());
  EXPECT_TRUE(neighbours->reports.empty());
  EXPECT_FALSE(flags.discard_requested.load());
}

TEST_F(LifecycleTest, AnAttemptKeepsItsFirstCaptureAndThrowsAwayTheRest) {
  stopped_with(2);
  ASSERT_TRUE(std::holds_alternative<Started>(armed_and_counted(StepHere{0, 0})));
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  const auto first = record().live.next_seq;
  EXPECT_EQ(first, 2u);
  for (std::uint64_t seq = first; seq < first + 3; ++seq) {
    record().live.recorded_steps.push_back(step_with_frame(seq, record().live.recorded_steps.size()));
  }
  record().live.next_seq = first + 3;
  (void)engine.finish_session({});
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 2, 1}));
  EXPECT_EQ(record().draft->removed, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_TRUE(fs::exists(record().folder->dir / recorder::storage::plain_frame_name(2)));
  EXPECT_FALSE(fs::exists(record().folder->dir / recorder::storage::plain_frame_name(3)));
  EXPECT_FALSE(fs::exists(record().folder->dir / recorder::storage::plain_frame_name(4)));
  EXPECT_EQ(neighbours->count_of("release http://qmframe.localhost/f3"), 1u);
  EXPECT_TRUE(neighbours->reports.empty());  // no usage event for an attempt
  auto reviews = neighbours->events_named("session://review");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].payload, (json::Value{{"at", 1}}));
  EXPECT_EQ(record().live.recorded_steps.size(), 2u);
}

TEST_F(LifecycleTest, ARecaptureWaitsAsThePendingStep) {
  stopped_with(2);
  ASSERT_TRUE(std::holds_alternative<Started>(armed_and_counted(Recapture{1})));
  record().live.recorded_steps.push_back(step_with_frame(2, 2));
  (void)engine.finish_session({});
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 2}));
  ASSERT_TRUE(record().pending_recapture);
  EXPECT_EQ(record().pending_recapture->seq, 1u);
  EXPECT_EQ(engine.current_session_view().recaptured, 2u);
}

TEST_F(LifecycleTest, ADiscardDuringTheCountdownEndsTheAttemptAndKeepsTheDraft) {
  stopped_with(3);
  ASSERT_TRUE(std::holds_alternative<Started>(engine.arm(AppHandle{}, Recapture{2})));
  auto attempt = std::async(std::launch::async, [this] { return engine.start({}); });
  while (!flags.start_under_way.load()) std::this_thread::yield();
  auto answer = engine.discard({});
  EXPECT_FALSE(answer.problem);
  auto got = attempt.get();
  ASSERT_TRUE(std::holds_alternative<Started>(got));
  EXPECT_TRUE(std::holds_alternative<recorder::manifest::StoppedPhase>(std::get<Started>(got).session.state));
  ASSERT_TRUE(record().draft);
  EXPECT_EQ(record().draft->steps.size(), 3u);
  EXPECT_FALSE(record().armed_request);
  auto reviews = neighbours->events_named("session://review");
  ASSERT_FALSE(reviews.empty());
  EXPECT_EQ(reviews.back().payload, (json::Value{{"at", 2}}));
}

TEST_F(LifecycleTest, ArmingRefusesWhatNoLongerFits) {
  stopped_with(3);
  auto refused = [&](SingleCapture what) {
    return std::holds_alternative<recorder::manifest::Refused>(engine.arm(AppHandle{}, what));
  };
  EXPECT_TRUE(refused(Recapture{3}));
  EXPECT_TRUE(refused(StepHere{3, 0}));
  EXPECT_TRUE(refused(TextStepShot{42}));
  ASSERT_FALSE(refused(StepHere{std::nullopt, 0}));
  auto view = engine.current_session_view();
  EXPECT_TRUE(view.adding);
  EXPECT_TRUE(view.armed);
  EXPECT_EQ(view.place, (recorder::manifest::Place{1, 4}));
  EXPECT_TRUE(refused(Recapture{0}));  // the first stays armed
  EXPECT_TRUE(record().armed_request);
  EXPECT_EQ(record().armed_request->new_seq, 3u);

  engine.cancel_armed_capture({});
  EXPECT_FALSE(record().armed_request);
  EXPECT_FALSE(flags.armed_flag.load());
  EXPECT_EQ(neighbours->events_named("session://review").back().payload, (json::Value{{"at", nullptr}}));
}

TEST_F(LifecycleTest, DiscardDeletesTheFolderAndGoesIdle) {
  stopped_with(2);
  const auto dir = record().folder->dir;
  flags.dropped_total = 3;
  auto answer = engine.discard({});
  EXPECT_FALSE(answer.problem);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
  EXPECT_FALSE(record().draft);
  EXPECT_EQ(flags.dropped_total.load(), 0u);
  EXPECT_TRUE(neighbours->reports.empty());
  EXPECT_EQ(neighbours->count_of("hide main"), 2u);  // the start's and the discard's
}

// The windows a recording put away come back however it ends, after it was
// over and before Review opens over them; a recording that goes on brings
// nothing back.
TEST_F(LifecycleTest, EveryEndBringsBackWhatTheStartPutAwayBehindReview) {
  const auto calls_since = [this](std::size_t from) {
    return std::vector<std::string>(neighbours->calls.begin() + static_cast<std::ptrdiff_t>(from), neighbours->calls.end());
  };
  const auto windows_only = [](std::vector<std::string> calls) {
    std::erase_if(calls, [](const std::string& c) { return c != "note windows" && c != "bring back windows" && c != "show main" && c != "hide main"; });
    return calls;
  };
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  EXPECT_EQ(windows_only(neighbours->calls), (std::vector<std::string>{"note windows", "hide main"}));
  std::size_t from = neighbours->calls.size();
  (void)engine.pause_recording({});
  (void)engine.resume_recording({});
  EXPECT_EQ(windows_only(calls_since(from)), std::vector<std::string>{});
  (void)engine.finish_session({});
  EXPECT_EQ(windows_only(calls_since(from)), (std::vector<std::string>{"bring back windows", "show main"}));

  from = neighbours->calls.size();
  (void)engine.discard({});
  EXPECT_EQ(windows_only(calls_since(from)), (std::vector<std::string>{"hide main", "bring back windows"}));

  neighbours->hook_failures = 1;
  from = neighbours->calls.size();
  (void)start();
  EXPECT_EQ(windows_only(calls_since(from)), (std::vector<std::string>{"note windows", "hide main", "bring back windows"}));
}

// A pause on a dense screen, clicks still being masked, takes effect at
// once: it waits for none of them (the capture worker keeps a paused
// recording's work), and a finish after it still waits for them all.
TEST_F(LifecycleTest, PauseTakesEffectWithoutWaitingForTheClicksBeforeIt) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  const auto drains = neighbours->count_of("drain");
  (void)engine.pause_recording({});
  EXPECT_TRUE(flags.capture_paused.load());
  EXPECT_EQ(neighbours->count_of("drain"), drains);
  EXPECT_EQ(neighbours->count_of("stop hook"), 1u);
  (void)engine.finish_session({});
  EXPECT_EQ(neighbours->count_of("drain"), drains + 1);
}

TEST_F(LifecycleTest, PauseTwiceAnswersTheSameViewWithoutASecondEvent) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  neighbours->events.clear();
  (void)engine.pause_recording({});
  (void)engine.pause_recording({});
  EXPECT_TRUE(flags.capture_paused.load());
  EXPECT_EQ(neighbours->events_named("session://state").size(), 1u);
  (void)engine.resume_recording({});
  (void)engine.resume_recording({});
  EXPECT_FALSE(flags.capture_paused.load());
  EXPECT_EQ(neighbours->events_named("session://state").size(), 2u);
}

void wait_for_end(SessionFlags& flags) {
  for (int i = 0; i < 5000 && flags.end_requested.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(LifecycleTest, AResumeWhoseHookFailsEndsAsCaptureLost) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  (void)engine.pause_recording({});
  neighbours->hook_failures = 1;
  (void)engine.resume_recording({});
  wait_for_end(flags);
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  EXPECT_EQ(record().ended_because, EndReason::captureLost);
}

TEST_F(LifecycleTest, TwoEndsAtOnceRunOneFinishWithTheFirstReason) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  std::unique_lock hold(engine.session_lock());
  engine.end_recording_for_reason({}, EndReason::stepCeiling);
  engine.end_recording_for_reason({}, EndReason::captureLost);
  hold.unlock();
  wait_for_end(flags);
  EXPECT_EQ(record().ended_because, EndReason::stepCeiling);
  EXPECT_EQ(neighbours->count_of("drain"), 1u);
  EXPECT_EQ(neighbours->events_named("session://review").size(), 1u);
}

TEST_F(LifecycleTest, AnEndThatCannotStartItsThreadLeavesTheRequestClear) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  Engine::fail_next_thread_starts_for_tests(1);
  engine.end_recording_for_reason({}, EndReason::fellBehind);
  EXPECT_FALSE(flags.end_requested.load());
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  engine.end_recording_for_reason({}, EndReason::fellBehind);
  wait_for_end(flags);
  EXPECT_EQ(record().ended_because, EndReason::fellBehind);
}

TEST_F(LifecycleTest, AWatcherOfAnEarlierRecordingEndsNothing) {
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  const auto stale = flags.target_generation.load() - 1;
  engine.stop_if_same_session({}, stale, EndReason::windowClosed);
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  engine.stop_if_same_session({}, flags.target_generation.load(), EndReason::windowClosed);
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  EXPECT_EQ(record().ended_because, EndReason::windowClosed);
  EXPECT_FALSE(flags.end_requested.load());
}

}  // namespace lifecycle_test
}  // namespace session_test
