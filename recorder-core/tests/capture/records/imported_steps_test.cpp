#include "recorder/session/capture/records/imported_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recorder/storage/recording_folder.hpp"

namespace imported_steps_test {

using namespace recorder::capture::step_records;
using recorder::records::Annotation;
using recorder::records::Callout;
using recorder::records::Note;
using recorder::records::NoteKind;
using recorder::records::PercentBox;
using recorder::records::Step;
using recorder::storage::IncomingElement;
using recorder::storage::IncomingStep;
using recorder::storage::IncomingTextStep;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

IncomingStep step_of(std::uint32_t width = 1920, std::uint32_t height = 1080) {
  IncomingStep step;
  step.title = "Open the menu";
  step.width = width;
  step.height = height;
  return step;
}

std::vector<Step> convert(const std::vector<IncomingStep>& steps, std::uint64_t first_index = 0) {
  GuideImport import;
  import.first_index = first_index;
  import.start_ms = 1000;
  return guide_steps_to_recorded_steps(steps, import);
}

TEST(GuideStepsAsRecordedSteps, NumbersFromOutsideAreMadeSafe) {
  struct Case {
    const char* what;
    double x, y;
    double px, py;
  };
  const Case cases[] = {
      {"not a number", kNaN, 50, 0, 50},
      {"infinite either way", -kInf, kInf, 0, 0},
      {"above 100", 140, -3, 100, 0},
      {"inside", 25, 75, 25, 75},
  };
  for (const auto& c : cases) {
    auto step = step_of(200, 100);
    step.clickX = c.x;
    step.clickY = c.y;
    const Step made = convert({step}).at(0);
    EXPECT_EQ(made.clickX, c.px) << c.what;
    EXPECT_EQ(made.clickY, c.py) << c.what;
    EXPECT_EQ(made.click.x, 200 * c.px / 100) << c.what;
    EXPECT_EQ(made.click.y, 100 * c.py / 100) << c.what;
    EXPECT_EQ(made.marker.pixelX, made.click.x) << c.what;
  }
}

TEST(GuideStepsAsRecordedSteps, RectanglesStayInsideThePicture) {
  struct Case {
    const char* what;
    PercentBox given;
    std::optional<PercentBox> kept;
  };
  const Case cases[] = {
      {"x 80 width 50", {80, 10, 50, 20}, PercentBox{80, 10, 20, 20}},
      {"x 100", {100, 10, 5, 5}, std::nullopt},
      {"height not a number", {10, 10, 5, kNaN}, std::nullopt},
      {"y 95 height 10", {0, 95, 10, 10}, PercentBox{0, 95, 10, 5}},
  };
  for (const auto& c : cases) {
    auto step = step_of();
    step.targetRect = c.given;
    step.zoomRegion = c.given;
    const Step made = convert({step}).at(0);
    EXPECT_EQ(made.targetRect, c.kept) << c.what;
    EXPECT_EQ(made.zoomRegion, c.kept) << c.what;
  }
}

TEST(GuideStepsAsRecordedSteps, PicturesOfOneSizeShareADisplay) {
  GuideImport import;
  auto steps = guide_steps_to_recorded_steps(std::vector{step_of(1920, 1080), step_of(1280, 720), step_of(1920, 1080)},
                                             import);
  ASSERT_EQ(import.displays.size(), 2u);
  EXPECT_EQ(import.displays[1], (recorder::manifest::Display{0, 0, 1280, 720, 1}));
  EXPECT_EQ(steps[0].display, 0u);
  EXPECT_EQ(steps[1].display, 1u);
  EXPECT_EQ(steps[2].display, 0u);
}

TEST(GuideStepsAsRecordedSteps, StepsAndTextStepsTakeSeqsNoOtherStepHas) {
  auto first = step_of();
  first.after = {IncomingTextStep{"Read this", {}, {}, recorder::records::Link{"x", "ftp://a"}, "u1"}, IncomingTextStep{"  ", {}, {}, {}, {}},
                 IncomingTextStep{"And this", {}, {}, {}, {}}};
  const std::vector<IncomingStep> steps{first, step_of(), step_of()};
  struct Case {
    const char* what;
    std::uint64_t first_index;
    std::vector<std::uint64_t> seqs;
    std::vector<std::uint64_t> text_seqs;
  };
  // The blank text step is refused, but its number is used up; a link that
  // is not allowed loses the link, not the text step.
  const Case cases[] = {
      {"a new folder", 0, {1, 2, 3}, {4, 6}},
      {"appended after five steps", 5, {6, 7, 8}, {9, 11}},
  };
  for (const auto& c : cases) {
    const auto made = convert(steps, c.first_index);
    std::vector<std::uint64_t> seqs, text_seqs;
    for (const auto& s : made) {
      seqs.push_back(s.seq);
      EXPECT_EQ(s.index + 1, s.seq) << c.what;
      EXPECT_EQ(s.capturedAt, 1000 + s.index) << c.what;
      EXPECT_EQ(s.frame.file, recorder::storage::plain_frame_name(s.seq)) << c.what;
      for (const auto& t : s.after) text_seqs.push_back(t.seq);
    }
    EXPECT_EQ(seqs, c.seqs) << c.what;
    EXPECT_EQ(text_seqs, c.text_seqs) << c.what;
    EXPECT_EQ(made[0].after[0].uid, "u1") << c.what;
    EXPECT_FALSE(made[0].after[0].link) << c.what;
  }
}

TEST(GuideStepsAsRecordedSteps, TextsAreClippedAndAnEmptyAppIsNone) {
  auto blank = step_of();
  blank.title = " \t ";
  blank.description = "   ";
  blank.appKey = "com.example.editor";
  auto named = step_of();
  named.title = std::string(130, 'a');
  named.appName = "  Editor  ";
  named.appKey = "";
  named.element = IncomingElement{"AXButton", "Save", {}, {}, {}, {}, {}, {}};
  const auto made = convert({blank, named});
  EXPECT_EQ(made[0].title, "");
  EXPECT_FALSE(made[0].rename);
  EXPECT_FALSE(made[0].description);
  EXPECT_FALSE(made[0].app);
  EXPECT_FALSE(made[0].accessibilityGranted);
  EXPECT_EQ(made[1].title, std::string(119, 'a') + "\u2026");
  EXPECT_EQ(made[1].rename, made[1].title);
  EXPECT_EQ(made[1].app, (recorder::records::StepApp{"Editor", std::nullopt, std::nullopt}));
  ASSERT_TRUE(made[1].element);
  EXPECT_EQ(made[1].element->name, "Save");
  EXPECT_TRUE(made[1].accessibilityGranted);
  EXPECT_TRUE(made[1].redacted);
  EXPECT_EQ(made[1].frame.scale, 1);
}

TEST(GuideStepsAsRecordedSteps, TooManyNotesOrAnnotationsKeepTheFirstThatFit) {
  auto step = step_of();
  for (int i = 0; i < 9; ++i) step.notes.push_back(Note{NoteKind::tip, "note " + std::to_string(i)});
  step.notes[2].text = "   ";
  for (int i = 0; i < 60; ++i) step.annotations.push_back(Callout{"c" + std::to_string(i), 0, 10, 10, ""});
  const Step made = convert({step}).at(0);
  // The first 8 are kept, and the blank one among them is dropped.
  ASSERT_EQ(made.notes.size(), 7u);
  EXPECT_EQ(made.notes.back().text, "note 7");
  ASSERT_EQ(made.annotations.size(), 50u);
  EXPECT_EQ(std::get<Callout>(made.annotations.back()).id, "c49");
  EXPECT_EQ(std::get<Callout>(made.annotations.back()).number, 50u);
}

}  // namespace imported_steps_test
