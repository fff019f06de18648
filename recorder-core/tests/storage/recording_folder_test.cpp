#include "recorder/storage/probe.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "support.hpp"

namespace storage_test {
namespace recording_folder_test {

using namespace recorder::storage;
using platform::system::FileCall;

TEST(FrameNames, PlainAndCoveredForms) {
  struct Case {
    const char* name;
    bool frame;
  } cases[] = {{"step-.webp", false},           {"step-1.png", false},
               {"step-1-covered-.webp", false}, {"step-1-covered-01.webp", false},
               {"step-1-covered-+1.webp", false}, {"step-x-covered-1.webp", false},
               {"Step-1.webp", false},          {"step-0001-covered-0.webp", true},
               {"step-000007.webp", true}};
  for (const auto& c : cases) EXPECT_EQ(is_frame_name(c.name), c.frame) << c.name;
  auto covered = parse_covered_frame_name("step-0001-covered-0.webp");
  ASSERT_TRUE(covered);
  EXPECT_EQ(covered->plain, "step-0001.webp");
  EXPECT_EQ(covered->cover, 0u);
  EXPECT_EQ(is_frame_path("/x/step-12-covered-3.webp"), 3u);
  EXPECT_EQ(is_frame_path("/x/step-12.webp"), 0u);
  EXPECT_EQ(is_frame_path("/x/manifest.json"), std::nullopt);
}

class RecordingFolderTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    auto made = create_recording_folder(root() / "sessions.noindex");
    ASSERT_TRUE(made);
    folder = std::move(*made);
  }
  RecordingFolder folder;
};

TEST_F(RecordingFolderTest, FramesAndCoversAreNamedAndNeverReused) {
  EXPECT_TRUE(folder.lock && folder.lock->held());
  EXPECT_EQ(**save_step_frame(folder, 7, "a"), folder.dir / "step-000007.webp");
  EXPECT_EQ(**save_step_frame(folder, 1234567, "b"), folder.dir / "step-1234567.webp");
  fs::path plain = folder.dir / "step-000007.webp";
  put(folder.dir / "step-000007-covered-1.webp", "c1");
  put(folder.dir / "step-000007-covered-2.webp", "c2");
  EXPECT_EQ(**add_covered_variant(folder, plain, 1, "c3"), folder.dir / "step-000007-covered-3.webp");
  auto zero = add_covered_variant(folder, plain, 0, "x");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().source.sentence, "not a frame of this recording");
  EXPECT_EQ(zero.error().index(), 2);

  EXPECT_EQ(**promote_covered_variant(folder.dir, folder.mark, folder.dir / "step-000007-covered-3.webp"), plain);
  EXPECT_EQ(slurp(plain), "c3");

  auto elsewhere = delete_recording_frame(folder.dir, root() / "step-000007.webp");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().source.sentence, "not a frame of this recording");
  ASSERT_TRUE(delete_recording_frame(folder.dir, folder.dir / "step-000007-covered-2.webp"));
  EXPECT_EQ(names_in(folder.dir),
            (std::vector<std::string>{".lock", ".metadata_never_index", "step-1234567.webp"}));
}

TEST_F(RecordingFolderTest, PruneKeepsListedFamiliesAndRemovesTemporaries) {
  put(folder.dir / "step-000003.webp", "p");
  put(folder.dir / "step-000003-covered-2.webp", "c");
  put(folder.dir / "step-000004.webp", "gone");
  put(folder.dir / ".manifest.json.part", "half");
  fs::create_directories(folder.dir / "step-000005.webp");
  fs::create_symlink(folder.dir / "step-000003.webp", folder.dir / "step-000006.webp");
  EXPECT_EQ(prune_unlisted_frames(folder, {"step-000003-covered-2.webp"}), 2u);
  EXPECT_EQ(names_in(folder.dir),
            (std::vector<std::string>{".lock", ".metadata_never_index", "step-000003-covered-2.webp",
                                      "step-000003.webp", "step-000005.webp", "step-000006.webp"}));
  EXPECT_EQ(frame_bytes_on_disk(folder), 2u);
}

TEST_F(RecordingFolderTest, AWriteAfterTheCloseMakesNothing) {
  ASSERT_TRUE(write_manifest_file(folder, manifest_text(sample_manifest({0}))));
  ASSERT_TRUE(close_recording_folder(folder));
  EXPECT_FALSE(there(folder.dir));
  auto late = save_step_frame(folder, 1, "late");
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
  EXPECT_FALSE(*write_manifest_file(folder, "{}"));
  EXPECT_FALSE(there(folder.dir));
}

TEST_F(RecordingFolderTest, AFailedDeletionLeavesADiscardedManifest) {
  ASSERT_TRUE(write_manifest_file(folder, manifest_text(sample_manifest({0}))));
  files->fail(FileCall::remove_all, EIO);
  auto closed = close_recording_folder(folder);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().index(), 4);
  EXPECT_EQ(closed.error().source.code.value(), EIO);
  EXPECT_TRUE(std::holds_alternative<probe::Discarded>(probe_folder_manifest(folder.dir)));
  // No manifest that can be rewritten: it is removed instead.
  put(folder.dir / "manifest.json", "not json");
  recorder::storage::RecordingFolder again{std::nullopt, folder.root, folder.dir, std::make_shared<OpenMark>()};
  files->fail(FileCall::remove_all, EIO);
  (void)close_recording_folder(again);
  EXPECT_TRUE(std::holds_alternative<probe::NoManifest>(probe_folder_manifest(folder.dir)));
}

TEST_F(StorageTest, OpeningRefusesFoldersThatAreNoRecordings) {
  fs::path sessions = root() / "sessions.noindex";
  for (fs::path dir : {sessions / "abc", sessions / "x" / kId}) {
    auto opened = open_recording_folder(sessions, dir);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().index(), 0);
    EXPECT_EQ(opened.error().source.sentence, "not a recording's folder");
  }
}

}  // namespace recording_folder_test
}  // namespace storage_test
