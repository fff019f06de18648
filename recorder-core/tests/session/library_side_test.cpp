#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../storage/support.hpp"
#include "fixture.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/storage/probe.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace library_side_test {

using recorder::manifest::Manifest;
using recorder::review::EditRefusal;
using storage_test::fill_folder;
using storage_test::names_in;
using storage_test::put;
using storage_test::sample_manifest;
using storage_test::slurp;
using FileCall = platform::system::FileCall;

std::string id_of(char c) { return std::string(32, c); }

// Whether another process could take the folder's lock now. The child only
// makes system calls: a lock another thread held at the fork would never be
// let go in it.
bool lock_free_for_another_process(const fs::path& dir) {
  const std::string path = (dir / ".lock").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LibrarySideTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    set_free(std::uint64_t{1} << 40);
  }
  fs::path guide(char c) { return lib.path() / id_of(c); }
  fs::path copy(char c) { return temp.path() / id_of(c); }
  void add_guide(char c, std::vector<std::uint64_t> seqs = {0, 1}) {
    auto m = sample_manifest(seqs);
    m.recording.title = std::string("Guide ") + c;
    fill_folder(guide(c), m);
  }
  Outcome<Nothing, SaveRefusal> open(char c) { return engine.open_guide_for_review({}, lib.path(), id_of(c)); }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : neighbours->events) out.push_back(e.name);
    return out;
  }
  void forget_events() {
    neighbours->events.clear();
    neighbours->calls.clear();
  }
  std::vector<std::uint64_t> draft_seqs() {
    std::vector<std::uint64_t> out;
    for (const auto& step : record().draft->steps) out.push_back(step.seq);
    return out;
  }
  Manifest manifest_of(const fs::path& dir) {
    auto probed = recorder::storage::probe_folder_manifest(dir);
    auto* readable = std::get_if<recorder::storage::probe::Readable>(&probed);
    if (!readable) ADD_FAILURE() << "no readable manifest in " << dir;
    return readable ? readable->manifest : Manifest{};
  }

  testkit::TempFolder lib;
};

// ------------------------------------------------------------ opening

TEST_F(LibrarySideTest, OpeningAGuideHoldsItsCopyStoppedAndBringsUpReview) {
  add_guide('a', {0, 3});
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(record().folder);
  EXPECT_EQ(record().folder->dir, copy('a'));
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  EXPECT_EQ(flags.capture_phase.load(), 2u);
  EXPECT_EQ(record().editing_mark, id_of('a'));
  EXPECT_FALSE(flags.changes_mark.load());
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(record().title, "Guide a");
  // A finished guide opens without an end reason.
  EXPECT_FALSE(record().ended_because);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session://state", "session://review"}));
  EXPECT_EQ(neighbours->events[0].payload["editing"], true);
  EXPECT_EQ(neighbours->events[1].payload, (json::Value{{"at", json::Value()}}));
  EXPECT_EQ(neighbours->count_of("show main"), 1u);
  EXPECT_FALSE(lock_free_for_another_process(copy('a')));
  EXPECT_FALSE(engine.held_recording_id());
  // The guide itself is untouched.
  EXPECT_EQ(manifest_of(guide('a')).steps.size(), 2u);
}

TEST_F(LibrarySideTest, OpeningTheHeldGuideAgainCopiesNothingAndAnnouncesAgain) {
  add_guide('a');
  ASSERT_TRUE(open('a'));
  put(copy('a') / "marker", "kept");
  forget_events();
  ASSERT_TRUE(open('a'));
  EXPECT_EQ(slurp(copy('a') / "marker"), "kept");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session://state", "session://review"}));
  EXPECT_EQ(neighbours->count_of("show main"), 1u);
  EXPECT_FALSE(flags.changes_mark.load());
}

TEST_F(LibrarySideTest, AnotherGuideReplacesAnUnchangedOneAndIsRefusedOverAChangedOne) {
  add_guide('a');
  add_guide('b', {5});
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(open('b'));
  EXPECT_FALSE(fs::exists(copy('a')));
  EXPECT_EQ(record().editing_mark, id_of('b'));
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{5}));

  ASSERT_TRUE(engine.store_draft_title({}, "Changed"));
  forget_events();
  auto refused = open('a');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::changesOnHand);
  EXPECT_TRUE(fs::exists(copy('b')));
  EXPECT_FALSE(fs::exists(copy('a')));
  EXPECT_EQ(record().editing_mark, id_of('b'));
  // Review comes up on what is held; its state has not changed.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session://review"}));
  EXPECT_EQ(neighbours->count_of("show main"), 1u);
}

TEST_F(LibrarySideTest, ARecordingOfItsOwnIsNeverReplaced) {
  add_guide('a');
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start()));
  auto refused = open('a');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::recordingOnHand);
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  ASSERT_FALSE(engine.finish_session({}));
  // Stopped and waiting in review, never saved: the same.
  const auto dir = record().folder->dir;
  forget_events();
  refused = open('a');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::recordingOnHand);
  EXPECT_TRUE(neighbours->events.empty());
  EXPECT_EQ(record().folder->dir, dir);
  EXPECT_FALSE(fs::exists(copy('a')));
  EXPECT_EQ(engine.held_recording_id(), dir.filename().string());
}

TEST_F(LibrarySideTest, AGuideCopyBroughtBackAtStartIsFoundByItsName) {
  add_guide('a');
  add_guide('b');
  ASSERT_TRUE(open('a'));
  // As a restart finds it: the copy without the editing mark.
  engine.settle_before_restart();
  Engine restarted{neighbours, flags};
  restarted.recover_interrupted_recording({});
  ASSERT_TRUE(restarted.record_for_tests().folder);
  EXPECT_EQ(restarted.held_recording_id(), id_of('a'));
  auto refused = restarted.open_guide_for_review({}, lib.path(), id_of('b'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::changesOnHand);
  flags.changes_mark.store(false);
  ASSERT_TRUE(restarted.open_guide_for_review({}, lib.path(), id_of('a')));
  EXPECT_EQ(restarted.record_for_tests().editing_mark, id_of('a'));
  EXPECT_TRUE(flags.changes_mark.load());
  EXPECT_FALSE(restarted.held_recording_id());
}

struct UnusableGuide {
  std::string what;
  std::function<void(const fs::path& guide)> spoil;
  std::string id;
};

class UnusableGuides : public LibrarySideTest, public ::testing::WithParamInterface<UnusableGuide> {};

TEST_P(UnusableGuides, GiveNoSuchGuideAndLeaveNoCopy) {
  add_guide('a');
  GetParam().spoil(guide('a'));
  auto refused = engine.open_guide_for_review({}, lib.path(), GetParam().id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::noSuchGuide);
  EXPECT_EQ(folders_in(temp.path()), 0u);
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
}

INSTANTIATE_TEST_SUITE_P(
    Opening, UnusableGuides,
    ::testing::Values(UnusableGuide{"an unknown id", [](const fs::path&) {}, id_of('c')},
                      UnusableGuide{"an id of the wrong form", [](const fs::path&) {}, "../" + id_of('a')},
                      UnusableGuide{"a damaged manifest", [](const fs::path& g) { put(g / "manifest.json", "{no"); },
                                    id_of('a')},
                      UnusableGuide{"a manifest of a newer version",
                                    [](const fs::path& g) { put(g / "manifest.json", R"({"v": 9})"); }, id_of('a')}),
    testkit::named_by_what);

TEST_F(LibrarySideTest, ALeftoverFolderOfTheGuidesIdGivesNotSaved) {
  add_guide('a');
  put(copy('a') / "leftover", "x");
  auto refused = open('a');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::notSaved);
  EXPECT_EQ(slurp(copy('a') / "leftover"), "x");
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
}

TEST_F(LibrarySideTest, ASingleStepAttemptOnAnOpenedGuideKeepsItFromBeingReplaced) {
  add_guide('a');
  add_guide('b');
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.arm({}, Recapture{0})));
  EXPECT_FALSE(flags.changes_mark.load());
  // The start press: the countdown runs on the fake clock, which stands.
  auto attempt = std::async(std::launch::async, [this] { return engine.start({}); });
  ASSERT_TRUE(testkit::wait_until([&] { return flags.start_under_way.load(); }));
  auto refused = open('b');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::changesOnHand);
  EXPECT_TRUE(fs::exists(copy('a') / "manifest.json"));
  EXPECT_FALSE(fs::exists(copy('b')));
  EXPECT_TRUE(record().armed_request);
  EXPECT_EQ(record().folder->dir, copy('a'));
  move_through_countdown(attempt);
  (void)attempt.get();
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  refused = open('b');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::changesOnHand);
  ASSERT_FALSE(engine.finish_session({}));
  EXPECT_EQ(record().folder->dir, copy('a'));
}

// ------------------------------------------------------------ saving

TEST_F(LibrarySideTest, AnEditedGuideIsSavedBackUnderItsIdWithTheCoversBurntIn) {
  add_guide('a', {0, 1});
  ASSERT_TRUE(open('a'));
  auto& step = record().draft->steps[1];
  const auto covered = copy('a') / recorder::manifest::covered_frame_name(step.framePath.filename().string(), 1);
  put(covered, "covered picture");
  step.framePath = covered;
  step.redactions = std::vector<recorder::records::Mark>{{recorder::records::MarkKind::byHand, 1, 2, 3, 4}};
  ASSERT_TRUE(engine.store_draft_title({}, "Saved again"));
  forget_events();

  auto stored = engine.store_draft_in_library({}, lib.path());
  ASSERT_TRUE(stored) << name_of(stored.error());
  EXPECT_EQ(stored.value(), id_of('a'));
  EXPECT_EQ(folders_in(temp.path()), 0u);
  EXPECT_EQ(folders_in(lib.path()), 1u);
  const auto saved = manifest_of(guide('a'));
  EXPECT_EQ(saved.recording.title, "Saved again");
  ASSERT_EQ(saved.steps.size(), 2u);
  EXPECT_EQ(saved.steps[1].frame.file, "step-000001.webp");
  EXPECT_EQ(slurp(guide('a') / "step-000001.webp"), "covered picture");
  for (const auto& name : names_in(guide('a')))
    EXPECT_FALSE(recorder::manifest::parse_covered_frame_name(name)) << name;
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
  EXPECT_FALSE(record().folder);
  EXPECT_FALSE(record().editing_mark);
  EXPECT_EQ(flags.capture_phase.load(), 0u);
  EXPECT_EQ(flags.bytes_total.load(), 0u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session://state"}));
  EXPECT_EQ(neighbours->events[0].payload["state"], (json::Value{{"phase", "idle"}}));
}

TEST_F(LibrarySideTest, AFailedMoveIntoTheLibraryKeepsTheRecordingLockedForASecondTry) {
  add_guide('a');
  ASSERT_TRUE(open('a'));
  files->fail(FileCall::move_folder, EACCES, id_of('a'));
  forget_events();
  auto refused = engine.store_draft_in_library({}, lib.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::notSaved);
  ASSERT_TRUE(record().folder);
  EXPECT_EQ(record().folder->dir, copy('a'));
  EXPECT_EQ(record().live.phase, SessionPhase::stopped);
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_FALSE(lock_free_for_another_process(copy('a')));
  EXPECT_TRUE(neighbours->events.empty());

  files = std::make_shared<platform::system::FaultFiles>();
  platform::system::install_files(files);
  auto stored = engine.store_draft_in_library({}, lib.path());
  ASSERT_TRUE(stored);
  EXPECT_FALSE(fs::exists(copy('a')));
  EXPECT_EQ(manifest_of(guide('a')).steps.size(), 2u);
}

TEST_F(LibrarySideTest, AFullDiskIsToldApartFromOtherFailedSaves) {
  add_guide('a');
  add_guide('b');
  ASSERT_TRUE(open('a'));
  files->fail(FileCall::write, ENOSPC, "manifest.json");
  auto refused = engine.store_draft_in_library({}, lib.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::diskFull);
  EXPECT_EQ(recorder::session::name_of(refused.error()), "diskFull");
  files->fail(FileCall::write, EDQUOT, "manifest.json", 0);
  auto appended = engine.add_draft_to_guide({}, lib.path(), id_of('b'));
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), SaveRefusal::diskFull);
  EXPECT_EQ(draft_seqs(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(LibrarySideTest, AnArmedRequestWaitingForItsPressIsDroppedAndTheSaveGoesOn) {
  add_guide('a');
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.arm({}, StepHere{0, 0})));
  ASSERT_TRUE(flags.armed_flag.load());
  ASSERT_TRUE(engine.store_draft_in_library({}, lib.path()));
  EXPECT_FALSE(record().armed_request);
  EXPECT_FALSE(flags.armed_flag.load());
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
}

struct NothingToSave {
  std::string what;
  std::function<void(RecordingSession&)> make;
};

class NothingToSaveCases : public LibrarySideTest, public ::testing::WithParamInterface<NothingToSave> {};

TEST_P(NothingToSaveCases, AreRefusedWithNothingChanged) {
  add_guide('a');
  ASSERT_TRUE(open('a'));
  GetParam().make(record());
  const auto before = record().draft;
  const bool saving = record().saving_mark;
  auto refused = engine.store_draft_in_library({}, lib.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SaveRefusal::nothingToSave);
  EXPECT_EQ(record().draft, before);
  EXPECT_EQ(record().saving_mark, saving);
  EXPECT_FALSE(engine.add_draft_to_guide({}, lib.path(), id_of('a')));
}

INSTANTIATE_TEST_SUITE_P(
    Saving, NothingToSaveCases,
    ::testing::Values(NothingToSave{"a draft without steps", [](RecordingSession& s) { s.draft->steps.clear(); }},
                      NothingToSave{"a recording whose manifest was unreadable",
                                    [](RecordingSession& s) { s.damaged = recorder::manifest::ManifestFault::damaged; }},
                      NothingToSave{"an idle session",
                                    [](RecordingSession& s) {
                                      s.live.phase = SessionPhase::idle;
                                      s.draft.reset();
                                    }},
                      NothingToSave{"a save already under way", [](RecordingSession& s) { s.saving_mark = true; }}),
    testkit::named_by_what);

TEST_F(LibrarySideTest, AddingToAGuideAppendsTheStepsAndEmptiesTheSession) {
  add_guide('a', {0, 1});
  add_guide('b', {0});
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(engine.add_draft_to_guide({}, lib.path(), id_of('b')));
  EXPECT_EQ(manifest_of(guide('b')).steps.size(), 3u);
  EXPECT_EQ(manifest_of(guide('a')).steps.size(), 2u);
  EXPECT_FALSE(fs::exists(copy('a')));
  EXPECT_EQ(record().live.phase, SessionPhase::idle);
}

TEST_F(LibrarySideTest, AddingToAMissingOrDamagedGuideChangesNothing) {
  add_guide('a');
  add_guide('b');
  put(guide('b') / "manifest.json", "{damaged");
  ASSERT_TRUE(open('a'));
  record().pending_recapture = record().draft->steps[0];
  for (char target : {'b', 'c'}) {
    auto refused = engine.add_draft_to_guide({}, lib.path(), id_of(target));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SaveRefusal::noSuchGuide);
  }
  // Refused before anything was settled or written.
  EXPECT_TRUE(record().pending_recapture);
  EXPECT_EQ(slurp(guide('b') / "manifest.json"), "{damaged");
  EXPECT_EQ(record().folder->dir, copy('a'));
}

TEST_F(LibrarySideTest, TitleAndZoomAreRefusedWithoutADraftAndForAnUploadedGuide) {
  EXPECT_EQ(engine.store_draft_title({}, "x").error(), EditRefusal::nothingToEdit);
  add_guide('a');
  ASSERT_TRUE(open('a'));
  ASSERT_TRUE(engine.store_draft_title({}, std::string(250, 'x')));
  EXPECT_EQ(record().title, std::string(199, 'x') + "\u2026");
  EXPECT_TRUE(flags.changes_mark.load());
  ASSERT_TRUE(engine.store_draft_zoom({}, false));
  EXPECT_FALSE(record().zoom_enabled);
  record().upload.guideId = "server-guide";
  EXPECT_EQ(engine.store_draft_title({}, "y").error(), EditRefusal::uploaded);
  EXPECT_EQ(engine.store_draft_zoom({}, true).error(), EditRefusal::uploaded);
  record().damaged = recorder::manifest::ManifestFault::damaged;
  EXPECT_EQ(engine.store_draft_zoom({}, true).error(), EditRefusal::nothingToEdit);
}

TEST_F(LibrarySideTest, TheSnapshotHoldsTheDraftOnlyWhenThereIsOne) {
  EXPECT_FALSE(engine.current_draft_snapshot());
  add_guide('a', {0, 1});
  ASSERT_TRUE(open('a'));
  auto snapshot = engine.current_draft_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->folder, copy('a'));
  ASSERT_EQ(snapshot->steps.size(), 2u);
  EXPECT_EQ(snapshot->steps[1].seq, 1u);
  ASSERT_TRUE(snapshot->header);
  EXPECT_EQ(snapshot->header->title, "Guide a");
  record().damaged = recorder::manifest::ManifestFault::damaged;
  EXPECT_FALSE(engine.current_draft_snapshot());
}

}  // namespace library_side_test
}  // namespace session_test
