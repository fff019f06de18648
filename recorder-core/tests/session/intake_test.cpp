#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "../storage/support.hpp"
#include "fixture.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace intake_test {

using recorder::manifest::DropReason;
using recorder::manifest::Started;

recorder::storage::GuideStep capture_of(recorder::records::Verb verb = recorder::records::Verb::click,
                                        bool redacted = true) {
  recorder::storage::GuideStep c;
  c.wording.verb = verb;
  c.wording.title = "Click OK";
  c.frame = "http://qmframe.localhost/x";
  if (redacted) c.redactions = std::vector<recorder::records::Mark>{};
  return c;
}

void wait_for_end(SessionFlags& flags) {
  EXPECT_TRUE(testkit::wait_until([&] { return !flags.end_requested.load(); }, std::chrono::seconds(60)))
      << "the asked end never finished";
}

struct CeilingCase {
  std::string what;
  std::uint64_t index;
  std::uint64_t bytes_before;
  std::uint64_t length;
  std::optional<std::uint64_t> free;
  std::optional<EndReason> end;
};

class Ceilings : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(Ceilings, DecideTheEndInTheirOrder) {
  const auto& c = GetParam();
  EXPECT_EQ(ceiling_reached(c.index, c.bytes_before, c.length, c.free), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Intake, Ceilings,
    ::testing::Values(CeilingCase{"the 499th step", 498, 0, 10, std::nullopt, std::nullopt},
                      CeilingCase{"the 500th step", 499, 0, 10, std::nullopt, EndReason::stepCeiling},
                      CeilingCase{"size over the ceiling wins over a full disk", 3, 0x7fffff00, 0x100, 5,
                                  EndReason::sizeCeiling},
                      CeilingCase{"size exactly at the ceiling", 3, 0x7fffff00, 0xff, std::nullopt, std::nullopt},
                      CeilingCase{"free space exactly one gibibyte", 3, 0, 1, 0x40000000ull, std::nullopt},
                      CeilingCase{"free space one byte under", 3, 0, 1, 0x3fffffffull, EndReason::diskFull},
                      CeilingCase{"free space unknown", 3, 0, 1, std::nullopt, std::nullopt}),
    testkit::named_by_what);

class IntakeTest : public SessionTest {
 protected:
  void recording() { ASSERT_TRUE(std::holds_alternative<Started>(start())); }
};

TEST_F(IntakeTest, ACaptureBecomesANumberedFrameAndAStepEvent) {
  recording();
  engine.take_captured_step({}, capture_of(), "RIFF1234");
  engine.take_captured_step({}, capture_of(), "RIFF12");
  ASSERT_EQ(record().live.recorded_steps.size(), 2u);
  EXPECT_EQ(record().live.recorded_steps[1].seq, 1u);
  EXPECT_TRUE(fs::exists(record().folder->dir / "step-000001.webp"));
  EXPECT_EQ(flags.bytes_total.load(), 14u);
  auto steps = neighbours->events_named("session://step");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].payload["bytes"], 14);
  EXPECT_EQ(steps[1].payload["step"]["seq"], 1);
  EXPECT_EQ(steps[1].payload["step"]["frame"]["boxes"], json::Value::array());
}

TEST_F(IntakeTest, TheManifestListsAStepBeforeItIsAnnouncedAndExistsBeforeTheFirstFrame) {
  recording();
  const auto dir = record().folder->dir;
  // From its start the folder is a recording's, never a deletion's leftover.
  ASSERT_TRUE(fs::exists(dir / "manifest.json"));
  auto listed = [&] {
    std::ifstream in(dir / "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::Value::parse(text.str())["steps"].size();
  };
  EXPECT_EQ(listed(), 0u);
  std::size_t listed_when_announced = 0;
  neighbours->on_emit = [&](const std::string& name, const json::Value&) {
    if (name == "session://step") listed_when_announced = listed();
  };
  engine.take_captured_step({}, capture_of(), "RIFF1234");
  EXPECT_EQ(listed_when_announced, 1u) << "the step was announced before the manifest listed it";
  engine.take_captured_step({}, capture_of(), "RIFF1234");
  EXPECT_EQ(listed(), 2u) << "without waiting for the saver";
}

// A kill at each file call of a step's hand-over, then a start: every step
// that was announced comes back with its frame. A frame that landed before
// the kill but that no manifest lists is of a step never announced, and
// goes with the start's clean-up; nothing is kept that nothing names.
struct KillCase {
  std::string what;
  platform::system::FileCall call;
  std::string path;
};

class IntakeKills : public IntakeTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(IntakeKills, LoseNoAnnouncedStep) {
  const auto& kill = GetParam();
  recording();
  engine.take_captured_step({}, capture_of(), "RIFF-first");
  const auto dir = record().folder->dir;
  testkit::TempFolder notes;
  const auto announced_file = notes.path() / "announced";
  neighbours->on_emit = [&](const std::string& name, const json::Value&) {
    if (name == "session://step") std::ofstream(announced_file, std::ios::app) << "step\n";
  };
  const bool killed = storage_test::killed_before(*files, kill.call, kill.path, 0, [&] {
    engine.take_captured_step({}, capture_of(), "RIFF-second");
  });
  neighbours->on_emit = nullptr;
  ASSERT_TRUE(killed) << "the hand-over never reached that call";
  std::size_t announced = 1;
  {
    std::ifstream in(announced_file);
    for (std::string line; std::getline(in, line);) ++announced;
  }

  // The next start: this process lets the folder go, as a dead one would.
  recorder::storage::release_recording_folder(*record().folder);
  SessionFlags restarted_flags;
  Engine restarted{std::make_shared<FakeNeighbours>(temp.path()), restarted_flags};
  restarted.recover_interrupted_recording({});
  ASSERT_TRUE(restarted.record_for_tests().draft);
  EXPECT_GE(restarted.record_for_tests().draft->steps.size(), announced);
  std::ifstream in(dir / "manifest.json");
  std::stringstream text;
  text << in.rdbuf();
  auto read = recorder::manifest::read_stored_manifest(text.str());
  const auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read);
  ASSERT_TRUE(stored) << text.str();
  std::set<std::string> listed, on_disk;
  for (const auto& step : stored->manifest.steps) listed.insert(step.frame.file);
  // The step frames and whatever a write left beside one.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find("step-") != std::string::npos)
      on_disk.insert(entry.path().filename().string());
  EXPECT_EQ(on_disk, listed);
  EXPECT_GE(listed.size(), announced);
}

INSTANTIATE_TEST_SUITE_P(
    Intake, IntakeKills,
    ::testing::Values(KillCase{"before the frame is opened", platform::system::FileCall::open, "step-000001"},
                      KillCase{"before the frame is renamed into place", platform::system::FileCall::rename,
                               "step-000001"},
                      KillCase{"before the manifest is opened", platform::system::FileCall::open, "manifest"},
                      KillCase{"before the manifest is renamed into place", platform::system::FileCall::rename,
                               "manifest"},
                      KillCase{"before the folder is first flushed",
                               platform::system::FileCall::flush_folder, ""}),
    testkit::named_by_what);

TEST_F(IntakeTest, FailedWritesEndByTheirCause) {
  for (auto [error, reason] : {std::pair{ENOSPC, EndReason::diskFull}, std::pair{EACCES, EndReason::saveFailed}}) {
    recording();
    files->fail(platform::system::FileCall::open, error, "step-");
    engine.take_captured_step({}, capture_of(), "RIFF");
    wait_for_end(flags);
    EXPECT_EQ(record().ended_because, reason);
    EXPECT_EQ(flags.drop_counts[static_cast<std::size_t>(DropReason::notSaved)].load(), 1u);
    (void)engine.discard({});
    files = std::make_shared<platform::system::FaultFiles>();
    platform::system::install_files(files);
  }
}

// Typing and key steps are lost as clicks are, and counted alike.
TEST_F(IntakeTest, MissingRedactionsDropEveryKindOfStepCounted) {
  recording();
  engine.take_captured_step({}, capture_of(recorder::records::Verb::key, false), "RIFF");
  EXPECT_EQ(flags.dropped_total.load(), 1u);
  engine.take_captured_step({}, capture_of(recorder::records::Verb::click, false), "RIFF");
  EXPECT_EQ(flags.dropped_total.load(), 2u);
  EXPECT_TRUE(record().live.recorded_steps.empty());
  auto dropped = neighbours->events_named("session://dropped");
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[1].payload["reason"], "notRedacted");
  EXPECT_EQ(dropped[1].payload["droppedClicks"], 2);
  // The event says the counts by reason too.
  EXPECT_EQ(dropped[1].payload["droppedBy"]["notRedacted"], 2);
  EXPECT_EQ(dropped[1].payload["droppedBy"]["behind"], 0);
}

TEST_F(IntakeTest, AfterTheStopEveryStepCountsAndNothingWhileIdle) {
  engine.take_captured_step({}, capture_of(), "RIFF");
  engine.count_dropped_click({}, DropReason::behind, 1);
  EXPECT_TRUE(neighbours->events.empty());
  recording();
  (void)engine.finish_session({});
  neighbours->events.clear();
  engine.take_captured_step({}, capture_of(recorder::records::Verb::type), "RIFF");
  engine.take_captured_step({}, capture_of(), "RIFF");
  EXPECT_EQ(flags.drop_counts[static_cast<std::size_t>(DropReason::afterStop)].load(), 2u);
  // Review and Home read the count from the view: each drop after the stop
  // sends it again.
  auto states = neighbours->events_named("session://state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].payload["droppedClicks"], 2);
}

TEST_F(IntakeTest, ThreeScreenshotFailuresInARowEndTheRecording) {
  recording();
  engine.count_dropped_click({}, DropReason::noScreenshot, 1);
  engine.count_dropped_click({}, DropReason::noScreenshot, 1);
  engine.take_captured_step({}, capture_of(), "RIFF");  // a stored step ends the run
  engine.count_dropped_click({}, DropReason::notRedacted, 1);
  engine.count_dropped_click({}, DropReason::notRedacted, 1);
  for (auto reason : {DropReason::redactionBehind, DropReason::notAllowed, DropReason::asAdministrator})
    engine.count_dropped_click({}, reason, 1);
  EXPECT_FALSE(flags.end_requested.load());
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  engine.count_dropped_click({}, DropReason::noScreenshot, 1);
  wait_for_end(flags);
  EXPECT_EQ(record().ended_because, EndReason::screenshotsFailing);
}

TEST_F(IntakeTest, ABehindDropEndsAtOnceAfterItsEvent) {
  recording();
  engine.count_dropped_click({}, DropReason::behind, 1);
  wait_for_end(flags);
  EXPECT_EQ(record().ended_because, EndReason::fellBehind);
  EXPECT_EQ(neighbours->events_named("session://dropped").size(), 1u);
}

TEST_F(IntakeTest, ASingleStepAttemptEndsAfterItsFirstCapture) {
  recording();
  (void)engine.finish_session({});
  ASSERT_TRUE(std::holds_alternative<Started>(engine.arm(AppHandle{}, StepHere{std::nullopt, 0})));
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  engine.take_captured_step({}, capture_of(), "RIFF");
  wait_for_end(flags);
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  ASSERT_EQ(record().draft->steps.size(), 1u);
}

// ------------------------------------------------------------ the saver

class SaverTest : public IntakeTest {
 protected:
  // One more write, then the clock moves on past another pause so that a
  // second write, were the saver to make one, would show.
  void let_saver_run() {
    using namespace std::chrono_literals;
    ASSERT_TRUE(run_saver_until_written(engine.saves_for_tests())) << "the saver never wrote";
    for (int i = 0; i < 40; ++i) {
      clock->advance(20ms);
      std::this_thread::sleep_for(2ms);
    }
  }
};

TEST_F(SaverTest, ABurstOfStepsGivesOneWrite) {
  recording();
  for (int i = 0; i < 10; ++i) engine.take_captured_step({}, capture_of(), "RIFF");
  EXPECT_TRUE(flags.save_pending.load());
  let_saver_run();
  EXPECT_EQ(engine.saves_for_tests(), 1);
  EXPECT_FALSE(flags.save_pending.load());
  EXPECT_TRUE(fs::exists(record().folder->dir / "manifest.json"));
  engine.take_captured_step({}, capture_of(), "RIFF");
  let_saver_run();
  EXPECT_EQ(engine.saves_for_tests(), 2);
}

TEST_F(SaverTest, AWriterThatThrowsIsASaveFailureNotASave) {
  recording();
  engine.set_manifest_writer_for_tests([](const recorder::manifest::Manifest&, const json::Value*) -> std::string {
    throw std::runtime_error("no text");
  });
  engine.take_captured_step({}, capture_of(), "RIFF");
  let_saver_run();
  wait_for_end(flags);
  EXPECT_TRUE(record().unsaved);
  EXPECT_EQ(record().ended_because, EndReason::saveFailed);
}

TEST_F(SaverTest, TheUnsavedMarkIsAnnouncedOnlyWhenItFlips) {
  recording();
  (void)engine.finish_session({});
  neighbours->events.clear();
  engine.set_manifest_writer_for_tests([](const recorder::manifest::Manifest&, const json::Value*) -> std::string {
    throw std::runtime_error("no text");
  });
  auto wake_and_save = [&] {
    engine.wake_manifest_saver({});
    let_saver_run();
  };
  wake_and_save();
  EXPECT_TRUE(record().unsaved);
  wake_and_save();
  EXPECT_EQ(neighbours->events_named("session://state").size(), 1u);
  engine.set_manifest_writer_for_tests(nullptr);
  wake_and_save();
  EXPECT_FALSE(record().unsaved);
  auto states = neighbours->events_named("session://state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].payload["unsaved"], true);
  EXPECT_EQ(states[1].payload["unsaved"], false);
}

TEST_F(SaverTest, AFullDiskEndsTheRecordingAsDiskFull) {
  recording();
  files->fail(platform::system::FileCall::open, ENOSPC, "manifest");
  engine.take_captured_step({}, capture_of(), "RIFF");
  let_saver_run();
  wait_for_end(flags);
  EXPECT_EQ(record().ended_because, EndReason::diskFull);
}

TEST_F(SaverTest, ClosingReviewDuringAnAttemptOnAnOpenedGuideKeepsTheRecording) {
  recording();
  (void)engine.finish_session({});
  const auto dir = record().folder->dir;
  record().editing_mark = dir.filename().string();
  flags.changes_mark = false;
  ASSERT_TRUE(std::holds_alternative<Started>(engine.arm(AppHandle{}, StepHere{std::nullopt, 0})));
  ASSERT_TRUE(std::holds_alternative<Started>(start()));
  flags.changes_mark = false;
  engine.drop_untouched_editing_session({});
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  (void)engine.finish_session({});

  // Back under review and untouched: the close lets the guide go.
  flags.changes_mark = false;
  engine.drop_untouched_editing_session({});
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
}

}  // namespace intake_test
}  // namespace session_test
