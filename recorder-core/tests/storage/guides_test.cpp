#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "platform/clock.hpp"
#include "recorder/storage/edits.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"
#include "support.hpp"

namespace storage_test {
namespace guides_test {

using namespace recorder::storage;
using platform::system::FileCall;

class GuidesTest : public StorageTest {
 protected:
  fs::path sessions() const { return root() / "sessions.noindex"; }
  fs::path library() const { return root() / "library.noindex"; }
  recorder::manifest::Manifest read_back(const fs::path& folder) {
    auto read = read_manifest_version(slurp(folder / "manifest.json"));
    EXPECT_TRUE(std::holds_alternative<recorder::manifest::StoredManifest>(read));
    return std::get<recorder::manifest::StoredManifest>(read).manifest;
  }
  // A save of an edit over the guide, killed once the old guide is set
  // aside and before the edit moves in.
  void kill_a_save_between_its_renames() {
    fill_folder(library() / kId, sample_manifest({0}));
    fill_folder(sessions() / kId, sample_manifest({0, 1}));
    ASSERT_TRUE(killed_before(*files, FileCall::move_folder, "sessions.noindex", 0,
                              [&] { (void)write_guide_folder(sessions(), sessions() / kId, library()); }));
    ASSERT_FALSE(there(library() / kId));
  }
  // The one guide set aside in the library, or an empty path.
  fs::path the_backup() {
    fs::path backup;
    for (const auto& name : names_in(library()))
      if (name.starts_with(".incoming-")) backup = library() / name;
    return backup;
  }
  // Who staged, as the notes write it: this boot, a process and its start.
  static std::string this_boot() { return slurp("/proc/sys/kernel/random/boot_id").substr(0, 36); }
  static std::string this_process() {
    const std::string self = slurp("/proc/self/stat");
    std::istringstream after_name(self.substr(self.rfind(')') + 2));
    std::string field, start;
    for (int i = 3; i <= 22 && after_name >> field; ++i) start = field;
    return this_boot() + " " + std::to_string(::getpid()) + " " + start;
  }
  static inline const std::string kAnotherComputer = "00000000-0000-0000-0000-000000000000 1 1";
};

TEST_F(GuidesTest, ASaveOnOneFileSystemIsOneRename) {
  fill_folder(sessions() / kId, sample_manifest({0, 1}));
  std::string bytes = slurp(sessions() / kId / "manifest.json");
  struct stat before {}, after {};
  ::stat((sessions() / kId).c_str(), &before);
  ASSERT_EQ(*write_guide_folder(sessions(), sessions() / kId, library()), kId);
  ::stat((library() / kId).c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(slurp(library() / kId / "manifest.json"), bytes);
  EXPECT_FALSE(there(sessions() / kId));
}

TEST_F(GuidesTest, AnotherFileSystemGoesThroughAStagedCopy) {
  fill_folder(sessions() / kId, sample_manifest({0, 1}));
  std::string bytes = slurp(sessions() / kId / "manifest.json");
  files->fail(FileCall::move_folder, EXDEV, sessions().string());
  ASSERT_EQ(*write_guide_folder(sessions(), sessions() / kId, library()), kId);
  EXPECT_EQ(slurp(library() / kId / "manifest.json"), bytes);
  EXPECT_EQ(slurp(library() / kId / "step-000001.webp"), "webp step-000001.webp");
  EXPECT_FALSE(there(sessions() / kId));
  EXPECT_EQ(names_in(library()), (std::vector<std::string>{".metadata_never_index", kId}));

  // A real second file system, when this machine has one at hand.
  struct stat a {}, b {};
  if (::stat("/dev/shm", &b) == 0 && ::stat(root().c_str(), &a) == 0 && a.st_dev != b.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    testkit::TempFolder unused;
    fs::path other = fs::path("/dev/shm") / ("vorsel-storage-" + new_random_id());
    fill_folder(other / "sessions" / kOtherId, sample_manifest({3}));
    ASSERT_EQ(*write_guide_folder(other / "sessions", other / "sessions" / kOtherId, library()), kOtherId);
    EXPECT_TRUE(there(library() / kOtherId / "step-000003.webp"));
    EXPECT_FALSE(there(other / "sessions" / kOtherId));
    fs::remove_all(other);
  }
}

TEST_F(GuidesTest, AFailedSecondRenameBringsTheOldGuideBack) {
  fill_folder(library() / kId, sample_manifest({0}));
  std::string old = slurp(library() / kId / "manifest.json");
  files->fail(FileCall::move_folder, EIO, "", 1);  // the first move makes the backup
  auto copied = copy_recording_into_guide_folder(library(), {{"step-000004.webp", "x"}},
                                                 manifest_text(sample_manifest({4})), ReplaceRequest{kId, true});
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().index(), 2);
  EXPECT_EQ(slurp(library() / kId / "manifest.json"), old);
  EXPECT_EQ(names_in(library()), (std::vector<std::string>{".metadata_never_index", kId}));

  // Without the flag an existing guide is left alone and a new id is made.
  auto fresh = copy_recording_into_guide_folder(library(), {}, manifest_text(sample_manifest({})),
                                                ReplaceRequest{kId, false});
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, kId);
  EXPECT_EQ(slurp(library() / kId / "manifest.json"), old);
}

TEST_F(GuidesTest, StagingFoldersGoOnceAnHourOldOrFromTheFuture) {
  auto clock = std::make_shared<platform::FakeClock>(1'800'000'000'000);
  platform::set_clock_for_tests(clock);
  auto staged = [&](const std::string& name, std::int64_t age_ms) {
    fs::path path = library() / name;
    fs::create_directories(path);
    std::int64_t at = clock->now_ms() - age_ms;
    struct timespec times[2] = {{at / 1000, (at % 1000) * 1'000'000}, {at / 1000, (at % 1000) * 1'000'000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  std::string hex = "0123456789ABCDEF0123456789abcdef";
  staged(".incoming-" + hex.substr(0, 31) + "0", 3'599'000);
  staged(".incoming-" + std::string(31, '1') + "1", 3'600'000);
  staged(".incoming-" + std::string(32, '2'), -1'000);
  staged(".incoming-" + std::string(31, '3'), 99'999'000);
  put(library() / (".incoming-" + std::string(32, '4')), "a file");
  ASSERT_TRUE(copy_recording_into_guide_folder(library(), {}, manifest_text(sample_manifest({})), std::nullopt));
  platform::set_clock_for_tests(nullptr);
  auto names = names_in(library());
  EXPECT_TRUE(std::count(names.begin(), names.end(), ".incoming-" + hex.substr(0, 31) + "0"));
  EXPECT_FALSE(std::count(names.begin(), names.end(), ".incoming-" + std::string(31, '1') + "1"));
  EXPECT_FALSE(std::count(names.begin(), names.end(), ".incoming-" + std::string(32, '2')));
  EXPECT_TRUE(std::count(names.begin(), names.end(), ".incoming-" + std::string(31, '3')));
  EXPECT_TRUE(std::count(names.begin(), names.end(), ".incoming-" + std::string(32, '4')));
}

// A kill anywhere in a save or an import, then a start: the library shows
// every guide it had (the old one or its successor), and no staging stays.
// A folder library, which may be shared, settles only what is an hour old,
// or what a process of this computer left that is gone: a kill's.
TEST_F(GuidesTest, AStartAfterAKillMidSaveOrImportShowsEveryGuide) {
  for (const std::int64_t least_age : {std::int64_t{0}, kStaleStagingSeconds}) {
    SCOPED_TRACE(least_age == 0 ? "the local library" : "a folder library");
    struct Case {
      const char* what;
      FileCall call;
      std::string path_part;
      int skip;
      bool replaced_by_copy;
      const char* kept;  // the manifest the guide shows after the start
    };
    const std::vector<Case> cases = {
        {"saving an edit, killed before the edit moves in", FileCall::move_folder, "sessions.noindex", 0, false, "old"},
        {"saving an edit, killed as its note is written", FileCall::rename, ".replaced-guide", 0, false, "old"},
        {"saving an edit, killed as the old guide goes", FileCall::remove_all, ".incoming-", 0, false, "new"},
        {"a replacing copy, killed before it moves in", FileCall::move_folder, ".incoming-", 1, true, "old"},
        {"a replacing copy, killed while it is staged", FileCall::rename, "manifest.json", 0, true, "old"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(root() / "sessions.noindex");
      fs::remove_all(library());
      fill_folder(library() / kId, sample_manifest({0}));
      fill_folder(library() / kOtherId, sample_manifest({5}));
      const std::string old = slurp(library() / kId / "manifest.json");
      fill_folder(sessions() / kId, sample_manifest({0, 1}));
      const std::string edit = slurp(sessions() / kId / "manifest.json");
      ASSERT_TRUE(killed_before(*files, c.call, c.path_part, c.skip, [&] {
        if (c.replaced_by_copy) {
          (void)copy_recording_into_guide_folder(library(), {{"step-000001.webp", "x"}}, edit, ReplaceRequest{kId, true});
        } else {
          (void)write_guide_folder(sessions(), sessions() / kId, library());
        }
      }));

      settle_staged_guides(library(), least_age);
      EXPECT_EQ(names_in(library()), (std::vector<std::string>{".metadata_never_index", kId, kOtherId}));
      EXPECT_FALSE(there(library() / kId / ".staged-by"));
      EXPECT_EQ(slurp(library() / kId / "manifest.json"), std::string(c.kept) == "old" ? old : edit);
      EXPECT_FALSE(there(library() / kId / ".replaced-guide"));
      // An edit that never reached the library is still there to bring back.
      if (!c.replaced_by_copy && std::string(c.kept) == "old") {
        EXPECT_TRUE(there(sessions() / kId / "manifest.json"));
      }
    }
  }
}

// Staging of a process still at work, or of another computer sharing the
// folder, is young work under way: a folder library leaves it.
TEST_F(GuidesTest, AFolderLibraryLeavesYoungStagingOfALiveOrUnknownWriter) {
  ASSERT_NO_FATAL_FAILURE(kill_a_save_between_its_renames());
  const fs::path backup = the_backup();
  ASSERT_FALSE(backup.empty());
  for (const std::string& owner : {this_process(), kAnotherComputer}) {
    SCOPED_TRACE(owner);
    put(backup / ".replaced-guide", kId + "\n" + owner);
    settle_staged_guides(library(), kStaleStagingSeconds);
    EXPECT_TRUE(there(backup));
    EXPECT_FALSE(there(library() / kId));
  }
}

// A guide set aside by a save that did not finish is never hidden: until it
// is put back it is listed under its id as a guide that cannot be read, and
// deleting it there deletes it. One its writer is still replacing is work
// under way, not listed.
TEST_F(GuidesTest, AGuideLeftAsideIsListedUntilPutBackAndGoesWhenDeleted) {
  struct Case {
    const char* what;
    std::string owner;
    bool move_back_fails;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"saved on another computer, maybe still at it", kAnotherComputer, false, true},
      {"left by a process gone, and its move back fails", this_boot() + " 999999999 1", true, true},
      {"left by a process gone, and moved back", this_boot() + " 999999999 1", false, false},
      {"being replaced by a process still running", this_process(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root() / "sessions.noindex");
    fs::remove_all(library());
    ASSERT_NO_FATAL_FAILURE(kill_a_save_between_its_renames());
    const fs::path backup = the_backup();
    ASSERT_FALSE(backup.empty());
    put(backup / ".replaced-guide", kId + "\n" + c.owner);
    if (c.move_back_fails) files->fail(FileCall::move_folder, EACCES, ".incoming-");
    settle_staged_guides(library(), kStaleStagingSeconds);

    const auto listed = unlisted_guide_folders(library(), {});
    if (!c.listed) {
      EXPECT_TRUE(listed.empty());
      continue;
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, kId);
    EXPECT_TRUE(listed[0].unreadable);
    EXPECT_GT(listed[0].savedAt, 0u);
    ASSERT_TRUE(delete_guide_folder(library(), kId).ok());
    EXPECT_FALSE(there(backup));
    EXPECT_TRUE(unlisted_guide_folders(library(), {}).empty());
  }
}

TEST_F(GuidesTest, AnHourOldBackupIsPutBackByTheNextCopyNeverDeleted) {
  ASSERT_NO_FATAL_FAILURE(kill_a_save_between_its_renames());
  // The recovered edit is discarded; two hours later an import sweeps.
  discard_recording_folder(sessions(), sessions() / kId);
  auto clock = std::make_shared<platform::FakeClock>(static_cast<std::int64_t>(platform::wall_ms_since_epoch()) + 7'200'000);
  platform::set_clock_for_tests(clock);
  auto imported = copy_recording_into_guide_folder(library(), {}, manifest_text(sample_manifest({})), std::nullopt);
  platform::set_clock_for_tests(nullptr);
  ASSERT_TRUE(imported);
  EXPECT_EQ(read_back(library() / kId).steps.size(), 1u);
  EXPECT_EQ(names_in(library()).size(), 3u);  // the marker, the guide back, the import
}

TEST_F(GuidesTest, AppendNumbersAfterEverySeqTheGuideHolds) {
  struct Case {
    std::vector<std::uint64_t> guide, guide_after, removed, recording, recording_after;
    std::vector<std::uint64_t> new_seqs, new_after;
  } cases[] = {
      {{1, 2, 3, 4, 5}, {}, {9}, {0, 1}, {}, {10, 11}, {}},
      {{}, {}, {}, {0}, {}, {1}, {}},
      // The guide ends in a text step and the recording has one of its own.
      {{1, 2}, {3}, {}, {0, 1}, {2}, {4, 5}, {6}},
  };
  for (const auto& c : cases) {
    fs::remove_all(library());
    auto guide = sample_manifest(c.guide, c.guide_after, c.removed);
    if (c.guide.empty()) guide.recording.displays.clear();
    fill_folder(library() / kId, guide);
    auto recording = sample_manifest(c.recording, c.recording_after);
    recording.recording.displays = {{0, 0, 1920, 1080, 2}};
    fill_folder(sessions() / kOtherId, recording);
    ASSERT_TRUE(append_recording_to_guide(sessions() / kOtherId, recording, library(), kId));
    auto merged = read_back(library() / kId);
    ASSERT_EQ(merged.steps.size(), c.guide.size() + c.recording.size());
    std::vector<std::uint64_t> seqs, after;
    for (std::size_t i = c.guide.size(); i < merged.steps.size(); ++i) {
      const auto& step = merged.steps[i];
      EXPECT_EQ(step.index, i);
      seqs.push_back(step.seq);
      EXPECT_EQ(step.frame.file, plain_frame_name(step.seq));
      EXPECT_TRUE(there(library() / kId / step.frame.file));
      EXPECT_EQ(step.display, merged.recording.displays.size() - 1);
      for (const auto& text : step.after) after.push_back(text.seq);
    }
    EXPECT_EQ(seqs, c.new_seqs);
    EXPECT_EQ(after, c.new_after);
    EXPECT_EQ(merged.recording.accounting.captured, c.guide.size() + c.recording.size());
  }
}

TEST_F(GuidesTest, AFailedAppendLeavesTheGuideAsItWas) {
  fill_folder(library() / kId, sample_manifest({1, 2}));
  auto recording = sample_manifest({0});
  fill_folder(sessions() / kOtherId, recording);
  put(library() / kId / "step-000003.webp", "in the way");
  auto before = names_in(library() / kId);
  std::string old = slurp(library() / kId / "manifest.json");
  auto taken = append_recording_to_guide(sessions() / kOtherId, recording, library(), kId);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().source.sentence, "not a frame the guide can take");

  EXPECT_EQ(names_in(library() / kId), before);
  fs::remove(library() / kId / "step-000003.webp");
  before = names_in(library() / kId);
  files->fail(FileCall::rename, ENOSPC, "manifest.json");
  auto full = append_recording_to_guide(sessions() / kOtherId, recording, library(), kId);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().index(), 3);
  EXPECT_EQ(full.error().source.code, std::errc::no_space_on_device);
  EXPECT_EQ(names_in(library() / kId), before);
  EXPECT_EQ(slurp(library() / kId / "manifest.json"), old);
}

TEST_F(GuidesTest, ACopyForReviewIsHeldUntilItIsWhole) {
  fill_folder(library() / kId, sample_manifest({1, 2, 3}));
  int frame_writes = 0;
  std::optional<Stored<std::size_t>> swept;
  files->on_call = [&](const platform::system::FaultFiles::Call& call) {
    if (call.call == FileCall::write && call.path.find("sessions.noindex") != std::string::npos &&
        ++frame_writes == 2)
      swept = sweep_leftover_recordings(sessions());
  };
  auto copy = copy_guide_into_recording(library(), kId, sessions());
  files->on_call = nullptr;
  ASSERT_TRUE(copy);
  ASSERT_TRUE(swept && *swept);
  EXPECT_EQ(**swept, 0u);
  EXPECT_EQ(slurp(*copy / "manifest.json"), slurp(library() / kId / "manifest.json"));
  for (const char* name : {"step-000001.webp", "step-000002.webp", "step-000003.webp"})
    EXPECT_TRUE(there(*copy / name)) << name;
  EXPECT_FALSE(folder_lock_held(*copy / ".lock"));

  auto again = copy_guide_into_recording(library(), kId, sessions());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().source.sentence, "a recording of that id is on hand already");
}

TEST_F(GuidesTest, ALinkNamedByAnIdNeverReachesItsTarget) {
  fs::path target = root() / "somebody-else";
  fill_folder(target, sample_manifest({1}));
  std::string bytes = slurp(target / "manifest.json");
  fs::create_directories(library());
  fs::create_directory_symlink(target, library() / kId);
  ASSERT_TRUE(delete_guide_folder(library(), kId));
  EXPECT_EQ(slurp(target / "manifest.json"), bytes);

  fill_folder(sessions() / kId, sample_manifest({0}));
  ASSERT_EQ(*write_guide_folder(sessions(), sessions() / kId, library()), kId);
  EXPECT_EQ(slurp(target / "manifest.json"), bytes);
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"manifest.json", "step-000001.webp"}));
  EXPECT_FALSE(fs::is_symlink(library() / kId));
}

TEST_F(GuidesTest, RewritesKeepKeysTheyDoNotKnow) {
  auto tree = json::Value::parse(manifest_text(sample_manifest({1, 2})));
  tree["future"] = "top";
  tree["recording"]["future"] = "header";
  tree["steps"][0]["future"] = "step";
  tree["steps"][0]["uid"] = "kept-uid";
  put(library() / kId / "manifest.json", tree.dump(2));
  ASSERT_TRUE(set_guide_title(library(), kId, std::string("Renamed")));
  ASSERT_TRUE(store_guide_collection(library(), kId, std::string(100, 'c')));
  ASSERT_TRUE(set_guide_step_repair(library(), kId, 2, json::Value{{"fix", 1}}));
  EXPECT_TRUE(*add_guide_manifest_uids(library(), kId));
  EXPECT_FALSE(*add_guide_manifest_uids(library(), kId));
  auto back = json::Value::parse(slurp(library() / kId / "manifest.json"));
  EXPECT_EQ(back["future"], "top");
  EXPECT_EQ(back["recording"]["future"], "header");
  EXPECT_EQ(back["recording"]["title"], "Renamed");
  EXPECT_EQ(back["steps"][0]["future"], "step");
  EXPECT_EQ(back["steps"][0]["uid"], "kept-uid");
  EXPECT_EQ(back["steps"][1]["repair"], (json::Value{{"fix", 1}}));
  EXPECT_EQ(back["steps"][1]["uid"].get<std::string>().size(), 32u);
  EXPECT_EQ(back["collection"], std::string(63, 'c') + "\u2026");
  ASSERT_TRUE(store_guide_collection(library(), kId, std::string("   ")));
  EXPECT_FALSE(json::Value::parse(slurp(library() / kId / "manifest.json")).contains("collection"));
  auto missing = set_guide_step_repair(library(), kId, 9, json::Value::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().source.sentence, "the guide's manifest could not be read");
}

TEST_F(GuidesTest, DuplicateDeleteAndDiscard) {
  fill_folder(library() / kId, sample_manifest({1}));
  auto copy = duplicate_guide_folder(library(), kId, std::string("Copy"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(read_back(library() / *copy).recording.title, "Copy");
  EXPECT_TRUE(there(library() / *copy / "step-000001.webp"));
  ASSERT_TRUE(delete_guide_folder(library(), *copy));
  EXPECT_FALSE(there(library() / *copy));
  EXPECT_TRUE(delete_guide_folder(library(), "not an id"));
  EXPECT_TRUE(delete_guide_folder(library(), kOtherId));

  fill_folder(sessions() / "deeper" / kId, sample_manifest({0}));
  auto refused = recording_id_of_folder(sessions(), sessions() / "deeper" / kId);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().source.sentence, "not a recording's folder");
  discard_recording_folder(sessions(), sessions() / "deeper" / kId);
  EXPECT_TRUE(there(sessions() / "deeper" / kId));
}

}  // namespace guides_test
}  // namespace storage_test
