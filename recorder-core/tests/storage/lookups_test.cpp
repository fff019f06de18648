#include <fcntl.h>
#include <sys/stat.h>

#include "recorder/storage/edits.hpp"
#include "recorder/storage/lookups.hpp"
#include "support.hpp"

namespace storage_test {
namespace lookups_test {

using namespace recorder::storage;
using recorder::manifest::ManifestFault;

TEST(ManifestVersions, OneReaderForEveryVersion) {
  auto m = sample_manifest({1});
  m.v = 3;
  std::string v3 = manifest_text(m);
  auto with_v = [&](const std::string& v) {
    auto tree = json::Value::parse(v3);
    if (v.empty()) tree.erase("v");
    else tree["v"] = json::Value::parse(v);
    return tree.dump();
  };
  struct Case {
    std::string text;
    std::optional<ManifestFault> fault;
  } cases[] = {{v3, std::nullopt},
               {with_v("4"), ManifestFault::newer},
               {with_v("0"), ManifestFault::damaged},
               {with_v("\"3\""), ManifestFault::damaged},
               {with_v("3.0"), ManifestFault::damaged},
               {with_v(""), ManifestFault::damaged},
               {"[" + v3 + "]", ManifestFault::damaged}};
  for (const auto& c : cases) {
    auto read = read_manifest_version(c.text);
    if (c.fault) {
      ASSERT_TRUE(std::holds_alternative<ManifestFault>(read)) << c.text.substr(0, 40);
      EXPECT_EQ(std::get<ManifestFault>(read), *c.fault);
    } else {
      EXPECT_TRUE(std::holds_alternative<recorder::manifest::StoredManifest>(read));
    }
  }
}

TEST(ManifestEdits, MergeTakesEqualDisplaysAndRefusesCoveredFrames) {
  auto guide = sample_manifest({1});
  auto recording = sample_manifest({0, 1});
  recording.recording.displays = {{0, 0, 1920, 1080, 1}, {0, 0, 1920, 1080, 2}};
  recording.steps[1].display = 1;
  auto merged = merge_recording_into_manifest(manifest_text(guide), recording);
  ASSERT_TRUE(merged);
  auto back = std::get<recorder::manifest::StoredManifest>(read_manifest_version(merged->bytes)).manifest;
  EXPECT_EQ(back.recording.displays.size(), 2u);
  EXPECT_EQ(back.steps[1].display, 0u);
  EXPECT_EQ(back.steps[2].display, 1u);
  EXPECT_EQ(merged->renames, (std::vector<FrameRename>{{"step-000000.webp", "step-000002.webp"},
                                                       {"step-000001.webp", "step-000003.webp"}}));
  recording.steps[0].frame.file = "step-000000-covered-1.webp";
  EXPECT_FALSE(merge_recording_into_manifest(manifest_text(guide), recording));
}

TEST(ManifestEdits, UidsComeFromKnownPairsFirst) {
  auto tree = json::Value::parse(manifest_text(sample_manifest({3, 4})));
  tree["steps"][1]["uid"] = 7;
  auto added = with_missing_uids(tree.dump(), {{3, "A"}, {3, "B"}});
  ASSERT_TRUE(added);
  auto pairs = manifest_uid_pairs(*added);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (UidPair{3, "A"}));
  EXPECT_EQ(pairs[1].second.size(), 32u);
  EXPECT_FALSE(with_missing_uids(*added, {}));
  EXPECT_TRUE(manifest_uid_pairs("not json").empty());
}

TEST_F(StorageTest, ListingsKeepReadableAndUnreadableInByteOrder) {
  std::string upper = "A" + std::string(31, '0'), lower = "a" + std::string(31, '0');
  fill_folder(root() / lower, sample_manifest({1}));
  fill_folder(root() / upper, sample_manifest({1}));
  put(root() / kId / "manifest.json", "{ damaged");
  auto discarded = sample_manifest({1});
  discarded.recording.end = recorder::manifest::Discarded{};
  fill_folder(root() / kOtherId, discarded);
  fs::create_directories(root() / "11111111111111111111111111111111");  // no manifest
  fill_folder(root() / std::string(31, 'b'), sample_manifest({1}));
  put(root() / std::string(32, 'c'), "a file");
  fs::create_directory_symlink(root() / lower, root() / std::string(32, 'd'));
  auto listed = list_guide_folders(root());
  std::vector<std::string> ids;
  for (const auto& entry : listed) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{kId, upper, lower}));
  EXPECT_TRUE(std::holds_alternative<probe::Unreadable>(listed[0].probe));

  EXPECT_FALSE(probe_guide_folder(root(), std::string(31, 'b')));
  EXPECT_TRUE(probe_guide_folder(root(), lower));
  EXPECT_FALSE(manifest_modified_ms(root(), "11111111111111111111111111111111"));
  struct timespec times[2] = {{1'700'000'000, 987'654'321}, {1'700'000'000, 987'654'321}};
  ::utimensat(AT_FDCWD, (root() / lower / "manifest.json").c_str(), times, 0);
  EXPECT_EQ(manifest_modified_ms(root(), lower), 1'700'000'000'987u);
}

TEST_F(StorageTest, FrameHelpersStayInsideTheFolder) {
  fill_folder(root() / kId, sample_manifest({1}));
  fs::create_directories(root() / kId / "step-000009.webp");
  EXPECT_FALSE(resolve_frame_in_folder(root(), kId, "manifest.json"));
  EXPECT_FALSE(resolve_frame_in_folder(root(), kId, "step-000009.webp"));
  EXPECT_EQ(resolve_frame_in_folder(root(), kId, "step-000001.webp"), root() / kId / "step-000001.webp");
  EXPECT_EQ(read_plain_frame_in_folder(root() / kId, root() / kId / "step-000001.webp"), "webp step-000001.webp");
  EXPECT_FALSE(read_plain_frame_in_folder(root(), root() / kId / "step-000001.webp"));

  EXPECT_EQ(plain_frame_of_path("/g/step-000012-covered-4.webp"), fs::path("/g/step-000012.webp"));
  EXPECT_FALSE(plain_frame_of_path("/g/manifest.json"));
  EXPECT_EQ(covered_frame_name("step-12.webp", 3), "step-12-covered-3.webp");
  EXPECT_FALSE(covered_frame_name("step-12-covered-1.webp", 3));

  EXPECT_TRUE(covered_variants_of_frame(root() / "missing", "step-000001.webp")->empty());
  put(root() / kId / "step-000001-covered-1.webp", "1");
  put(root() / kId / "step-000001-covered-2.webp", "2");
  auto variants = covered_variants_of_frame(root() / kId, root() / kId / "step-000001.webp",
                                            root() / kId / "step-000001-covered-1.webp");
  EXPECT_EQ(*variants, std::vector<fs::path>{root() / kId / "step-000001-covered-2.webp"});
  EXPECT_TRUE(remove_frame_file(root() / kId / "step-000404.webp"));
}

}  // namespace lookups_test
}  // namespace storage_test
