#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/wording/capture/naming/wording.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::naming {
namespace wording_test {

using records::Held;
using records::Kind;
using records::Side;

constexpr Held kCtrlShift{true, false, true, false};

StepInput click(std::uint32_t count = 1, Side button = Side::left, Held held = {}) {
  return click_input(Kind{button, count, held});
}

ClickedElement element(ElementKind kind, std::optional<std::string> label = std::nullopt) {
  ClickedElement e;
  e.kind = kind;
  e.label = std::move(label);
  return e;
}

ClickedElement menu_item(std::string label, std::vector<std::string> path) {
  ClickedElement e = element(ElementKind::menuItem, std::move(label));
  e.menu = MenuPath{std::move(path)};
  return e;
}

ClickedElement placed(ClickedElement e, std::string place) {
  e.place = std::move(place);
  return e;
}

struct NamingCase {
  const char* what;
  UiLanguage language;
  StepInput input;
  std::optional<ClickedElement> element;
  std::optional<std::string> app;
  std::string title;
  std::optional<std::string> description;
};

class NameNewStep : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NameNewStep, TitleAndDescription) {
  const NamingCase& c = GetParam();
  StepWording wording = name_new_step(c.language, c.input, c.element, c.app, 0);
  EXPECT_EQ(wording.title, c.title);
  EXPECT_EQ(wording.descriptionWithOutcome, c.description);
}

const std::string kSixty(60, 'p');
const std::string kSixtyOne(61, 'p');

INSTANTIATE_TEST_SUITE_P(
    Golden, NameNewStep,
    ::testing::Values(
        NamingCase{"held click english", UiLanguage::en, click(1, Side::left, kCtrlShift),
                   element(ElementKind::button, "Save"), std::nullopt, "Ctrl+Shift+click Save", std::nullopt},
        NamingCase{"held click german", UiLanguage::de, click(1, Side::left, kCtrlShift),
                   element(ElementKind::button, "Save"), std::nullopt,
                   "Halte Strg+Umschalt gedr\xC3\xBC" "ckt und klicke auf \xE2\x80\x9ESave\xE2\x80\x9C", std::nullopt},
        NamingCase{"french quotes with no break spaces", UiLanguage::fr, click(), element(ElementKind::button, "Save"),
                   std::nullopt, "Cliquez sur \xC2\xAB\xC2\xA0Save\xC2\xA0\xC2\xBB", std::nullopt},
        NamingCase{"menu path english", UiLanguage::en, click(), menu_item("Print", {"File"}), std::string("Notepad"),
                   "Choose File > Print", "In Notepad."},
        NamingCase{"menu path german", UiLanguage::de, click(), menu_item("Drucken", {"Datei"}), std::nullopt,
                   "W\xC3\xA4hle \xE2\x80\x9E" "Datei\xE2\x80\x9C > \xE2\x80\x9E" "Drucken\xE2\x80\x9C", std::nullopt},
        NamingCase{"taskbar open", UiLanguage::en, click(), element(ElementKind::taskbarButton, "Notepad"),
                   std::nullopt, "Open Notepad from the taskbar", "In the taskbar."},
        NamingCase{"taskbar open german", UiLanguage::de, click(), element(ElementKind::taskbarButton, "Notepad"),
                   std::nullopt, "\xC3\x96" "ffne \xE2\x80\x9ENotepad\xE2\x80\x9C in der Taskleiste",
                   "In der Taskleiste."},
        NamingCase{"personal label german", UiLanguage::de, click(), element(ElementKind::textField, "ann@example.com"),
                   std::nullopt, "Klicke auf das Textfeld", std::nullopt},
        NamingCase{"sidebar already in the object german", UiLanguage::de, click(),
                   placed(element(ElementKind::button, "Suche"), "the sidebar"), std::string("Editor"),
                   "Klicke auf \xE2\x80\x9ESuche\xE2\x80\x9C in der Seitenleiste", "In Editor."},
        NamingCase{"taskbar double click", UiLanguage::en, click(2), element(ElementKind::taskbarButton, "Notepad"),
                   std::string("Explorer"), "Double-click Notepad in the taskbar", "In the taskbar."},
        NamingCase{"right double click", UiLanguage::en, click(2, Side::right), element(ElementKind::button, "Save"),
                   std::nullopt, "Right-click Save", std::nullopt},
        NamingCase{"count zero is single", UiLanguage::en, click(0), element(ElementKind::button, "Save"),
                   std::nullopt, "Click Save", std::nullopt},
        NamingCase{"count four is triple", UiLanguage::en, click(4), element(ElementKind::button, "Save"),
                   std::nullopt, "Triple-click Save", std::nullopt},
        NamingCase{"recent document right click", UiLanguage::en, click(1, Side::right),
                   [] {
                     ClickedElement e = menu_item("report.txt", {"File"});
                     e.recentDocument = true;
                     return e;
                   }(),
                   std::nullopt, "Right-click a recent document in the File menu", std::nullopt},
        NamingCase{"personal label leaves the role noun", UiLanguage::en, click(),
                   element(ElementKind::textField, "ann@example.com"), std::nullopt, "Click the text field",
                   std::nullopt},
        NamingCase{"no element no label", UiLanguage::en, click(), std::nullopt, std::nullopt, "Click here",
                   std::nullopt},
        NamingCase{"typing without element", UiLanguage::en, typing_input(), std::nullopt, std::nullopt,
                   "Type into the field", std::nullopt},
        NamingCase{"typing into a prompt field", UiLanguage::en, typing_input(),
                   element(ElementKind::comboBox, "Search\xE2\x80\xA6"), std::nullopt, "Type into the combo box",
                   "Shows: Search\xE2\x80\xA6"},
        NamingCase{"key press german", UiLanguage::de, key_press_input("S", Held{true, false, false, false}),
                   std::nullopt, std::nullopt, "Dr\xC3\xBC" "cke Strg+S", std::nullopt},
        NamingCase{"sidebar already in the object", UiLanguage::en, click(),
                   placed(element(ElementKind::button, "Search"), "the sidebar"), std::string("Notepad"),
                   "Click Search in the sidebar", "In Notepad."},
        NamingCase{"label holding the place", UiLanguage::en, click(),
                   placed(element(ElementKind::button, "Search in the sidebar"), "the sidebar"), std::string("Notepad"),
                   "Click Search in the sidebar", "In Notepad, in the sidebar."},
        NamingCase{"capital toolbar is a title", UiLanguage::en, click(),
                   placed(element(ElementKind::button, "Save"), "The Toolbar"), std::nullopt,
                   "Click Save in The Toolbar", std::nullopt},
        NamingCase{"place of sixty", UiLanguage::en, click(), placed(element(ElementKind::button, "Save"), kSixty),
                   std::nullopt, "Click Save in " + kSixty, std::nullopt},
        NamingCase{"place of sixty one", UiLanguage::en, click(),
                   placed(element(ElementKind::button, "Save"), kSixtyOne), std::nullopt, "Click Save",
                   "In " + kSixtyOne + "."},
        NamingCase{"a drop-down named by its choice", UiLanguage::en, click(),
                   [] {
                     ClickedElement e = element(ElementKind::popUpButton, "None");
                     e.value = "None";
                     return e;
                   }(),
                   std::nullopt, "Click the pop-up button", "Shows: None."},
        NamingCase{"a combo box with a name of its own", UiLanguage::en, click(),
                   [] {
                     ClickedElement e = element(ElementKind::comboBox, "Tab width");
                     e.value = "4";
                     return e;
                   }(),
                   std::nullopt, "Click Tab width", std::nullopt},
        NamingCase{"a menu item's ellipsis kept", UiLanguage::en, click(), menu_item("Preferences...", {"Edit"}),
                   std::string("Mousepad"), "Choose Edit > Preferences...", "In Mousepad."},
        NamingCase{"popover is the control", UiLanguage::en, click(), element(ElementKind::popover), std::nullopt,
                   "Click the control", std::nullopt},
        NamingCase{"tray item", UiLanguage::en, click(), element(ElementKind::trayItem, "Wi-Fi"), std::nullopt,
                   "Open Wi-Fi in the system tray", "In the system tray."},
        NamingCase{"context menu", UiLanguage::en, click(),
                   [] {
                     ClickedElement e = element(ElementKind::menuItem, "Copy");
                     e.menu = ContextMenu{};
                     return e;
                   }(),
                   std::string("Notepad"), "Choose Copy", "From the context menu, in Notepad."},
        NamingCase{"prose value is text in the app", UiLanguage::en, click(),
                   [] {
                     ClickedElement e = element(ElementKind::staticText);
                     e.value = "This paragraph explains how the whole thing works";
                     return e;
                   }(),
                   std::string("Notepad"), "Click the text in Notepad", std::nullopt},
        NamingCase{"personal app name dropped", UiLanguage::en, click(), element(ElementKind::button, "Save"),
                   std::string("ann@example.com"), "Click Save", std::nullopt},
        NamingCase{"window list item", UiLanguage::en, click(),
                   [] {
                     ClickedElement e = menu_item("report.txt", {"Window"});
                     e.identifier = std::string(kWindowListItemIdentifier);
                     return e;
                   }(),
                   std::nullopt, "Choose a window from the Window menu", std::nullopt}),
    testkit::named_by_what);

TEST(NamesInClickTitle, TheNameATitleQuotes) {
  struct Case {
    const char* title;
    std::optional<std::string> name;
    std::optional<std::string> shorter;
  };
  for (const Case& c : {
           Case{"Click OK", "OK", {}},
           Case{"  Double-click Notepad in the taskbar ", "Notepad", {}},
           Case{"Right-click Save in the toolbar", "Save", {}},
           Case{"Choose File > Preferences...", "Preferences...", {}},
           Case{"Click the General tab", "General", {}},
           Case{"Open the File menu", "File", {}},
           Case{"Click Resize in Window", "Resize in Window", "Resize"},
           Case{"Klicke auf \xE2\x80\x9ESpeichern\xE2\x80\x9C in \xE2\x80\x9E" "Fenster\xE2\x80\x9C", "Speichern", {}},
           Case{"W\xC3\xA4hle \xE2\x80\x9E" "Datei\xE2\x80\x9C > \xE2\x80\x9E" "Drucken\xE2\x80\x9C", "Drucken", {}},
           Case{"Click here", {}, {}},
           Case{"Click the button in the dialog", {}, {}},
           Case{"Klicke auf die Schaltfl\xC3\xA4" "che", {}, {}},
           Case{"Press Ctrl+S", {}, {}},
       }) {
    ClickTitleNames names = names_in_click_title(c.title);
    EXPECT_EQ(names.name, c.name) << c.title;
    EXPECT_EQ(names.shorter, c.shorter) << c.title;
  }
}

TEST(ComposeStepWording, TitleWithPersonalInformationIsRebuilt) {
  // A label found in the recognised text that holds an address.
  StepWording wording = compose_step_wording(click(), element(ElementKind::textField), std::string("Mail"), true,
                                             std::string("ann@example.com"), 0, UiLanguage::en);
  EXPECT_EQ(wording.title, "Click the text field");
  EXPECT_EQ(wording.textLabel, "ann@example.com");
  EXPECT_EQ(wording.descriptionWithOutcome, "In Mail.");
}

TEST(HelpSentence, ComparedWithNameAndValue) {
  struct Row {
    const char* what;
    std::string help;
    std::optional<std::string> description;
  };
  const Row rows[] = {
      {"ellipsis kept", "Saves the file\xE2\x80\xA6", "Saves the file\xE2\x80\xA6"},
      {"stop added", "Saves the file", "Saves the file."},
      {"contained in the title", "Save.", std::nullopt},
      {"contained in the value", "draft", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClickedElement e = element(ElementKind::button, "Save as");
    e.helpText = row.help;
    e.value = "draft copy";
    EXPECT_EQ(name_new_step(UiLanguage::en, click(), e, std::nullopt, 0).descriptionWithOutcome, row.description);
  }
}

// A recorded app's own help text is its own words, in the app's language:
// Mousepad started in English describes its Search menu as "Search menu".
// A German step keeps that sentence as the app wrote it; every other part
// is German.
TEST(HelpSentence, IsTheAppsOwnTextInAStepOfAnotherLanguage) {
  ClickedElement search = element(ElementKind::menuBarItem, "Search");
  search.helpText = "Search menu";
  search.menu = MenuPath{{}};
  StepWording wording =
      apply_step_outcome(name_new_step(UiLanguage::de, click(), search, std::string("Mousepad"), 0), records::Outcome::menu);
  EXPECT_EQ(wording.title, "Öffne das Menü „Search“");
  EXPECT_EQ(wording.descriptionWithOutcome, "Search menu. In Mousepad. Ein Menü wird geöffnet.");
}

TEST(TidyDescription, DashesBecomeCommas) {
  struct Row {
    const char* what;
    std::string text;
    std::optional<std::string> tidy;
  };
  const Row rows[] = {
      {"em dash between words", "Opens settings \xE2\x80\x94 fast", "Opens settings, fast"},
      {"em dash glued to words", "Opens settings\xE2\x80\x94" "fast", "Opens settings, fast"},
      {"after a full stop", "Done. \xE2\x80\x94 Next", "Done. Next"},
      {"double hyphen and en dash in a row", "One -- \xE2\x80\x93 two", "One, two"},
      {"horizontal bar", "One \xE2\x80\x95 two", "One, two"},
      {"leading and trailing dashes", "\xE2\x80\x94 One two \xE2\x80\x94", "One two"},
      {"hyphenated word stays", "Re-open it", "Re-open it"},
      {"only dashes", "\xE2\x80\x94 --", std::nullopt},
      {"personal information", "Mail ann@example.com", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(tidy_description(row.text, 0, kDescriptionLimit), row.tidy);
  }
  EXPECT_EQ(tidy_description(std::nullopt, 0, kDescriptionLimit), std::nullopt);
}

StepWording described(std::string description) {
  StepWording wording = name_new_step(UiLanguage::en, click(), element(ElementKind::button, "Save"), std::nullopt, 0);
  wording.description = description;
  wording.descriptionWithOutcome = description;
  return wording;
}

TEST(Outcome, SentenceWithinTheLimitAndReplaced) {
  StepWording wording = apply_step_outcome(described(std::string(150, 'd')), records::Outcome::window);
  ASSERT_TRUE(wording.descriptionWithOutcome);
  EXPECT_EQ(*wording.descriptionWithOutcome,
            std::string(139, 'd') + "\xE2\x80\xA6 A new window opens.");
  EXPECT_EQ(wording.outcome, records::Outcome::window);

  StepWording twice =
      apply_step_outcome(apply_step_outcome(described("Saves it."), records::Outcome::dialog), records::Outcome::menu);
  EXPECT_EQ(twice.descriptionWithOutcome, "Saves it. A menu opens.");

  StepWording german = described("Speichert.");
  german.language = UiLanguage::de;
  EXPECT_EQ(apply_step_outcome(german, records::Outcome::window).descriptionWithOutcome,
            "Speichert. Ein neues Fenster wird ge\xC3\xB6" "ffnet.");

  StepWording none = apply_step_outcome(described("Saves it."), std::nullopt);
  EXPECT_EQ(none.descriptionWithOutcome, "Saves it.");

  StepWording fixed = retitle_step(described("Saves it."), "Drag here");
  EXPECT_TRUE(fixed.wordingFixed);
  EXPECT_EQ(apply_step_outcome(fixed, records::Outcome::dialog), fixed);

  EXPECT_EQ(description_with_outcome(std::nullopt, std::string("A menu opens."), 0), "A menu opens.");
  EXPECT_EQ(description_with_outcome(std::string("Text"), std::string(160, 's'), 0), std::string(160, 's'));
}

TEST(AppDetails, VersionAndCarryOver) {
  StepWording with_app = name_new_step(UiLanguage::en, click(), element(ElementKind::button, "Save"),
                                       std::string("Notepad"), 0);
  EXPECT_EQ(set_step_app_version(with_app, " 1.2 ").appVersion, "1.2");
  EXPECT_EQ(set_step_app_version(with_app, "   ").appVersion, std::nullopt);
  EXPECT_EQ(set_step_app_version(with_app, std::nullopt).appVersion, std::nullopt);
  StepWording without_app = name_new_step(UiLanguage::en, click(), element(ElementKind::button, "Save"),
                                          std::nullopt, 0);
  EXPECT_EQ(set_step_app_version(without_app, "1.2").appVersion, std::nullopt);

  with_app.appKey = "notepad.exe";
  with_app = set_step_app_version(std::move(with_app), "1.2");
  with_app = apply_step_outcome(std::move(with_app), records::Outcome::dialog);
  StepWording again = reword_step(with_app, click(2));
  EXPECT_EQ(again.title, "Double-click Save");
  EXPECT_EQ(again.appKey, "notepad.exe");
  EXPECT_EQ(again.appVersion, "1.2");
  EXPECT_EQ(again.outcome, records::Outcome::dialog);
  EXPECT_EQ(again.descriptionWithOutcome, "In Notepad. A dialog opens.");
}

TEST(NeedsLabel, KeyPressesAndMeaningfulTargets) {
  EXPECT_FALSE(name_new_step(UiLanguage::en, key_press_input("S", {}), std::nullopt, std::nullopt, 0).needsLabel);
  EXPECT_FALSE(
      name_new_step(UiLanguage::en, key_press_input("S", {}, InputTag::keyShortcut), std::nullopt, std::nullopt, 0)
          .needsLabel);
  EXPECT_TRUE(name_new_step(UiLanguage::en, key_press_input("S", {}, InputTag::keyPressAtTarget), std::nullopt,
                            std::nullopt, 0)
                  .needsLabel);
  EXPECT_TRUE(name_new_step(UiLanguage::en, click(), element(ElementKind::button), std::nullopt, 0).needsLabel);
  EXPECT_FALSE(name_new_step(UiLanguage::en, click(), element(ElementKind::button, "Save"), std::nullopt, 0).needsLabel);
  EXPECT_EQ(name_new_step(UiLanguage::en, typing_input(), std::nullopt, std::nullopt, 0).verb, records::Verb::type);
}

TEST(SwitchWording, TurnedOnOrOff) {
  ClickedElement toggle = element(ElementKind::switchControl, "Wi-Fi");
  StepWording wording = name_new_step(UiLanguage::en, click(), toggle, std::nullopt, 0);
  EXPECT_EQ(switch_wording(wording, true).title, "Turn on Wi-Fi");
  EXPECT_EQ(switch_wording(wording, false).title, "Turn off Wi-Fi");
  EXPECT_EQ(switch_wording(wording, false).object, std::nullopt);
  // An address the naming kept because e-mail is unblurred, while the
  // wording itself is screened with every kind blurred.
  StepWording personal = name_new_step(UiLanguage::en, click(), element(ElementKind::switchControl, "ann@example.com"),
                                       std::nullopt, 1);
  personal.unblurred = 0;
  EXPECT_EQ(switch_wording(personal, true), personal);
  StepWording button = name_new_step(UiLanguage::en, click(), element(ElementKind::button, "Save"), std::nullopt, 0);
  EXPECT_EQ(switch_wording(button, true), button);
}

TEST(NameDragStep, MovesAndDrags) {
  StepWording window = name_new_step(UiLanguage::en, click(), element(ElementKind::window), std::string("Notepad"), 0);
  StepWording moved = name_drag_step(window, std::nullopt, true);
  EXPECT_EQ(moved.title, "Move the Notepad window");
  EXPECT_TRUE(moved.wordingFixed);
  EXPECT_EQ(name_drag_step(name_new_step(UiLanguage::en, click(), element(ElementKind::dialog), std::nullopt, 0),
                           std::nullopt, true)
                .title,
            "Move the window");

  StepWording unnamed = name_new_step(UiLanguage::en, click(), element(ElementKind::button), std::nullopt, 0);
  EXPECT_EQ(name_drag_step(unnamed, std::string("ann@example.com"), false).title, "Drag the button");
  StepWording nothing = name_new_step(UiLanguage::en, click(), std::nullopt, std::nullopt, 0);
  EXPECT_EQ(name_drag_step(nothing, std::string("ann@example.com"), false).title, "Drag here");
  EXPECT_EQ(name_drag_step(nothing, std::string("the bin"), false).title, "Drag to the bin");

  StepWording file = name_new_step(UiLanguage::en, click(), element(ElementKind::cell, "report.txt"), std::nullopt, 0);
  EXPECT_EQ(name_drag_step(file, std::string("Archive"), false).title, "Drag report.txt to Archive");

  StepWording group = name_new_step(UiLanguage::en, click(), placed(element(ElementKind::group), "the sidebar"),
                                    std::nullopt, 0);
  EXPECT_EQ(name_drag_step(group, std::nullopt, false).title, "Drag in the sidebar");
  StepWording app_group = name_new_step(UiLanguage::en, click(), element(ElementKind::group), std::string("Notepad"), 0);
  EXPECT_EQ(name_drag_step(app_group, std::nullopt, false).title, "Drag in Notepad");

  StepWording typed = name_new_step(UiLanguage::en, typing_input(), std::nullopt, std::nullopt, 0);
  EXPECT_EQ(name_drag_step(typed, std::string("x"), true), typed);
}

TEST(ElementTitleUnlessMasked, PlainClickTitle) {
  EXPECT_EQ(element_title_unless_masked(element(ElementKind::button, "Save"), 0, UiLanguage::en), "Click Save");
  // The address is screened out of the element before the title is made.
  EXPECT_EQ(element_title_unless_masked(element(ElementKind::button, "ann@example.com"), 0, UiLanguage::en),
            "Click the button");
  EXPECT_EQ(element_title_unless_masked(element(ElementKind::button), 0, UiLanguage::en), std::nullopt);
}

TEST(SmallRoutines, LabelsKeysAndShellTexts) {
  EXPECT_EQ(word_with_label("steps.openMenu", UiLanguage::de, "Datei"),
            "\xC3\x96" "ffne das Men\xC3\xBC \xE2\x80\x9E" "Datei\xE2\x80\x9C");
  EXPECT_EQ(word_with_label("steps.openMenu", UiLanguage::en, "File"), "Open the File menu");
  EXPECT_EQ(tidy_label("  Save   as \xE2\x80\xA6 "), "Save as ");
  EXPECT_EQ(tidy_label("Save as\xE2\x80\xA6"), "Save as");
  EXPECT_EQ(tidy_label(".:.:"), "");
  const std::string keys[] = {"Ctrl", "Shift"};
  EXPECT_EQ(click_keys_text(keys), "Ctrl+Shift+");
  EXPECT_EQ(click_keys_text({}), "");
  EXPECT_EQ(shell_text_property(std::nullopt), std::nullopt);
  EXPECT_EQ(shell_text_property(std::string(" \t")), std::nullopt);
  EXPECT_EQ(shell_text_property(std::string(" Notepad ")), " Notepad ");
  EXPECT_EQ(menu_path_text(std::vector<std::string>{"File", "Open Recent"}, UiLanguage::en), "File > Open Recent");
  EXPECT_EQ(role_noun_word_key(ElementKind::splitGroup), "steps.theControl");
  EXPECT_EQ(role_noun_word_key(ElementKind::dialog), "steps.theWindow");
  EXPECT_EQ(role_noun_word_key(static_cast<ElementKind>(200)), "steps.theControl");
}

}  // namespace wording_test
}  // namespace recorder::capture::naming
