#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../storage/support.hpp"
#include "fixture.hpp"

namespace session_test {
namespace recovery_test {

using recorder::manifest::Manifest;
using storage_test::fill_folder;
using storage_test::put;
using storage_test::sample_manifest;
using storage_test::slurp;

std::string id_of(char c) { return std::string(32, c); }

class RecoveryTest : public SessionTest {
 protected:
  fs::path folder(char c) { return temp.path() / id_of(c); }
  Manifest started_at(std::vector<std::uint64_t> seqs, std::uint64_t at) {
    auto m = sample_manifest(seqs);
    m.recording.startedAt = at;
    m.recording.end.reset();
    return m;
  }
  void recover() { engine.recover_interrupted_recording({}); }
  bool opens(const fs::path& dir) {
    auto opened = recorder::storage::open_recording_folder(temp.path(), dir);
    return opened && std::holds_alternative<recorder::storage::RecordingFolder>(*opened);
  }
  std::vector<std::uint64_t> draft_seqs() {
    std::vector<std::uint64_t> out;
    for (const auto& step : record().draft->steps) out.push_back(step.seq);
    return out;
  }
};

TEST_F(RecoveryTest, TheNewestReadableRecordingComesBackStoppedAndOnlyItsStateIsAnnounced) {
  fill_folder(folder('a'), started_at({0}, 2'000));
  fill_folder(folder('b'), started_at({0, 1}, 3'000));
  put(folder('c') / "manifest.json", "{not json");  // unreadable, first by name
  const auto untouched = slurp(folder('a') / "manifest.json");
  recover();
  ASSERT_TRUE(record().folder);
  EXPECT_EQ(record().folder->dir, folder('b'));
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  EXPECT_EQ(flags.capture_phase.load(), 2u);
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(record().live.next_seq, 2u);
  ASSERT_EQ(neighbours->events.size(), 1u);
  const auto& state = neighbours->events[0];
  EXPECT_EQ(state.name, "session://state");
  EXPECT_EQ(state.payload["state"], (json::Value{{"phase", "stopped"}, {"stepCount", 2}}));
  EXPECT_EQ(state.payload["endedBecause"], "interrupted");
  EXPECT_EQ(neighbours->count_of("show main"), 0u);
  // The others wait for the next start, unlocked and as they were.
  EXPECT_EQ(slurp(folder('a') / "manifest.json"), untouched);
  EXPECT_TRUE(opens(folder('a')));
  EXPECT_TRUE(opens(folder('c')));
  EXPECT_FALSE(opens(folder('b')));
}

TEST_F(RecoveryTest, AnUnreadableRecordingComesBackOnlyWhenNothingReadableOpens) {
  auto newer = started_at({0}, 1);
  fill_folder(folder('a'), newer);
  put(folder('a') / "manifest.json", R"({"v": 9})");
  put(folder('a') / "step-000004.webp", "12345");
  recover();
  ASSERT_TRUE(record().folder);
  EXPECT_EQ(record().damaged, recorder::manifest::ManifestFault::newer);
  EXPECT_TRUE(record().draft->steps.empty());
  EXPECT_FALSE(record().ended_because);
  EXPECT_EQ(flags.bytes_total.load(), 5u + slurp(folder('a') / "step-000000.webp").size());
  // Never written over: its manifest stays what a later version wrote.
  EXPECT_EQ(slurp(folder('a') / "manifest.json"), R"({"v": 9})");
}

TEST_F(RecoveryTest, MissingFramesJoinTheRemovedAndUnlistedFramesGo) {
  auto m = started_at({0, 1, 2}, 5);
  m.removed = {7};
  m.recording.accounting.dropped = 4;
  m.recording.accounting.droppedBy.behind = 4;
  m.recording.accounting.ignored = 2;
  fill_folder(folder('a'), m);
  fs::remove(folder('a') / "step-000001.webp");
  put(folder('a') / "step-000009.webp", "stray");
  put(folder('a') / ".step-000002.webp.part", "half");
  recover();
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(record().draft->removed, (std::vector<std::uint64_t>{7, 1}));
  EXPECT_EQ(record().live.next_seq, 3u);
  EXPECT_FALSE(fs::exists(folder('a') / "step-000009.webp"));
  EXPECT_FALSE(fs::exists(folder('a') / ".step-000002.webp.part"));
  const auto& steps = record().draft->steps;
  EXPECT_TRUE(steps[0].frame.starts_with("http://qmframe.localhost/"));
  EXPECT_NE(steps[0].frame, steps[1].frame);
  EXPECT_EQ(engine.find_frame_of_url(steps[1].frame.substr(25)), folder('a') / "step-000002.webp");
  EXPECT_EQ(flags.dropped_total.load(), 4u);
  EXPECT_EQ(flags.drop_counts[0].load(), 4u);
  EXPECT_EQ(flags.ignored_total.load(), 2u);
  // Written again at once, with the end it was found with.
  auto reread = recorder::manifest::read_stored_manifest(slurp(folder('a') / "manifest.json"));
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::StoredManifest>(reread));
  const auto& written = std::get<recorder::manifest::StoredManifest>(reread).manifest;
  EXPECT_EQ(written.removed, (std::vector<std::uint64_t>{7, 1}));
  EXPECT_EQ(written.recording.end, (recorder::manifest::End{recorder::manifest::Stopped{EndReason::interrupted}}));
}

TEST_F(RecoveryTest, TheRecordedEndGivesTheEndReason) {
  using recorder::manifest::End;
  const std::vector<std::pair<std::optional<End>, std::optional<EndReason>>> cases = {
      {std::nullopt, EndReason::interrupted},
      {End{recorder::manifest::Stopped{EndReason::diskFull}}, EndReason::diskFull},
      {End{recorder::manifest::Finished{}}, std::nullopt},
  };
  for (const auto& [end, reason] : cases) {
    auto m = started_at({}, 1);
    m.recording.end = end;
    fill_folder(folder('a'), m);
    recover();
    EXPECT_EQ(record().ended_because, reason);
    EXPECT_TRUE(record().draft->steps.empty());
    EXPECT_FALSE(engine.discard({}).problem);
  }
}

TEST_F(RecoveryTest, AFullySentRecordingIsDeletedAndOneStepShortComesBack) {
  auto m = started_at({0, 1}, 1);
  m.upload.guideId = "g1";
  m.upload.steps = {{0, "m0", "s0"}, {1, "m1", "s1"}};
  fill_folder(folder('a'), m);
  recover();
  EXPECT_FALSE(fs::exists(folder('a')));
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
  EXPECT_TRUE(neighbours->events.empty());

  m.upload.steps[1].stepId.reset();
  fill_folder(folder('b'), m);
  recover();
  ASSERT_TRUE(record().folder);
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
}

TEST_F(RecoveryTest, ARecordingAnotherProcessHoldsIsLeftAlone) {
  fill_folder(folder('a'), started_at({0}, 1));
  fs::create_directories(folder('b'));  // no manifest: swept unless held
  // The child only makes system calls: the test process has threads, and
  // a lock one of them held at the fork would never be let go in the child.
  const std::string a = (folder('a') / ".lock").string();
  const std::string b = (folder('b') / ".lock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    const int fa = ::open(a.c_str(), O_RDWR | O_CREAT, 0600);
    const int fb = ::open(b.c_str(), O_RDWR | O_CREAT, 0600);
    const bool held = ::flock(fa, LOCK_EX | LOCK_NB) == 0 && ::flock(fb, LOCK_EX | LOCK_NB) == 0;
    (void)!::write(ready[1], held ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  recover();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(record().folder);
  EXPECT_TRUE(fs::exists(folder('b')));
  EXPECT_TRUE(neighbours->events.empty());
}

TEST_F(RecoveryTest, ASessionAlreadyUnderWayKeepsItsPlace) {
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start()));
  const auto live = record().folder->dir;
  fill_folder(folder('a'), started_at({0}, 1));
  recover();
  EXPECT_EQ(record().folder->dir, live);
  EXPECT_TRUE(opens(folder('a')));
}

TEST_F(RecoveryTest, CoversAreBurntIntoThePlainFramesOfASentRecording) {
  auto m = started_at({0, 1}, 1);
  m.v = 2;
  m.steps[0].frame.file = "step-000000-covered-1.webp";
  m.steps[0].redacted = true;
  m.steps[0].redactions = {{recorder::records::MarkKind::byHand, 1, 2, 3, 4}};
  m.upload.guideId = "g1";
  fill_folder(folder('a'), m);
  put(folder('a') / "step-000000.webp", "plain");
  put(folder('a') / "step-000000-covered-1.webp", "covered");
  recover();
  // The recovery's own thread may have baked already; a second bake finds
  // nothing left either way.
  for (int i = 0; i < 2000 && fs::exists(folder('a') / "step-000000-covered-1.webp"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(engine.bake_covered_frames(folder('a'), true));
  EXPECT_EQ(slurp(folder('a') / "step-000000.webp"), "covered");
  EXPECT_FALSE(fs::exists(folder('a') / "step-000000-covered-1.webp"));
  const auto& step = record().draft->steps[0];
  EXPECT_EQ(step.framePath, folder('a') / "step-000000.webp");
  EXPECT_EQ(step.redactions->at(0).kind, recorder::records::MarkKind::settled);
  EXPECT_FALSE(engine.bake_covered_frames(folder('b'), false));
}

}  // namespace recovery_test
}  // namespace session_test
