// Role nouns, place phrases and the objects built from them.

#include <array>

#include "recorder/records/words/words.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/capture/naming/wording.hpp"

namespace recorder::capture::naming {
namespace {

using detail::quoted;

using detail::trim;

// The role noun's word key of each kind, by kind number.
constexpr std::array<std::string_view, kElementKindCount> kRoleNouns = {
    "steps.theBrowserView",      // 0
    "steps.theButton",           // 1
    "steps.theCell",             // 2
    "steps.theCheckbox",         // 3
    "steps.theCloseButton",      // 4
    "steps.theColourWell",       // 5
    "steps.theColumn",           // 6
    "steps.theComboBox",         // 7
    "steps.theWindow",           // 8
    "steps.theDisclosureTriangle",  // 9
    "steps.theDrawer",           // 10
    "steps.theFullScreenButton", // 11
    "steps.theGroup",            // 12
    "steps.theHeading",          // 13
    "steps.theImage",            // 14
    "steps.theTaskbarButton",    // 15
    "steps.theLink",             // 16
    "steps.theList",             // 17
    "steps.theMenu",             // 18
    "steps.theMenuBar",          // 19
    "steps.theMenuBarItem",      // 20
    "steps.theMenuButton",       // 21
    "steps.theMenuItem",         // 22
    "steps.theMinimizeButton",   // 23
    "steps.theOutline",          // 24
    "steps.theControl",          // 25
    "steps.thePopUpButton",      // 26
    "steps.theProgressIndicator",  // 27
    "steps.theRadioButton",      // 28
    "steps.theRadioGroup",       // 29
    "steps.theRow",              // 30
    "steps.theScrollArea",       // 31
    "steps.theScrollBar",        // 32
    "steps.theSearchField",      // 33
    "steps.thePasswordField",    // 34
    "steps.theSheet",            // 35
    "steps.theSlider",           // 36
    "steps.theControl",          // 37
    "steps.theSplitter",         // 38
    "steps.theLabel",            // 39
    "steps.theTrayItem",         // 40
    "steps.theStepper",          // 41
    "steps.theSwitch",           // 42
    "steps.theTab",              // 43
    "steps.theTabBar",           // 44
    "steps.theTable",            // 45
    "steps.theTextArea",         // 46
    "steps.theTextField",        // 47
    "steps.theToolbar",          // 48
    "steps.theValueIndicator",   // 49
    "steps.theWebPage",          // 50
    "steps.theWindow",           // 51
    "steps.theControl",          // 52
};

}  // namespace

std::string_view role_noun_word_key(ElementKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return kRoleNouns[index < kRoleNouns.size() ? index : static_cast<std::size_t>(ElementKind::unknown)];
}

std::string role_noun_key(ElementKind kind, UiLanguage language) {
  return words::look_up_word(role_noun_word_key(kind), language);
}

std::string place_phrase(std::string_view place, UiLanguage language) {
  struct Phrase {
    std::string_view place;
    std::string_view key;
  };
  constexpr std::array<Phrase, 5> kPhrases = {{{"the dialog", "steps.inDialog"},
                                               {"the menu bar", "steps.inMenuBar"},
                                               {"the toolbar", "steps.inToolbar"},
                                               {"the popover", "steps.inPopover"},
                                               {"the sidebar", "steps.inSidebar"}}};
  for (const Phrase& phrase : kPhrases) {
    if (place == phrase.place) return words::look_up_word(phrase.key, language);
  }
  return words::look_up_word("steps.inTitled", language, {{"title", place}});
}

ObjectText object_with_place(std::string object, std::string_view label, const std::optional<std::string>& place,
                             UiLanguage language) {
  if (!place) return {std::move(object), false};
  std::string_view trimmed = trim(*place);
  if (trimmed.empty() || detail::scalar_count(trimmed) > 60 || detail::contains(label, trimmed)) {
    return {std::move(object), false};
  }
  object += ' ';
  object += place_phrase(trimmed, language);
  return {std::move(object), true};
}

ObjectText label_with_place(std::string_view name, const std::optional<std::string>& place, UiLanguage language) {
  return object_with_place(quoted(name, language), name, place, language);
}

std::string menu_path_text(std::span<const std::string> titles, UiLanguage language) {
  std::string out;
  for (const std::string& title : titles) {
    if (!out.empty()) out += " > ";
    out += quoted(title, language);
  }
  return out;
}

std::string word_with_label(std::string_view key, UiLanguage language, std::string_view label) {
  return words::look_up_word(key, language, {{"label", quoted(label, language)}});
}

std::string named_object_word(UiLanguage language, std::string_view key, std::string_view name) {
  return word_with_label(key, language, name);
}

ObjectText role_noun_object(const ClickedElement& element, UiLanguage language,
                            const std::optional<std::string>& place) {
  ElementKind kind = element.kind;
  if (element.link) {
    kind = ElementKind::link;
  } else if (auto title = step_title(element);
             title && !is_usable_title(element, *title) && !names_shown_choice(element, *title)) {
    // A title refused as a prompt is a field's.
    kind = element.kind == ElementKind::searchField ? ElementKind::searchField : ElementKind::textField;
  }
  std::string noun = role_noun_key(kind, language);
  std::string label = noun;
  return object_with_place(std::move(noun), label, place, language);
}

ObjectText typing_target_phrase(const ClickedElement& element, UiLanguage language,
                                const std::optional<std::string>& place) {
  std::string noun;
  if (auto title = step_title(element); title && is_usable_title(element, *title)) {
    noun = words::look_up_word(
        element.kind == ElementKind::searchField ? "steps.theSearchField" : "steps.theTextField", language);
  } else {
    noun = role_noun_key(element.link ? ElementKind::link : element.kind, language);
  }
  std::string label = noun;
  return object_with_place(std::move(noun), label, place, language);
}

}  // namespace recorder::capture::naming
