#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "recorder/wording/capture/naming/labels.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::naming {
namespace naming_labels_test {

RecognisedLine line(std::string text, Box box) { return {std::move(text), {}, box}; }

// One display of 1920 by 1080 points, shown by the frame, at scale 1.
RecognisedText frame(std::vector<RecognisedLine> lines) {
  RecognisedText rt;
  rt.frame.lines = std::move(lines);
  rt.frame.displays = {{{0, 0, 1920, 1080}, 1, 100}};
  rt.frame.shownDisplays = {100};
  rt.fieldBoxesValid = true;
  return rt;
}

constexpr Box kButton{100, 100, 100, 40};
constexpr Box kField{300, 300, 200, 24};

// A label left of the field (gap 10) and one above it (gap 4).
RecognisedText field_frame() {
  RecognisedText rt = frame({line("Name", {240, 304, 50, 16}), line("Email", {300, 280, 40, 16})});
  rt.fieldBoxes = {{300.5, 299.5, 200, 24}};
  return rt;
}

struct LabelCase {
  const char* what;
  RecognisedText recognised;
  LabelRequest request;
  FoundLabel found;
};

class FindTextLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(FindTextLabel, LabelOrReason) {
  EXPECT_EQ(find_text_label(GetParam().recognised, GetParam().request), GetParam().found);
}

NearClickRequest near(double x, double y, Box element = kButton, std::optional<std::uint32_t> display = {}) {
  return {x, y, element, display};
}

void PrintTo(const FoundLabel& found, std::ostream* out) {
  *out << (found.label ? *found.label : std::string("no label")) << " / " << int(found.reason);
}

namespace naming_labels_test {

FoundLabel found(std::string label, std::uint8_t source) { return {std::move(label), source}; }
FoundLabel refused(std::uint8_t reason) { return {std::nullopt, reason}; }

template <class Change>
RecognisedText with(RecognisedText rt, Change change) {
  change(rt);
  return rt;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FindTextLabel,
    ::testing::Values(
        LabelCase{"hit under the click", frame({line("Save", {110, 110, 40, 20})}), near(120, 115),
                  found("Save", kUnderClick)},
        LabelCase{"one point margin between words", frame({line("Save all", {110, 110, 60, 20})}), near(170.5, 115),
                  found("Save all", kUnderClick)},
        LabelCase{"twice recognised takes the widest",
                  frame({line("Sav", {110, 110, 40, 20}), line("Save", {108, 110, 50, 20})}), near(120, 115),
                  found("Save", kUnderClick)},
        LabelCase{"nearest line in the grown box", frame({line("OK", {140, 110, 30, 16})}), near(120, 118),
                  found("OK", kNearestLine)},
        LabelCase{"nearest line too far sideways", frame({line("OK", {160, 110, 30, 16})}), near(120, 118),
                  refused(kNoLine)},
        LabelCase{"hit outside the element box", frame({line("Save everything", {110, 110, 200, 20})}),
                  near(120, 115), refused(kOutsideElement)},
        LabelCase{"named display is another", frame({line("Save", {110, 110, 40, 20})}), near(120, 115, kButton, 200),
                  refused(kWrongDisplay)},
        LabelCase{"two displays",
                  with(frame({line("Save", {990, 100, 20, 20}), line("Save", {980, 100, 30, 20})}),
                       [](RecognisedText& rt) {
                         rt.frame.displays = {{{0, 0, 1000, 1000}, 1, 100}, {{1000, 0, 1000, 1000}, 2, 200}};
                         rt.frame.shownDisplays = {100, 200};
                       }),
                  near(995, 110, {900, 90, 200, 40}), refused(kWrongDisplay)},
        LabelCase{"no display shown", with(frame({line("Save", {110, 110, 40, 20})}),
                                           [](RecognisedText& rt) { rt.frame.shownDisplays.clear(); }),
                  near(120, 115), refused(kWrongDisplay)},
        LabelCase{"over a password box", with(frame({line("Save", {110, 110, 40, 20})}),
                                              [](RecognisedText& rt) { rt.secureBoxes = {{140, 100, 30, 30}}; }),
                  near(120, 115), refused(kOverSecureBox)},
        LabelCase{"over a masked box", with(frame({line("Save", {110, 110, 40, 20})}),
                                            [](RecognisedText& rt) { rt.maskedBoxes = {{140, 100, 30, 30}}; }),
                  near(120, 115), refused(kPersonal)},
        LabelCase{"over a covered box", with(frame({line("Save", {110, 110, 40, 20})}),
                                             [](RecognisedText& rt) { rt.coveredBoxes = {{140, 100, 30, 30}}; }),
                  near(120, 115), refused(kOverCoveredBox)},
        LabelCase{"password list before masked list",
                  with(frame({line("Save", {110, 110, 40, 20})}),
                       [](RecognisedText& rt) {
                         rt.maskedBoxes = {{140, 100, 30, 30}};
                         rt.secureBoxes = {{140, 100, 30, 30}};
                       }),
                  near(120, 115), refused(kOverSecureBox)},
        LabelCase{"touching a box by one point is no overlap",
                  with(frame({line("Save", {110, 110, 40, 20})}),
                       [](RecognisedText& rt) { rt.secureBoxes = {{149, 100, 30, 30}}; }),
                  near(120, 115), found("Save", kUnderClick)},
        LabelCase{"personal text", frame({line("ann@example.com", {110, 110, 60, 20})}), near(120, 115),
                  refused(kPersonal)},
        LabelCase{"title bar of the front window",
                  with(frame({line("Save", {110, 110, 40, 20})}),
                       [](RecognisedText& rt) { rt.frame.windows = {{{100, 100, 600, 400}, false}}; }),
                  near(120, 115), refused(kInTitleBar)},
        LabelCase{"title bar behind a tool window",
                  with(frame({line("Save", {110, 110, 40, 20})}),
                       [](RecognisedText& rt) {
                         rt.frame.windows = {{{0, 0, 400, 400}, true}, {{100, 100, 600, 400}, false}};
                       }),
                  near(120, 115), refused(kInTitleBar)},
        LabelCase{"title bar covered by a normal window",
                  with(frame({line("Save", {110, 110, 40, 20})}),
                       [](RecognisedText& rt) {
                         rt.frame.windows = {{{0, 0, 400, 400}, false}, {{100, 100, 600, 400}, false}};
                       }),
                  near(120, 115), found("Save", kUnderClick)},
        LabelCase{"below the title band", with(frame({line("Save", {110, 130, 40, 20})}),
                                               [](RecognisedText& rt) {
                                                 rt.frame.windows = {{{100, 100, 600, 400}, false}};
                                               }),
                  near(120, 135, {100, 120, 100, 40}), found("Save", kUnderClick)},
        LabelCase{"colon stripped", frame({line("Save:", {110, 110, 40, 20})}), near(120, 115),
                  found("Save", kUnderClick)},
        LabelCase{"asterisk stripped", frame({line("Name *", {110, 110, 40, 20})}), near(120, 115),
                  found("Name", kUnderClick)},
        LabelCase{"two lines", frame({line("Save\nall", {110, 110, 40, 20})}), near(120, 115), refused(kNotALabel)},
        LabelCase{"page number accepted", frame({line("Page 12", {110, 110, 40, 20})}), near(120, 115),
                  found("Page 12", kUnderClick)},
        LabelCase{"time refused", frame({line("12:30", {110, 110, 40, 20})}), near(120, 115),
                  refused(kDateTimeOrNumber)},
        LabelCase{"no letter", frame({line("+ / -", {110, 110, 40, 20})}), near(120, 115), refused(kNotALabel)},
        LabelCase{"seven words", frame({line("one two three four five six seven", {110, 110, 80, 20})}),
                  near(120, 115, {100, 100, 200, 40}), refused(kNotALabel)},
        LabelCase{"sixty one characters", frame({line(std::string(61, 'x'), {110, 110, 80, 20})}),
                  near(120, 115, {100, 100, 200, 40}), refused(kNotALabel)},
        LabelCase{"cancel in look alikes",
                  frame({line("\xD0\xA1" "\xD0\xB0" "n" "\xD1\x81" "\xD0\xB5" "l", {110, 110, 40, 20})}),
                  near(120, 115), found("Cancel", kUnderClick)},
        // Readings of an icon's ink or a frame's button are no names.
        LabelCase{"one letter and a mark from an icon", frame({line("\xD0\xB3\xE2\x80\x9D", {110, 110, 20, 20})}),
                  near(120, 115), refused(kNotALabel)},
        LabelCase{"few letters with a mark from a frame button", frame({line("da?", {110, 110, 20, 20})}),
                  PointRequest{120, 115, std::nullopt}, refused(kNotALabel)},
        LabelCase{"a word of both scripts", frame({line("\xD0\x96\xD0\xB4l", {110, 110, 30, 20})}), near(120, 115),
                  refused(kNotALabel)},
        LabelCase{"letters and marks enough for a name", frame({line("Wi-Fi", {110, 110, 40, 20})}), near(120, 115),
                  found("Wi-Fi", kUnderClick)},
        LabelCase{"an ellipsis read as two dots", frame({line("Preferences..", {110, 110, 80, 20})}),
                  near(120, 115, {100, 100, 200, 40}), found("Preferences...", kUnderClick)},
        LabelCase{"a whole ellipsis kept", frame({line("Preferences...", {110, 110, 80, 20})}),
                  near(120, 115, {100, 100, 200, 40}), found("Preferences...", kUnderClick)},
        LabelCase{"field above tried first", field_frame(), FieldRequest{kField, std::nullopt},
                  found("Email", kAboveField)},
        LabelCase{"field left when above refused",
                  with(field_frame(), [](RecognisedText& rt) { rt.maskedBoxes = {{300, 280, 40, 16}}; }),
                  FieldRequest{kField, std::nullopt}, found("Name", kLeftOfField)},
        LabelCase{"field first refusal kept",
                  with(field_frame(),
                       [](RecognisedText& rt) {
                         rt.maskedBoxes = {{300, 280, 40, 16}};
                         rt.secureBoxes = {{240, 304, 50, 16}};
                       }),
                  FieldRequest{kField, std::nullopt}, refused(kPersonal)},
        LabelCase{"field boxes not valid", with(field_frame(), [](RecognisedText& rt) { rt.fieldBoxesValid = false; }),
                  FieldRequest{kField, std::nullopt}, refused(kFieldUnknown)},
        LabelCase{"field not among the boxes", field_frame(), FieldRequest{{300, 303, 200, 24}, std::nullopt},
                  refused(kFieldUnknown)},
        LabelCase{"no lines near the click", frame({}), near(120, 115), refused(kNoLine)},
        LabelCase{"no lines at a bare point", frame({}), PointRequest{120, 115, std::nullopt}, refused(kNothingAtPoint)},
        LabelCase{"bare point nearest line", frame({line("Open", {130, 110, 30, 16})}),
                  PointRequest{120, 118, std::nullopt}, found("Open", kNearestLine)},
        LabelCase{"no lines beside a field", with(frame({}), [](RecognisedText& rt) { rt.fieldBoxes = {kField}; }),
                  FieldRequest{kField, std::nullopt}, refused(kNoLine)},
        LabelCase{"no request", frame({line("Save", {110, 110, 40, 20})}), NoRequest{13}, refused(13)}),
    testkit::named_by_what);

TEST(CountScriptLetters, LookAlikesCountInNeither) {
  EXPECT_EQ(count_script_letters("Cancel"), (text::ScriptCounts{1, 0}));  // only the l
  EXPECT_EQ(count_script_letters("\xD0\x96\xD0\xB0"), (text::ScriptCounts{0, 1}));  // Жа
  EXPECT_EQ(count_script_letters("\xC3\xA9t\xC3\xA9"), (text::ScriptCounts{3, 0}));  // été
  EXPECT_EQ(count_script_letters("\xCE\xB1\xCE\xB2 12"), (text::ScriptCounts{0, 0}));  // Greek and digits
  EXPECT_EQ(script_pieces("a  b"), (std::vector<std::string_view>{"a ", " ", "b"}));
  EXPECT_EQ(script_pieces("ab "), (std::vector<std::string_view>{"ab "}));
}

TEST(ScriptRepair, DirectionFromTheLinesOnTheDisplay) {
  // "Сок" alone: look-alikes only, equal counts; the other line on the
  // display is Cyrillic, so the text stays Cyrillic.
  const std::string cyrillic_lookalikes = "\xD0\xA1\xD0\xBE\xD0\xBA";
  RecognisedText rt = frame({line(cyrillic_lookalikes, {110, 110, 40, 20}), line("\xD0\x96\xD0\xB8\xD0\xB2", {500, 500, 40, 20})});
  EXPECT_EQ(find_text_label(rt, near(120, 115)), found(cyrillic_lookalikes, kUnderClick));
  rt.frame.lines[1].text = "Live";
  EXPECT_EQ(find_text_label(rt, near(120, 115)), found("Cok", kUnderClick));
}

TEST(BestCandidate, TotalOrderAndLaterTies) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t all[] = {0, 1, 2};
  EXPECT_EQ(best_candidate(all, 0, std::vector<double>{0.5, 0.9, 0.9}), 2u);
  EXPECT_EQ(best_candidate(all, 0, std::vector<double>{0.5, nan, 7}), 1u);
  EXPECT_EQ(best_candidate(all, 0, std::vector<double>{0.5, -nan, -7}), 0u);
  EXPECT_EQ(best_candidate(all, 0, std::vector<double>{0.0, -0.0, -1}), 0u);
  EXPECT_EQ(best_candidate(all, 0, std::vector<double>{-0.0, 0.0, -1}), 1u);
  const Box boxes[] = {{0, 0, 10, 1}, {0, 0, 20, 1}, {0, 0, 20, 1}};
  EXPECT_EQ(widest_line(all, boxes), 2u);
}

TEST(FrameBoxesInPoints, ConvertedAndAssembled) {
  const PixelBox pixels[] = {{20, 40, 60, 80, 9}};
  EXPECT_EQ(pixel_boxes_to_points(pixels, 100, 200, 2), (std::vector<Box>{{110, 220, 30, 40}}));
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(pixel_boxes_to_points(pixels, 100, 200, scale), (std::vector<Box>{{120, 240, 60, 80}}));
  }
  EXPECT_TRUE(pixel_boxes_to_points({}, 0, 0, 1).empty());

  MaskedFrameText masked;
  masked.maskedPixels = {{20, 40, 60, 80, 0}};
  masked.scale = 2;
  RecognisedText rt = frame_boxes_in_points(masked, SecureBoxes{{{1, 1, 1, 1}}, {{2, 2, 2, 2}}, true}, {{3, 3, 3, 3}});
  EXPECT_EQ(rt.maskedBoxes, (std::vector<Box>{{10, 20, 30, 40}}));
  EXPECT_EQ(rt.secureBoxes, (std::vector<Box>{{1, 1, 1, 1}}));
  EXPECT_EQ(rt.coveredBoxes, (std::vector<Box>{{3, 3, 3, 3}, {2, 2, 2, 2}}));
  EXPECT_EQ(rt.fieldBoxes, (std::vector<Box>{{2, 2, 2, 2}}));
  EXPECT_TRUE(rt.fieldBoxesValid);
}

TEST(LabelRequestOf, SearchAreasBecomeRequests) {
  EXPECT_EQ(label_request_of(StaticTextArea{7u, 1, 2, kButton}), LabelRequest(NearClickRequest{1, 2, kButton, {}}));
  EXPECT_EQ(label_request_of(FieldArea{7u, kField}), LabelRequest(FieldRequest{kField, {}}));
  EXPECT_EQ(label_request_of(PointArea{7u, 1, 2}), LabelRequest(PointRequest{1, 2, {}}));
  EXPECT_EQ(label_request_of(NoArea{18}), LabelRequest(NoRequest{18}));
}

StepWording unnamed_button() {
  ClickedElement button;
  button.kind = ElementKind::button;
  return set_step_app_version(
      apply_step_outcome(name_new_step(UiLanguage::en, click_input({}), button, std::string("Notepad"), 0),
                         records::Outcome::dialog),
      "2.0");
}

TEST(NameStep, ReasonsInOrder) {
  RecognisedText rt = frame({line("Save", {110, 110, 40, 20})});
  LabelRequest request = near(120, 115);

  StepWording wording = unnamed_button();
  ASSERT_TRUE(wording.needsLabel);
  NamedStep named = name_step(wording, &rt, request);
  EXPECT_EQ(named.reason, kUnderClick);
  ASSERT_TRUE(named.wording);
  EXPECT_EQ(named.wording->title, "Click Save");
  EXPECT_EQ(named.wording->textLabel, "Save");
  EXPECT_EQ(named.wording->appVersion, "2.0");
  EXPECT_EQ(named.wording->descriptionWithOutcome, "In Notepad. A dialog opens.");

  EXPECT_EQ(name_step(*named.wording, &rt, request).reason, kStepNeedsNoLabel);
  ClickedElement titled;
  titled.kind = ElementKind::button;
  titled.label = "Open";
  StepWording usable = name_new_step(UiLanguage::en, click_input({}), titled, std::nullopt, 0);
  EXPECT_EQ(name_step(usable, &rt, request).reason, kStepNeedsNoLabel);
  EXPECT_EQ(name_step(wording, &rt, RecognitionFailed{21}).reason, 21);
  EXPECT_EQ(name_step(wording, nullptr, request).reason, kNoRecognisedText);
  EXPECT_EQ(name_step(wording, &rt, NoRequest{16}).reason, 16);
  EXPECT_FALSE(name_step(wording, &rt, NoRequest{16}).wording);
}

TEST(WordStep, LabelLimits) {
  StepWording wording = unnamed_button();
  EXPECT_TRUE(word_step(wording, "one two three four five six"));
  EXPECT_FALSE(word_step(wording, "one two three four five six seven"));
  EXPECT_TRUE(word_step(wording, std::string(60, 'x')));
  EXPECT_FALSE(word_step(wording, std::string(61, 'x')));
  EXPECT_FALSE(word_step(wording, "  "));
  EXPECT_FALSE(word_step(wording, "ann@example.com"));
  EXPECT_EQ(word_step(wording, " Save \n as ")->textLabel, "Save as");
}

TEST(WordStep, TheChoiceInsideADropDownIsNoName) {
  ClickedElement box;
  box.kind = ElementKind::popUpButton;
  box.label = "None";
  box.value = "None";
  StepWording wording = name_new_step(UiLanguage::en, click_input({}), box, std::nullopt, 0);
  ASSERT_TRUE(wording.needsLabel);
  EXPECT_EQ(wording.title, "Click the pop-up button");
  EXPECT_FALSE(word_step(wording, "None"));
  EXPECT_EQ(word_step(wording, "Tab width")->title, "Click Tab width");
}

}  // namespace naming_labels_test

}  // namespace naming_labels_test
}  // namespace recorder::capture::naming
