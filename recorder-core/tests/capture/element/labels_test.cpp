#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/capture/element/labels.hpp"

namespace recorder::capture::element {
namespace element_labels_test {

const std::string kEllipsis = "\xE2\x80\xA6";

LabelCandidates of(std::string role) {
  LabelCandidates c;
  c.role = std::move(role);
  return c;
}

TEST(ElementLabel, TakesTheFirstUsableCandidateInItsOrder) {
  struct Row {
    const char* what;
    LabelCandidates candidates;
    std::optional<ElementLabel> expected;
  };
  auto with = [](LabelCandidates c, auto&& change) {
    change(c);
    return c;
  };
  auto everything = [](LabelCandidates c) {
    c.title = "Title";
    c.description = "Description";
    c.placeholder = "Placeholder";
    c.titleElementLabel = "Labelled";
    c.rowText = "Row";
    c.windowButtonName = "Close";
    c.value = "Value";
    return c;
  };
  const Row rows[] = {
      {"title first", everything(of("AXButton")), ElementLabel{"Title", LabelSource::title}},
      {"a blank title gives way to the description",
       with(everything(of("AXButton")), [](auto& c) { c.title = " \r\n \n"; }),
       ElementLabel{"Description", LabelSource::description}},
      {"then the placeholder",
       with(everything(of("AXButton")), [](auto& c) { c.title = c.description = std::nullopt; }),
       ElementLabel{"Placeholder", LabelSource::placeholder}},
      {"then the labelling element",
       with(everything(of("AXButton")), [](auto& c) { c.title = c.description = c.placeholder = std::nullopt; }),
       ElementLabel{"Labelled", LabelSource::titleElement}},
      {"then the row text",
       with(everything(of("AXRow")),
            [](auto& c) { c.title = c.description = c.placeholder = c.titleElementLabel = std::nullopt; }),
       ElementLabel{"Row", LabelSource::rowText}},
      {"a close button with no other text", with(of("AXButton"), [](auto& c) { c.windowButtonName = "Close"; }),
       ElementLabel{"Close", LabelSource::windowButton}},
      {"a button with only a value", with(of("AXButton"), [](auto& c) { c.value = "42 %"; }),
       ElementLabel{"42 %", LabelSource::value}},
      {"a web area never", everything(of("AXWebArea")), std::nullopt},
      {"a window never, even with a title", with(of("AXWindow"), [](auto& c) { c.title = "Mail"; }), std::nullopt},
      {"a document dock item never",
       with(everything(of("AXDockItem")), [](auto& c) { c.subrole = "AXDocumentDockItem"; }), std::nullopt},
      {"a minimised window's dock item never",
       with(everything(of("AXDockItem")), [](auto& c) { c.subrole = "AXMinimizedWindowDockItem"; }),
       std::nullopt},
      {"a password field by its description",
       with(everything(of("AXTextField")),
            [](auto& c) {
              c.subrole = "AXSecureTextField";
              c.title = std::nullopt;
            }),
       ElementLabel{"Description", LabelSource::description}},
      {"a password field never by its placeholder",
       with(of("AXSecureTextField"), [](auto& c) { c.placeholder = "Password"; }), std::nullopt},
      {"a password subrole never by its value",
       with(of("AXTextField"),
            [](auto& c) {
              c.subrole = "AXSecureTextField";
              c.value = "hunter2";
            }),
       std::nullopt},
      {"a text field never by what was typed", with(of("AXTextField"), [](auto& c) { c.value = "ann"; }),
       std::nullopt},
      {"a combo box neither", with(of("AXComboBox"), [](auto& c) { c.value = "Large"; }), std::nullopt},
      {"a text field by its placeholder", with(of("AXTextField"), [](auto& c) { c.placeholder = "Search"; }),
       ElementLabel{"Search", LabelSource::placeholder}},
      {"a static text inside a text field",
       with(of("AXStaticText"),
            [](auto& c) {
              c.value = "typed";
              c.ancestors = {{"AXTextField", std::nullopt}};
            }),
       std::nullopt},
      {"a static text in an editable area",
       with(of("AXStaticText"),
            [](auto& c) {
              c.value = "typed";
              c.editableAncestor = true;
            }),
       std::nullopt},
      {"a static text in a group by its value",
       with(of("AXStaticText"),
            [](auto& c) {
              c.value = "Welcome";
              c.ancestors = {{"AXGroup", std::nullopt}};
            }),
       ElementLabel{"Welcome", LabelSource::value}},
      {"nothing at all", of("AXButton"), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(element_label(row.candidates), row.expected);
  }
}

TEST(TidyLabelText, KeepsLinesAndClipsAt120) {
  const std::string a120(120, 'a');
  struct Row {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"empty lines go, lines stay apart", "Save all\r\n\r\nof  them ", "Save all\nof them"},
      {"every line break parts lines", "a\rb\xE2\x80\xA8" "c\xE2\x80\xA9" "d\ne", "a\nb\nc\nd\ne"},
      {"other white space only collapses", "a\tb\xC2\xA0\xC2\xA0" "c\x0B" "d", "a b c d"},
      {"blank gives none", " \n\t\r\n", std::nullopt},
      {"120 characters stay whole", a120, a120},
      {"121 become 119 and the ellipsis", a120 + "b", std::string(119, 'a') + kEllipsis},
      {"characters are counted, not bytes", std::string(60, 'a') + "\n" + std::string(60, 'e'),
       std::string(60, 'a') + "\n" + std::string(58, 'e') + kEllipsis},
      {"a multi-byte letter is never split", std::string(118, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9",
       std::string(118, 'a') + "\xC3\xA9" + kEllipsis},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(tidy_label_text(row.text), row.expected);
  }
}

TEST(WindowButtonLabel, NamesTheFourWindowButtonsOnly) {
  EXPECT_EQ(window_button_label("AXZoomButton"), "Zoom");
  EXPECT_EQ(window_button_label("AXCloseButton"), "Close");
  EXPECT_EQ(window_button_label("AXMinimizeButton"), "Minimize");
  EXPECT_EQ(window_button_label("AXFullScreenButton"), "Full Screen");
  EXPECT_EQ(window_button_label("axclosebutton"), std::nullopt);
  EXPECT_EQ(window_button_label("AXSecureTextField"), std::nullopt);
  EXPECT_EQ(window_button_label(std::nullopt), std::nullopt);
}

TEST(LabelAsTaskbar, ReplacesTheAppNameAndClassAndKeepsTheRest) {
  struct Answer {
    std::string description;
    std::optional<std::string> app_name;
    std::optional<std::uint32_t> process;
    std::optional<std::string> window_class;
  };
  Answer answer = label_as_taskbar(Answer{"the button", "Explorer", 4242, std::nullopt});
  EXPECT_EQ(answer.description, "the button");
  EXPECT_EQ(answer.app_name, "Taskbar");
  EXPECT_EQ(answer.process, 4242u);
  EXPECT_EQ(answer.window_class, "Shell_TrayWnd");
}

}  // namespace element_labels_test
}  // namespace recorder::capture::element
