// A guided run's pictures and repairs, on a temporary library.

#include "recorder/storage/system/guide_pictures.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/files.hpp"
#include "testkit/testkit.hpp"

namespace recorder::system {
namespace guide_pictures_test {

namespace fs = std::filesystem;

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210";

// Resolves through the storage, and notes each repair instead of writing it.
class NotingFiles final : public GuideFiles {
 public:
  bool write_step_repair(const fs::path& library, std::string_view guide_id, const RunState& state,
                         const RepairData& repair) const override {
    written.push_back(library.string() + " " + std::string(guide_id) + " " + state.dump() + " " + repair.dump());
    return answer;
  }
  mutable std::vector<std::string> written;
  bool answer = true;
};

class GuidePictures : public ::testing::Test {
 protected:
  void SetUp() override { platform::system::install_files(files_); }
  void TearDown() override { platform::system::install_files(nullptr); }

  void put(const std::string& name, const std::string& bytes) {
    fs::create_directories(temp_.path() / kId);
    std::ofstream(temp_.path() / kId / name, std::ios::binary) << bytes;
  }

  std::shared_ptr<const RunGuideSource> source(std::vector<std::optional<std::string>> pictures) {
    return make_run_guide_source(temp_.path(), kId, pictures, noting_);
  }

  std::shared_ptr<platform::system::FaultFiles> files_ = std::make_shared<platform::system::FaultFiles>();
  std::shared_ptr<NotingFiles> noting_ = std::make_shared<NotingFiles>();
  testkit::TempFolder temp_;
};

TEST_F(GuidePictures, KindsByTheirFirstBytesWithTheirWholeSignatures) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  struct Row {
    const char* what;
    std::string bytes;
    std::optional<std::string_view> media;
  };
  const Row rows[] = {
      {"PNG", png + "rest", "image/png"},
      {"PNG of only 8 bytes", png, "image/png"},
      {"7 bytes of the PNG signature", png.substr(0, 7), std::nullopt},
      {"JPEG of 3 bytes", "\xff\xd8\xff", "image/jpeg"},
      {"JPEG of any length", std::string("\xff\xd8\xff\xe0", 4) + std::string(100, '\0'), "image/jpeg"},
      {"two bytes of JPEG", "\xff\xd8", std::nullopt},
      {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"WebP of exactly 12 bytes", std::string("RIFF\x10\0\0\0WEBP", 12), "image/webp"},
      {"11 bytes starting RIFF", std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt},
      {"RIFF that is not WebP", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {"GIF87a", "GIF87a", "image/gif"},
      {"GIF89a", "GIF89a\x01\0", "image/gif"},
      {"three bytes of GIF", "GIF", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Row& row : rows) {
    auto kind = picture_kind(row.bytes);
    EXPECT_EQ(kind ? std::optional<std::string_view>(media_type(*kind)) : std::nullopt, row.media) << row.what;
  }
}

TEST_F(GuidePictures, ServesOnlyTheGuidesOwnNamesAsTheyAre) {
  put("step-1.webp", "GIF89a-picture");
  put("step-2.webp", std::string("\x89PNG\r\n\x1a", 7));
  put("step-3.webp", "not a picture");
  put("Step-4.webp", "GIF89a");
  fs::create_directories(temp_.path() / kId / "step-5.webp");
  auto run = source({"step-1.webp", std::nullopt, "step-2.webp", "step-3.webp", "Step-4.webp", "step-5.webp",
                     "manifest.json", "step-9.webp"});
  put("manifest.json", "GIF89a");
  EXPECT_EQ(run->pictures.size(), 7u);

  auto served = guide_picture(*run, "step-1.webp");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, "GIF89a-picture");
  EXPECT_EQ(media_type(served->kind), "image/gif");

  for (const char* name : {"STEP-1.webp", "step-1.webp ", "step-2.webp", "step-3.webp",
                           // No frame name, a folder, no file: the storage refuses them.
                           "Step-4.webp", "manifest.json", "step-5.webp", "step-9.webp",
                           // A frame of the guide that no step lists.
                           "step-10.webp"}) {
    EXPECT_FALSE(guide_picture(*run, name)) << name;
  }
  put("step-10.webp", "GIF89a");
  EXPECT_FALSE(guide_picture(*run, "step-10.webp"));

  // A read that fails gives the same empty answer.
  files_->fail(platform::system::FileCall::read, EIO, "step-1.webp");
  EXPECT_FALSE(guide_picture(*run, "step-1.webp"));
  EXPECT_TRUE(guide_picture(*run, "step-1.webp"));
}

TEST_F(GuidePictures, AnInvalidGuideIdServesNothing) {
  put("step-1.webp", "GIF89a");
  auto run = make_run_guide_source(temp_.path(), "not-an-id", {"step-1.webp"}, noting_);
  EXPECT_FALSE(guide_picture(*run, "step-1.webp"));
}

TEST_F(GuidePictures, RepairsOnlyForTheRunsOwnGuide) {
  auto run = source({"step-1.webp"});
  const json::Value state = {{"id", "+12"}};
  const json::Value repair = {{"role", "button"}};

  EXPECT_FALSE(keep_run_repair(*run, kOtherId, state, repair));
  // The same bytes but one longer, and a prefix.
  EXPECT_FALSE(keep_run_repair(*run, kId + "0", state, repair));
  EXPECT_FALSE(keep_run_repair(*run, kId.substr(0, 31), state, repair));
  EXPECT_TRUE(noting_->written.empty());

  EXPECT_TRUE(keep_run_repair(*run, kId, state, repair));
  noting_->answer = false;
  EXPECT_FALSE(keep_run_repair(*run, kId, state, repair));
  ASSERT_EQ(noting_->written.size(), 2u);
  EXPECT_EQ(noting_->written[0], temp_.path().string() + " " + kId + R"( {"id":"+12"} {"role":"button"})");
}

}  // namespace guide_pictures_test
}  // namespace recorder::system
