#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/wording/capture/naming/element.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::naming {
namespace element_test {

struct ShapeCase {
  const char* what;
  std::string text;
  bool dateTimeOrNumber;
};

class DateTimeOrNumber : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DateTimeOrNumber, ShapeDecides) {
  EXPECT_EQ(is_date_time_or_number(GetParam().text), GetParam().dateTimeOrNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateTimeOrNumber,
    ::testing::Values(ShapeCase{"time", "12:30", true}, ShapeCase{"time with seconds", "12:30:05", true},
                    ShapeCase{"weekday", "Monday", true}, ShapeCase{"weekday with stop", "Mon.", true},
                    ShapeCase{"month day year", "March 3, 2024", true}, ShapeCase{"slashed date", "03/11/2024", true},
                    ShapeCase{"thousands", "1,234", true}, ShapeCase{"en dash range", "10 \xE2\x80\x93 12", true},
                    ShapeCase{"time with pm", "12:30 PM", false}, ShapeCase{"sept is no month word", "Sept 3", false},
                    ShapeCase{"room number", "Room 12", false}, ShapeCase{"empty", "", false},
                    ShapeCase{"white space only", " \t ", false}, ShapeCase{"written hash", "#", true},
                    ShapeCase{"written hashes and dash", "# - #", true}, ShapeCase{"written month mark", "@M", false},
                    ShapeCase{"ordinal", "3rd", false}, ShapeCase{"three numbers", "1 2 3", true}),
    testkit::named_by_what);

struct IdentifierCase {
  const char* what;
  std::string text;
  bool machine;
};

class MachineIdentifier : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(MachineIdentifier, RulesInOrder) { EXPECT_EQ(is_machine_identifier(GetParam().text), GetParam().machine); }

INSTANTIATE_TEST_SUITE_P(
    Identifiers, MachineIdentifier,
    ::testing::Values(IdentifierCase{"empty", "  ", true}, IdentifierCase{"ns prefix", "_NS:123", true},
                    IdentifierCase{"view number", "view_42", true}, IdentifierCase{"view without number", "view_", false},
                    IdentifierCase{"inner space", "save button", true},
                    IdentifierCase{"hex run with digit", "btn-a3f9c2e1", true},
                    IdentifierCase{"long hex run without digit", "deadbeefcafe", true},
                    IdentifierCase{"uuid runs", "x-abcdefab-abcd-abcd-abcd-abcdefabcdef", true},
                    IdentifierCase{"r and alphanumerics", "refreshButton", true},
                    IdentifierCase{"react id with colons", ":r1a:", true},
                    IdentifierCase{"radix prefix", "radix-:R2:", true}, IdentifierCase{"mui prefix", "MUI-12", true},
                    IdentifierCase{"react aria prefix", "react-aria:5", true},
                    IdentifierCase{"prefix without separator", "muiButton", false},
                    IdentifierCase{"digits", "1234", true}, IdentifierCase{"readable", "saveButton", false},
                    IdentifierCase{"upper with underscore", "OK_BTN", false},
                    IdentifierCase{"window list action", "makeKeyAndOrderFront:", false}),
    testkit::named_by_what);

TEST(LooksLikeProse, LineFeedOrSevenWords) {
  EXPECT_FALSE(looks_like_prose("Save file"));
  EXPECT_FALSE(looks_like_prose("one two three four five six"));
  EXPECT_TRUE(looks_like_prose("one two three four five six seven eight"));
  EXPECT_TRUE(looks_like_prose("Save\nfile"));
}

struct TitleCase {
  const char* what;
  ClickedElement element;
  std::optional<std::string> title;
};

class StepTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(StepTitle, FirstUsableText) { EXPECT_EQ(step_title(GetParam().element), GetParam().title); }

ClickedElement with_label(std::string label) {
  ClickedElement e;
  e.label = std::move(label);
  return e;
}
ClickedElement with_identifier(std::string identifier) {
  ClickedElement e;
  e.identifier = std::move(identifier);
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Elements, StepTitle,
    ::testing::Values(
        TitleCase{"label line feed becomes space", with_label("Total\n42"), "Total 42"},
        TitleCase{"time label gives way to description",
                  [] {
                    auto e = with_label("12:30");
                    e.description = "Start time";
                    return e;
                  }(),
                  "Start time"},
        TitleCase{"time label is the fallback", with_label("12:30"), "12:30"},
        TitleCase{"blank label gives none", with_label("   "), std::nullopt},
        TitleCase{"label has no sixty limit", with_label(std::string(90, 'a')), std::string(90, 'a')},
        TitleCase{"camel identifier", with_identifier("btnSaveFile"), "btn save file"},
        TitleCase{"underscored identifier", with_identifier("OK_BTN"), "ok btn"},
        TitleCase{"acronym split", with_identifier("saveAsPDF"), "save as pdf"},
        TitleCase{"no two lower case letters", with_identifier("X1"), std::nullopt},
        TitleCase{"machine identifier", with_identifier("a3f9c2e1"), std::nullopt},
        TitleCase{"rule seven identifier", with_identifier("refreshButton"), std::nullopt},
        TitleCase{"description of sixty one skipped",
                  [] {
                    ClickedElement e;
                    e.description = std::string(61, 'd');
                    e.placeholder = "Name";
                    return e;
                  }(),
                  "Name"},
        TitleCase{"description of sixty taken",
                  [] {
                    ClickedElement e;
                    e.description = std::string(60, 'd');
                    return e;
                  }(),
                  std::string(60, 'd')}),
    testkit::named_by_what);

TEST(UsableTitle, PromptsOfFieldsAreRejected) {
  struct Row {
    const char* what;
    ElementKind kind;
    std::string title;
    bool usable;
  };
  const Row rows[] = {
      {"ellipsis", ElementKind::searchField, "Search\xE2\x80\xA6", false},
      {"two words", ElementKind::searchField, "Search mail", true},
      {"prompt verb", ElementKind::textField, "Type a message", false},
      {"two word question", ElementKind::textField, "Ask anything?", false},
      {"one word question", ElementKind::textField, "Why?", true},
      {"quoted lead word", ElementKind::comboBox, "\"Enter\" your name", false},
      {"ordinary three words", ElementKind::textField, "Your full name", true},
      {"text area skips the words", ElementKind::textArea, "Type a message", true},
      {"password field never tested", ElementKind::passwordField, "Type a password", true},
      {"button never tested", ElementKind::button, "Search\xE2\x80\xA6", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClickedElement e;
    e.kind = row.kind;
    EXPECT_EQ(is_usable_title(e, row.title), row.usable);
  }
  ClickedElement field;
  field.kind = ElementKind::textArea;
  field.placeholder = "Notes:";
  EXPECT_FALSE(is_usable_title(field, " notes "));
  field.link = true;
  EXPECT_TRUE(is_usable_title(field, "notes"));
}

TEST(ContainerPlace, PhrasesAndGroupTitles) {
  EXPECT_EQ(container_place(ElementKind::sheet, std::nullopt, std::nullopt, std::nullopt), "the dialog");
  EXPECT_EQ(container_place(ElementKind::toolbar, std::nullopt, std::nullopt, std::nullopt), "the toolbar");
  EXPECT_EQ(container_place(ElementKind::list, std::nullopt, std::nullopt, std::string("LeftSidebar")), "the sidebar");
  EXPECT_EQ(container_place(ElementKind::list, std::string("Files"), std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(container_place(ElementKind::group, std::string("  Page   setup "), std::nullopt, std::nullopt),
            "Page setup");
  EXPECT_EQ(container_place(ElementKind::group, std::string(40, 'g'), std::nullopt, std::nullopt), std::string(40, 'g'));
  EXPECT_EQ(container_place(ElementKind::group, std::string(41, 'g'), std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(container_place(ElementKind::group, std::string("12:30"), std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(container_place(ElementKind::button, std::string("Sidebar"), std::string("sidebar"), std::nullopt),
            std::nullopt);
}

TEST(MaskClickedElement, DropsTextsWithPersonalInformation) {
  ClickedElement e;
  e.label = "Mail ann@example.com";
  e.description = "Send";
  e.place = "Inbox of ann@example.com";
  e.menu = MenuPath{{"File", "ann@example.com"}};
  e.kind = ElementKind::button;
  e.link = true;
  ClickedElement masked = mask_clicked_element(e, 0);
  EXPECT_EQ(masked.label, std::nullopt);
  EXPECT_EQ(masked.description, "Send");
  EXPECT_EQ(masked.place, std::nullopt);
  EXPECT_EQ(std::get<MenuPath>(masked.menu).titles.size(), 0u);
  EXPECT_EQ(masked.kind, ElementKind::button);
  EXPECT_TRUE(masked.link);
  // With e-mail left unblurred nothing goes.
  EXPECT_EQ(mask_clicked_element(e, 1), e);
  ClickedElement popup;
  popup.menu = MenuPopup{std::string("ann@example.com")};
  EXPECT_EQ(std::get<MenuPopup>(mask_clicked_element(popup, 0).menu).place, std::nullopt);
}

TEST(MeaningfulTarget, OwnNameOrKind) {
  EXPECT_FALSE(is_meaningful_target(std::optional<ClickedElement>{}));
  ClickedElement button;
  button.kind = ElementKind::button;
  EXPECT_FALSE(is_meaningful_target(button));
  button.label = "Save";
  EXPECT_TRUE(is_meaningful_target(button));
  ClickedElement prompt;
  prompt.kind = ElementKind::searchField;
  prompt.label = "Search\xE2\x80\xA6";
  EXPECT_FALSE(is_meaningful_target(prompt));
  for (ElementKind kind : {ElementKind::dialog, ElementKind::taskbarButton, ElementKind::tab, ElementKind::tabBar,
                           ElementKind::window}) {
    ClickedElement e;
    e.kind = kind;
    EXPECT_TRUE(is_meaningful_target(e));
  }
  ClickedElement recent;
  recent.recentDocument = true;
  EXPECT_TRUE(is_meaningful_target(recent));
  ClickedElement window_item;
  window_item.kind = ElementKind::menuItem;
  window_item.identifier = std::string(kWindowListItemIdentifier);
  EXPECT_TRUE(is_meaningful_target(window_item));
}

}  // namespace element_test
}  // namespace recorder::capture::naming
