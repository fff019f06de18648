#include "recorder/session/review/covers.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/files.hpp"
#include "recorder/ocr/capture/ocr/phrases.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace review_covers_test {

namespace fs = std::filesystem;
using namespace recorder::review;
using recorder::records::Mark;
using recorder::records::MarkKind;
using recorder::records::PctRect;
using recorder::storage::DraftStep;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kUrl = "http://qmframe.localhost/first";

Mark by_hand(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  return {MarkKind::byHand, x, y, w, h};
}

// One 1920 × 1080 step with a mark list; nothing on disk.
recorder::session::ReviewDraft wide_draft(std::vector<Mark> marks) {
  recorder::session::ReviewDraft draft;
  draft.folder = "/rec";
  DraftStep step;
  step.seq = 1;
  step.frame = std::string(kUrl);
  step.framePath = "/rec/step-000001.webp";
  step.pixelWidth = 1920;
  step.pixelHeight = 1080;
  step.redactions = std::move(marks);
  draft.steps.push_back(step);
  return draft;
}

struct PlanCase {
  const char* what;
  std::vector<Mark> marks;
  CoverEdit edit;
  std::optional<EditRefusal> refusal;
  std::vector<Mark> boxes;  // the plan's covers when it is made
};

std::vector<Mark> many(std::size_t n, std::vector<Mark> others = {}) {
  for (std::size_t i = 0; i < n; ++i) others.push_back(by_hand(static_cast<std::uint32_t>(i), 0, 1, 1));
  return others;
}

class PlanCoverEdit : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanCoverEdit, WorksOutTheNewCoversInPixelsWithoutTouchingTheDraft) {
  const auto& c = GetParam();
  auto draft = wide_draft(c.marks);
  const auto before = draft;
  auto plan = plan_cover_edit(draft, c.edit);
  EXPECT_EQ(draft, before);
  if (c.refusal) {
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), *c.refusal);
    return;
  }
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.value().boxes, c.boxes);
  EXPECT_EQ(plan.value().record.marks, c.marks);
  EXPECT_EQ(plan.value().plain, fs::path("/rec/step-000001.webp"));
  EXPECT_EQ(plan.value().cover, 0u);
}

const std::string url(kUrl);
INSTANTIATE_TEST_SUITE_P(
    Edits, PlanCoverEdit,
    ::testing::Values(
        PlanCase{"the whole frame", {}, Cover{url, {0, 0, 100, 100}}, std::nullopt, {by_hand(0, 0, 1920, 1080)}},
        PlanCase{"a hundredth of a percent still covers a pixel",
                 {},
                 Cover{url, {50, 50, 0.01, 0.01}},
                 std::nullopt,
                 {by_hand(960, 540, 1, 1)}},
        PlanCase{"the sixty-fifth box", many(64), Cover{url, {0, 0, 10, 10}}, EditRefusal::tooManyBoxes, {}},
        PlanCase{"a full list before an unusable area", many(64), Cover{url, {kNaN, 0, 10, 10}},
                 EditRefusal::tooManyBoxes, {}},
        PlanCase{"marks of other kinds are not counted",
                 many(63, {Mark{MarkKind::email, 5, 5, 5, 5}}),
                 Cover{url, {0, 0, 100, 100}},
                 std::nullopt,
                 [] {
                   auto boxes = many(63);
                   boxes.push_back(by_hand(0, 0, 1920, 1080));
                   return boxes;
                 }()},
        PlanCase{"a number that is not finite", {}, Cover{url, {kNaN, 0, 10, 10}}, EditRefusal::noSuchBox, {}},
        PlanCase{"x beyond the frame", {}, Cover{url, {150, 0, 10, 10}}, EditRefusal::noSuchBox, {}},
        PlanCase{"removing past the end", many(2), Uncover{url, 2}, EditRefusal::noSuchBox, {}},
        PlanCase{"removing the first",
                 {Mark{MarkKind::email, 1, 1, 1, 1}, by_hand(0, 0, 1, 1), by_hand(5, 5, 5, 5)},
                 Uncover{url, 0},
                 std::nullopt,
                 {by_hand(5, 5, 5, 5)}},
        PlanCase{"reshaping past the end", many(1), Reshape{url, 1, {0, 0, 10, 10}}, EditRefusal::noSuchBox, {}},
        PlanCase{"reshaping to an empty area", many(1), Reshape{url, 0, {10, 10, 0, 5}}, EditRefusal::noSuchBox, {}},
        PlanCase{"reshaping", many(2), Reshape{url, 1, {0, 0, 50, 50}}, std::nullopt,
                 {by_hand(0, 0, 1, 1), by_hand(0, 0, 960, 540)}},
        PlanCase{"an unknown address", {}, Cover{url + "x", {0, 0, 10, 10}}, EditRefusal::noSuchStep, {}}),
    testkit::named_by_what);

TEST(PlanCoverEditFrames, AFrameWithoutAMarkListOrAFrameNameCannotBeCovered) {
  auto draft = wide_draft({});
  draft.steps[0].redactions.reset();
  EXPECT_EQ(plan_cover_edit(draft, Cover{url, {0, 0, 10, 10}}).error(), EditRefusal::frameNotCovered);
  draft = wide_draft({});
  draft.steps[0].framePath = "/rec/picture.webp";
  EXPECT_EQ(plan_cover_edit(draft, Cover{url, {0, 0, 10, 10}}).error(), EditRefusal::frameNotCovered);
}

// ------------------------------------------- real frames in a folder

class CoverFrames : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kWidth = 96;
  static constexpr std::uint32_t kHeight = 64;

  void SetUp() override {
    platform::system::install_files(files);
    files->fix_random(1);
    auto made = recorder::storage::create_recording_folder(temp.path() / "sessions");
    ASSERT_TRUE(made);
    folder = std::move(*made);
    // A checkerboard of 4-pixel squares, which a blur turns grey.
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 255);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint8_t v = ((x / 4 + y / 4) % 2) ? 255 : 0;
        std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
        p[0] = p[1] = p[2] = v;
      }
    auto webp = recorder::tables::encode_step_picture(rgba, kWidth, kHeight);
    ASSERT_TRUE(webp.ok());
    auto saved = recorder::storage::save_step_frame(*folder, 1, *webp);
    ASSERT_TRUE(saved && *saved);
    plain = **saved;
    draft.folder = folder->dir;
    DraftStep step;
    step.seq = 1;
    step.frame = std::string(kUrl);
    step.framePath = plain;
    step.pixelWidth = kWidth;
    step.pixelHeight = kHeight;
    step.redactions = std::vector<Mark>{Mark{MarkKind::email, 0, 0, 4, 4}};
    draft.steps.push_back(step);
  }
  void TearDown() override { platform::system::install_files(nullptr); }

  std::vector<std::uint8_t> pixels(const fs::path& path) {
    std::string bytes;
    EXPECT_FALSE(platform::system::files().read_file(path, bytes));
    auto picture = recorder::capture::ocr::decode_frame_file(bytes, kWidth, kHeight);
    EXPECT_TRUE(picture.ok());
    return picture.ok() ? picture->pixels : std::vector<std::uint8_t>();
  }
  std::size_t frame_files() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder->dir))
      if (entry.path().extension() == ".webp") ++n;
    return n;
  }

  testkit::TempFolder temp;
  std::shared_ptr<platform::system::FaultFiles> files = std::make_shared<platform::system::FaultFiles>();
  std::optional<recorder::storage::RecordingFolder> folder;
  fs::path plain;
  recorder::session::ReviewDraft draft;
  struct Released : DraftFiles {
    void release_frame_url(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
  } released;
};

TEST_F(CoverFrames, EachEditWritesTheNextVariantAndTheLastRemovalGoesBackToPlain) {
  auto plan = plan_cover_edit(draft, Cover{std::string(kUrl), {25, 25, 50, 50}});
  ASSERT_TRUE(plan.ok());
  auto made = make_covered_frame(plan.value());
  ASSERT_TRUE(made.ok());
  const auto& covered = made.value();
  ASSERT_TRUE(covered.picture);
  EXPECT_TRUE(covered.record.url.starts_with("http://qmframe.localhost/"));
  EXPECT_EQ(covered.record.url.size(), std::string_view("http://qmframe.localhost/").size() + 32);
  // Making the picture writes nothing.
  EXPECT_EQ(frame_files(), 1u);

  auto swapped = swap_in_covered_frame(draft, plan.value(), covered, folder, released);
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(swapped.value(), std::nullopt);
  const fs::path first = folder->dir / "step-000001-covered-1.webp";
  EXPECT_EQ(draft.steps[0].framePath, first);
  EXPECT_EQ(draft.steps[0].frame, covered.record.url);
  EXPECT_EQ(released.urls, (std::vector<std::string>{std::string(kUrl)}));
  EXPECT_EQ(draft.steps[0].redactions,
            (std::vector<Mark>{Mark{MarkKind::email, 0, 0, 4, 4}, by_hand(24, 16, 48, 32)}));

  // Inside the box the squares are blurred away; outside it the picture
  // stays what it was, up to the lossy encoding.
  const auto before = pixels(plain);
  const auto after = pixels(first);
  double inside = 0, outside = 0;
  std::size_t in_count = 0, out_count = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      const double d = std::abs(int(before[i]) - int(after[i]));
      if (x >= 28 && x < 68 && y >= 20 && y < 44) {
        inside += d, ++in_count;
      } else if (x < 16 || x >= 80 || y < 8 || y >= 56) {
        outside += d, ++out_count;
      }
    }
  EXPECT_GT(inside / in_count, 40);
  EXPECT_LT(outside / out_count, 8);

  // A second cover is numbered 2 and gives the first for deletion.
  auto second = plan_cover_edit(draft, Cover{draft.steps[0].frame, {0, 80, 10, 10}});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().cover, 1u);
  auto second_made = make_covered_frame(second.value());
  ASSERT_TRUE(second_made.ok());
  auto second_swap = swap_in_covered_frame(draft, second.value(), second_made.value(), folder, released);
  ASSERT_TRUE(second_swap.ok());
  EXPECT_EQ(second_swap.value(), first);
  EXPECT_EQ(draft.steps[0].framePath, folder->dir / "step-000001-covered-2.webp");

  // Taking both away: the last removal makes no picture and shows the plain frame.
  for (int i = 0; i < 2; ++i) {
    const fs::path shown = draft.steps[0].framePath;
    auto gone = plan_cover_edit(draft, Uncover{draft.steps[0].frame, 0});
    ASSERT_TRUE(gone.ok());
    auto gone_made = make_covered_frame(gone.value());
    ASSERT_TRUE(gone_made.ok());
    EXPECT_EQ(gone_made.value().picture.has_value(), i == 0);
    auto gone_swap = swap_in_covered_frame(draft, gone.value(), gone_made.value(), folder, released);
    ASSERT_TRUE(gone_swap.ok());
    EXPECT_EQ(gone_swap.value(), shown);
  }
  EXPECT_EQ(draft.steps[0].framePath, plain);
  EXPECT_EQ(draft.steps[0].redactions, (std::vector<Mark>{Mark{MarkKind::email, 0, 0, 4, 4}}));
  EXPECT_EQ(released.urls.size(), 4u);
}

TEST_F(CoverFrames, ASwapThatCannotBeMadeWritesNothingAndKeepsTheStep) {
  auto plan = plan_cover_edit(draft, Cover{std::string(kUrl), {25, 25, 50, 50}});
  ASSERT_TRUE(plan.ok());
  auto made = make_covered_frame(plan.value());
  ASSERT_TRUE(made.ok());
  const auto before = draft;

  // Another edit gave the step a new address meanwhile.
  auto moved = draft;
  moved.steps[0].frame = "http://qmframe.localhost/other";
  EXPECT_EQ(swap_in_covered_frame(moved, plan.value(), made.value(), folder, released).error(),
            EditRefusal::noSuchStep);
  EXPECT_EQ(frame_files(), 1u);

  EXPECT_EQ(swap_in_covered_frame(draft, plan.value(), made.value(), std::nullopt, released).error(),
            EditRefusal::nothingToEdit);
  folder->mark->open = false;
  EXPECT_EQ(swap_in_covered_frame(draft, plan.value(), made.value(), folder, released).error(),
            EditRefusal::nothingToEdit);
  folder->mark->open = true;
  files->fail(platform::system::FileCall::open, EIO, "covered");
  EXPECT_EQ(swap_in_covered_frame(draft, plan.value(), made.value(), folder, released).error(),
            EditRefusal::frameNotCovered);
  EXPECT_EQ(draft, before);
  EXPECT_TRUE(released.urls.empty());
  EXPECT_EQ(frame_files(), 1u);

  // Without its plain frame no picture is made.
  fs::remove(plain);
  EXPECT_EQ(make_covered_frame(plan.value()).error(), EditRefusal::frameNotCovered);
}

namespace review_covers_test {

TEST(SettleStepFrames, OnlyStepsStillShowingABurntCoverGoBackToTheirPlainFrame) {
  auto draft = wide_draft({by_hand(1, 2, 3, 4), {MarkKind::email, 5, 6, 7, 8}});
  draft.steps[0].framePath = "/rec/step-000001-covered-2.webp";
  auto covered_anew = draft.steps[0];
  covered_anew.seq = 2;
  covered_anew.framePath = "/rec/step-000002-covered-3.webp";
  draft.steps.push_back(covered_anew);
  auto plain = draft.steps[0];
  plain.seq = 3;
  plain.framePath = "/rec/step-000003.webp";
  draft.steps.push_back(plain);

  const auto settled = settle_step_frames(
      draft, {"/rec/step-000001-covered-2.webp", "/rec/step-000002-covered-1.webp", "/rec/step-000003.webp"});

  EXPECT_EQ(settled, std::vector<fs::path>{"/rec/step-000001.webp"});
  EXPECT_EQ(draft.steps[0].framePath, "/rec/step-000001.webp");
  const std::vector<Mark> burnt{{MarkKind::settled, 1, 2, 3, 4}, {MarkKind::email, 5, 6, 7, 8}};
  EXPECT_EQ(draft.steps[0].redactions, burnt);
  EXPECT_EQ(draft.steps[1].framePath, "/rec/step-000002-covered-3.webp");
  EXPECT_EQ(draft.steps[1].redactions->front().kind, MarkKind::byHand);
  EXPECT_EQ(draft.steps[2].framePath, "/rec/step-000003.webp");
  EXPECT_EQ(draft.steps[2].redactions->front().kind, MarkKind::byHand);
}

}  // namespace review_covers_test

}  // namespace review_covers_test
