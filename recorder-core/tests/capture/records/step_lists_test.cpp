#include "recorder/session/capture/records/step_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace step_lists_test {

using namespace recorder::capture::step_records;
using recorder::storage::DraftStep;
using recorder::storage::GuideStep;
using recorder::storage::StepExtras;

GuideStep step_with_seq(std::uint64_t seq) {
  GuideStep step;
  step.seq = seq;
  return step;
}

DraftStep on_display(double width, double scale) {
  DraftStep step;
  step.displayRect = {0, 0, width, 1080};
  step.scale = scale;
  return step;
}

TEST(StepLists, DraftStepsPairUpToTheShorterList) {
  const std::vector<GuideStep> steps{step_with_seq(1), step_with_seq(2), step_with_seq(3)};
  std::vector<StepExtras> extras(2);
  extras[1].rename = "Second";
  const auto drafts = build_draft_steps(steps, extras);
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts[1].seq, 2u);
  EXPECT_EQ(drafts[1].index, 1u);
  EXPECT_EQ(drafts[1].nameOverride, "Second");
}

TEST(StepLists, StepsOnOneDisplayShareItsEntry) {
  std::vector<recorder::manifest::Display> displays;
  const std::vector<DraftStep> steps{on_display(1920.001, 1), on_display(1280, 1), on_display(1920.004, 1),
                                     on_display(1920, 2), on_display(NAN, 1), on_display(NAN, 1)};
  const auto stored = index_step_displays(steps, displays);
  std::vector<std::uint64_t> positions;
  for (const auto& s : stored) positions.push_back(s.display);
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 1, 0, 2, 3, 3}));
  ASSERT_EQ(displays.size(), 4u);
  EXPECT_EQ(displays[3].width, 0);
}

TEST(StepLists, RepairsFollowTheirSeq) {
  const std::vector<GuideStep> steps{step_with_seq(4), step_with_seq(9)};
  const std::map<std::uint64_t, json::Value> repairs{{9, json::Value{{"x", 1}}}, {12, json::Value{{"y", 2}}}};
  const auto carried = carry_step_repairs(steps, repairs);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_FALSE(carried[0]);
  EXPECT_EQ(carried[1], (json::Value{{"x", 1}}));
}

TEST(StepLists, EveryOpeningGivesThePicturesNewAddresses) {
  recorder::records::Step step;
  step.seq = 3;
  step.frame.file = "step-000003.webp";
  const std::vector<recorder::records::Step> steps{step};
  const std::vector<recorder::manifest::Display> displays{{0, 0, 100, 100, 1}};
  std::vector<FrameEntry> frames;
  const auto first = link_step_frames(steps, displays, "/rec", frames);
  const auto second = link_step_frames(steps, displays, "/rec", frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(first[0].first.frame, second[0].first.frame);
  EXPECT_EQ(first[0].first.frame, "http://qmframe.localhost/" + frames[0].id);
  EXPECT_EQ(frames[0].id.size(), 32u);
  EXPECT_EQ(frames[1].file, std::filesystem::path("/rec/step-000003.webp"));
}

TEST(StepLists, GuideFramesAreNamedByTheirNumberUncut) {
  const std::vector<std::pair<std::uint64_t, std::filesystem::path>> frames{{7, "/a/x.webp"}, {1234567, "/b/y.webp"}};
  const auto named = guide_frame_file_names(frames);
  EXPECT_EQ(named[0], (std::pair<std::string, std::filesystem::path>{"step-000007.webp", "/a/x.webp"}));
  EXPECT_EQ(named[1].first, "step-1234567.webp");
}

}  // namespace step_lists_test
