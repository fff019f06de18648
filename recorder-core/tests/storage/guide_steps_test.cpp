#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "recorder/storage/guide_steps.hpp"
#include "testkit/case_name.hpp"

namespace storage_test {
namespace guide_steps_test {

using namespace recorder::storage;
using recorder::records::Step;
using recorder::records::Verb;
namespace naming = recorder::capture::naming;

// Naming that words every step "Generated", drops an app name holding an
// "@" as the real naming drops personal text, and says where it was asked.
struct NamingFake {
  std::vector<std::uint8_t> zoom_choices;
  StepNamingCalls calls() {
    StepNamingCalls c;
    c.name_new_step = [](naming::UiLanguage language, const naming::StepInput& input,
                         std::optional<naming::ClickedElement>, std::optional<std::string> app,
                         recorder::tables::UnblurredSet) {
      naming::StepWording w;
      w.language = language;
      w.input = input;
      w.title = "Generated";
      w.description = "Generated detail";
      w.descriptionWithOutcome = "Generated description";
      if (app && app->find('@') == std::string::npos) w.appName = app;
      w.verb = input.tag == naming::InputTag::click ? Verb::click
               : input.tag == naming::InputTag::typing ? Verb::type
                                                       : Verb::key;
      return w;
    };
    c.set_step_app_version = [](naming::StepWording w, std::optional<std::string_view> version) {
      if (version && w.appName) w.appVersion = std::string(*version);
      else w.appVersion.reset();
      return w;
    };
    c.apply_step_outcome = [](naming::StepWording w, std::optional<recorder::records::Outcome> outcome) {
      w.outcome = outcome;
      return w;
    };
    c.zoom_region_around_target = [](const std::optional<recorder::records::PercentBox>&,
                                     const std::optional<recorder::capture::targets::PercentPoint>& click) {
      return std::optional<recorder::records::PercentBox>({click->x, click->y, 40, 40});
    };
    c.step_zoom_region = [this](const naming::FrameGeometry& frame, double x, double y,
                                const std::optional<recorder::capture::Box>&, std::uint8_t choice) {
      zoom_choices.push_back(choice);
      naming::StepPlacement placed;
      placed.clickX = (x - frame.areaX) * 100 / frame.areaWidth;
      placed.clickY = (y - frame.areaY) * 100 / frame.areaHeight;
      if (choice != naming::kNoZoom) placed.zoomRegion = recorder::records::PercentBox{1, 2, 3, 4}, placed.zoom = true;
      return placed;
    };
    return c;
  }
};

// A new click step on a 200 × 100 frame at scale 2 whose click lies at
// (110, 60) on the screen and (20, 20) in the frame.
Step new_step() {
  Step step;
  step.seq = 4;
  step.index = 3;
  step.capturedAt = 77;
  step.title = "Click Print";
  step.click = {110, 60};
  step.marker = {20, 20};
  step.clickX = 10;
  step.clickY = 20;
  step.frame = {"step-000004.webp", 200, 100, 2, {0, 0}};
  step.display = 0;
  step.redacted = true;
  step.redactions = {{recorder::records::MarkKind::email, 1, 2, 3, 4}};
  step.app = recorder::records::StepApp{"Writer", std::string("writer.desktop"), std::string(" 7.6 ")};
  return step;
}

const std::vector<recorder::manifest::Display> kDisplays = {{0, 0, 1920, 1080, 2}};

struct ConversionCase {
  const char* what;
  std::function<void(Step&)> change;
  std::function<void(const GuideStep&, const StepExtras&, const Step& back)> check;
};

class GuideStepConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(GuideStepConversion, KeepsWhatWasRecorded) {
  Step step = new_step();
  GetParam().change(step);
  NamingFake fake;
  auto [guide, extras] = guide_step_from_recorded(step, kDisplays, "/lib/guide", "frame text", fake.calls());
  DraftStep draft = draft_step_of(guide, extras, step.index);
  GetParam().check(guide, extras, recorded_step_from_draft(draft, 0));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Storage, GuideStepConversion,
    ::testing::Values(
        ConversionCase{"recorded texts win over the generated ones",
                       [](Step& s) { s.detail = "Line one\nLine two"; s.description = "Stored"; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.wording.title, "Click Print");
                         EXPECT_EQ(g.wording.description, "Line one\nLine two");
                         EXPECT_EQ(g.wording.descriptionWithOutcome, "Stored");
                         EXPECT_EQ(back.title, "Click Print");
                         EXPECT_EQ(back.detail, "Line one\nLine two");
                         EXPECT_EQ(back.description, "Stored");
                         EXPECT_EQ(g.frame, "frame text");
                         EXPECT_EQ(g.framePath, "/lib/guide/step-000004.webp");
                       }},
        ConversionCase{"a multi-line detail without description becomes one sentence",
                       [](Step& s) { s.detail = "File\n" + std::string(200, 'x'); },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         ASSERT_TRUE(g.wording.descriptionWithOutcome);
                         EXPECT_TRUE(g.wording.descriptionWithOutcome->starts_with("File, xxx"));
                         EXPECT_EQ(g.wording.descriptionWithOutcome->size(), 159 + 3u);
                       }},
        ConversionCase{"a step whose text could not be read stays so, and one read stays read",
                       [](Step& s) { s.textUnread = true; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_TRUE(g.textUnread);
                         EXPECT_TRUE(back.textUnread);
                         EXPECT_FALSE(recorded_step_from_draft(draft_step_of(GuideStep{}, {}, 0), 0).textUnread);
                       }},
        ConversionCase{"no detail and no description give no description", [](Step&) {},
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.wording.description, std::nullopt);
                         EXPECT_EQ(g.wording.descriptionWithOutcome, std::nullopt);
                         EXPECT_EQ(back.description, std::nullopt);
                       }},
        ConversionCase{"the app keeps its key and trimmed version",
                       [](Step& s) { s.outcome = recorder::records::Outcome::dialog; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.wording.appKey, "writer.desktop");
                         EXPECT_EQ(g.wording.appVersion, " 7.6 ");
                         EXPECT_EQ(g.wording.outcome, recorder::records::Outcome::dialog);
                         ASSERT_TRUE(back.app);
                         EXPECT_EQ(back.app->name, "Writer");
                         EXPECT_EQ(back.app->key, "writer.desktop");
                         EXPECT_EQ(back.outcome, recorder::records::Outcome::dialog);
                       }},
        ConversionCase{"an empty app key gives no key", [](Step& s) { s.app->key = ""; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.wording.appKey, std::nullopt);
                         EXPECT_EQ(g.wording.appName, "Writer");
                       }},
        ConversionCase{"an app name with personal text loses key and version",
                       [](Step& s) { s.app->name = "anna@example.com"; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.wording.appName, std::nullopt);
                         EXPECT_EQ(g.wording.appKey, std::nullopt);
                         EXPECT_EQ(g.wording.appVersion, std::nullopt);
                         EXPECT_EQ(back.app, std::nullopt);
                       }},
        ConversionCase{"a surface other than dialog or menu is dropped",
                       [](Step& s) {
                         s.element = recorder::records::Element{};
                         s.element->surface = "Dialog";
                       },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         ASSERT_TRUE(g.element);
                         EXPECT_EQ(g.element->surface, std::nullopt);
                         EXPECT_EQ(back.element->surface, std::nullopt);
                       }},
        ConversionCase{"a menu surface goes there and back",
                       [](Step& s) {
                         s.element = recorder::records::Element{};
                         s.element->role = "button";
                         s.element->surface = "menu";
                         s.element->siblings = {"a"};
                         s.element->switched = true;
                       },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.element->surface, SurfaceKind::menu);
                         EXPECT_EQ(back.element->surface, "menu");
                         EXPECT_EQ(back.element->role, "button");
                         EXPECT_EQ(back.element->siblings, std::vector<std::string>{"a"});
                         EXPECT_EQ(back.element->switched, true);
                       }},
        ConversionCase{"a new key step without a zoom gets none",
                       [](Step& s) { s.action = Verb::key; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.zoom.zoomRegion, std::nullopt);
                         EXPECT_FALSE(g.zoom.zoom);
                         EXPECT_EQ(back.action, Verb::key);
                         EXPECT_EQ(back.zoom, false);
                       }},
        ConversionCase{"a new click step with its own region and no zoom is zoomed",
                       [](Step& s) { s.zoomRegion = recorder::records::PercentBox{5, 6, 50, 50}; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.zoom.zoomRegion, (recorder::records::PercentBox{5, 6, 50, 50}));
                         EXPECT_TRUE(g.zoom.zoom);
                       }},
        ConversionCase{"a new typing step gets a region around its click",
                       [](Step& s) { s.action = Verb::type; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.zoom.zoomRegion, (recorder::records::PercentBox{10, 20, 40, 40}));
                         EXPECT_TRUE(g.zoom.zoom);
                       }},
        ConversionCase{"an old step is placed from where its frame lay",
                       [](Step& s) { s.clickX.reset(); },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         // The frame began at (100, 50) and is 100 × 50 points.
                         EXPECT_DOUBLE_EQ(g.zoom.clickX, 10);
                         EXPECT_DOUBLE_EQ(g.zoom.clickY, 20);
                         EXPECT_TRUE(g.zoom.zoom);
                         ASSERT_TRUE(back.clickX && back.clickY);
                         EXPECT_DOUBLE_EQ(*back.clickX, 10);
                       }},
        ConversionCase{"an old key step gets no zoom region",
                       [](Step& s) { s.clickY.reset(); s.action = Verb::key; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.zoom.zoomRegion, std::nullopt);
                         EXPECT_FALSE(g.zoom.zoom);
                       }},
        ConversionCase{"a display past the list gives the frame's own rectangle",
                       [](Step& s) { s.display = 3; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.displayRect, (DisplayRect{100, 50, 100, 50}));
                       }},
        ConversionCase{"a scale of zero counts as one there and is kept",
                       [](Step& s) { s.display = 3; s.frame.scale = 0; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.displayRect, (DisplayRect{90, 40, 200, 100}));
                         EXPECT_EQ(g.scale, 0);
                         EXPECT_EQ(back.frame.scale, 0);
                       }},
        ConversionCase{"a negative scale counts as one",
                       [](Step& s) { s.display = 3; s.frame.scale = -2; },
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.displayRect, (DisplayRect{90, 40, 200, 100}));
                         EXPECT_EQ(g.scale, -2);
                       }},
        ConversionCase{"a scale that is not a number counts as one and is written as zero",
                       [](Step& s) { s.display = 3; s.frame.scale = kNaN; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.displayRect, (DisplayRect{90, 40, 200, 100}));
                         EXPECT_TRUE(std::isnan(g.scale));
                         EXPECT_EQ(back.frame.scale, 0);
                       }},
        ConversionCase{"the display in the list gives its rectangle", [](Step&) {},
                       [](const GuideStep& g, const StepExtras&, const Step&) {
                         EXPECT_EQ(g.displayRect, (DisplayRect{0, 0, 1920, 1080}));
                       }},
        ConversionCase{"an unmasked step keeps no marks",
                       [](Step& s) { s.redacted = false; },
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         EXPECT_EQ(g.redactions, std::nullopt);
                         EXPECT_FALSE(back.redacted);
                         EXPECT_TRUE(back.redactions.empty());
                       }},
        ConversionCase{"a masked step keeps its marks", [](Step&) {},
                       [](const GuideStep& g, const StepExtras&, const Step& back) {
                         ASSERT_TRUE(g.redactions);
                         EXPECT_EQ(g.redactions->size(), 1u);
                         EXPECT_TRUE(back.redacted);
                         EXPECT_EQ(back.redactions.size(), 1u);
                       }},
        ConversionCase{"review additions travel beside the step",
                       [](Step& s) {
                         s.rename = "Print it";
                         s.bubble = "";
                         s.notes = {{recorder::records::NoteKind::warning, "Careful"}};
                         s.after = {{9, "Then", std::nullopt, std::nullopt, {}, std::nullopt}};
                       },
                       [](const GuideStep&, const StepExtras& e, const Step& back) {
                         EXPECT_EQ(e.rename, "Print it");
                         EXPECT_EQ(e.bubble, "");
                         EXPECT_EQ(back.rename, "Print it");
                         EXPECT_EQ(back.bubble, "");
                         EXPECT_EQ(back.notes.size(), 1u);
                         EXPECT_EQ(back.after.size(), 1u);
                         EXPECT_EQ(back.index, 3u);
                         EXPECT_EQ(back.seq, 4u);
                         EXPECT_EQ(back.capturedAt, 77u);
                         EXPECT_EQ(back.frame.file, "step-000004.webp");
                       }},
        ConversionCase{"numbers that are not finite are written as zero",
                       [](Step& s) { s.click.x = kNaN; s.clickX = std::numeric_limits<double>::infinity(); },
                       [](const GuideStep&, const StepExtras&, const Step& back) {
                         EXPECT_EQ(back.click.x, 0);
                         EXPECT_EQ(back.clickX, 0);
                       }}),
    testkit::named_by_what);

TEST(GuideSteps, ADraftWithoutAFrameNameIsWrittenWithAnEmptyOne) {
  DraftStep draft;
  draft.framePath = "/lib/guide/";
  EXPECT_EQ(recorded_step_from_draft(draft, 0).frame.file, "");
}

TEST(GuideSteps, DisplaysAreMatchedRoundedAndAppended) {
  std::vector<recorder::manifest::Display> displays = {{0, 0, 1920, 1080, 1}};
  GuideStep step;
  step.displayRect = {0.004, -0.004, 1920.001, 1079.996};
  step.scale = 1;
  EXPECT_EQ(display_position(displays, step), 0u);
  step.scale = 2;
  EXPECT_EQ(display_position(displays, step), 1u);
  EXPECT_EQ(displays[1], (recorder::manifest::Display{0, -0, 1920, 1080, 2}));
  step.displayRect = {1920.005, 0, kNaN, 1080};
  step.scale = kNaN;
  EXPECT_EQ(display_position(displays, step), 2u);
  EXPECT_EQ(displays[2], (recorder::manifest::Display{1920.01, 0, 0, 1080, 0}));
  EXPECT_EQ(display_position(displays, step), 2u);
  EXPECT_EQ(displays.size(), 3u);
}

// A picture made smaller than the display's pixels, one pixel a point,
// still tells of a display at the scale its desktop shows it; reopened, the
// step keeps that display.
TEST(GuideSteps, ADisplayKeepsItsOwnScaleOverASmallerPicture) {
  std::vector<recorder::manifest::Display> displays;
  GuideStep step;
  step.displayRect = {0, 0, 1920, 1080};
  step.scale = 1;
  step.displayScale = 2;
  EXPECT_EQ(display_position(displays, step), 0u);
  EXPECT_EQ(displays, (std::vector<recorder::manifest::Display>{{0, 0, 1920, 1080, 2}}));

  Step recorded = new_step();
  recorded.frame.scale = 1;
  recorded.display = 0;
  NamingFake fake;
  auto [guide, extras] = guide_step_from_recorded(recorded, displays, "/lib/guide", "", fake.calls());
  std::vector<recorder::manifest::Display> rebuilt;
  EXPECT_EQ(display_position(rebuilt, guide), 0u);
  EXPECT_EQ(rebuilt, displays);
}

TEST(GuideSteps, AStepGoesToTheDraftAndBackWithItsDisplay) {
  std::vector<recorder::manifest::Display> displays = {{0, 0, 800, 600, 1}, {0, 0, 1920, 1080, 2}};
  Step step = new_step();
  step.display = 1;
  NamingFake fake;
  auto [guide, extras] = guide_step_from_recorded(step, displays, "/lib/guide", "", fake.calls());
  std::vector<recorder::manifest::Display> rebuilt = {{0, 0, 800, 600, 1}};
  const auto position = display_position(rebuilt, guide);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(rebuilt, displays);
  Step back = recorded_step_from_draft(draft_step_of(guide, extras, step.index), position);
  EXPECT_EQ(back.display, 1u);
  // The naming's own words are the only change: the recorded ones came back.
  Step expected = step;
  expected.zoom = true;
  expected.zoomRegion = recorder::records::PercentBox{10, 20, 40, 40};
  EXPECT_EQ(back, expected);
}

}  // namespace guide_steps_test
}  // namespace storage_test
