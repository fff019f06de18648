#include "recorder/session/capture/records/install.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/run_steps.hpp"
#include "storage/support.hpp"

namespace installed_test {

using namespace recorder::storage;

class InstalledStepRecords : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    recorder::capture::step_records::install_step_records();
  }
  void TearDown() override {
    install_guide_steps_to_recorded_steps(nullptr);
    install_step_metadata_writer(nullptr);
    StorageTest::TearDown();
  }
};

IncomingStep picture_step(std::string title) {
  std::vector<std::uint8_t> rgba(40 * 30 * 4, 120);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  IncomingStep step;
  step.title = std::move(title);
  step.frame = *recorder::tables::encode_webp_at(rgba, 40, 30, 80);
  step.width = 40;
  step.height = 30;
  return step;
}

TEST_F(InstalledStepRecords, AnImportedGuidesStepsAreStoredAndCarryTheirMetadata) {
  IncomingGuide guide;
  guide.title = "Print a label";
  guide.os = "windows";
  auto first = picture_step("Open the printer panel");
  first.appName = "Printer";
  first.element = IncomingElement{"AXButton", "Print", "print-button", {}, {}, {}, {}, {}};
  first.clickX = 140;
  first.after.push_back(IncomingTextStep{"Wait for the light", {}, {}, {}, "t1"});
  guide.steps = {first, picture_step("Take the label")};

  auto stored = store_server_guide_folder(temp.path() / "library", guide, 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));
  auto read = read_folder_guide(temp.path() / "library", std::get<std::string>(stored));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->steps.size(), 2u);
  ASSERT_EQ(read->steps[0].second.after.size(), 1u);
  EXPECT_EQ(read->steps[0].second.after[0].seq, 3u);

  const auto draft = draft_step_of(read->steps[0].first, read->steps[0].second, 0);
  const auto metadata = step_metadata_of(draft, read->system);
  EXPECT_EQ(metadata["targetLabel"], "Print");
  EXPECT_EQ(metadata["targetRole"], "AXButton");
  EXPECT_EQ(metadata["targetIdentifier"], "print-button");
  EXPECT_EQ(metadata["clickX"], 100.0);
  EXPECT_EQ(metadata["app"]["name"], "Printer");
  EXPECT_TRUE(metadata["captureAgent"].get<std::string>().starts_with("quellmark-desktop/1.5.1 "));
  const auto run = run_step_json(draft, read->system, std::nullopt);
  EXPECT_EQ(run["targetLabel"], "Print");
  EXPECT_EQ(run["app"]["name"], "Printer");
}

}  // namespace installed_test
