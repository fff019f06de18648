#pragma once

// The wording of a step: its title, its description with where the control
// sits and what the click opened, its app, all in the user's language from
// the word tables. Every text made or taken here is screened for personal
// information the recording blurs; a text that holds some is dropped and a
// plainer wording takes its place, so naming never fails a step.
//
// Records are moved in and out; everything is pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/language.hpp"
#include "contracts/os_words.hpp"
#include "recorder/records/step_values.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/wording/capture/naming/element.hpp"

namespace recorder::capture::naming {

using contracts::UiLanguage;

// ------------------------------------------------------------ input

// Which input a step names. The key presses of tags 0 and 1 name their
// step by themselves; one of tag 3 is a key press that may still want a
// label. Tag 5 is worded as typing but counts as a click.
enum class InputTag : std::uint32_t {
  keyPress = 0,
  keyShortcut = 1,
  click = 2,
  keyPressAtTarget = 3,
  typing = 4,
  typingAsClick = 5,
};

struct StepInput {
  InputTag tag = InputTag::click;
  std::string key;       // key presses: the key's text
  records::Held held;    // key presses: the modifiers held
  records::Kind click;   // clicks: button, count and modifiers
  friend bool operator==(const StepInput&, const StepInput&) = default;
};

StepInput key_press_input(std::string key, records::Held held, InputTag tag = InputTag::keyPress);
StepInput click_input(records::Kind click);
StepInput typing_input();

bool is_key_press(const StepInput& input);
// Tags 4 and 5.
bool is_typing(const StepInput& input);
// Left button, count below 2, nothing held.
bool is_plain_click(const StepInput& input);
// Key presses give `key`, clicks and tag 5 `click`, typing `type`.
records::Verb verb_of(const StepInput& input);

// ------------------------------------------------------------ wording

struct StepWording {
  std::optional<ClickedElement> element;
  std::string title;
  std::optional<std::string> description;
  // The description tidied, clipped and with the outcome sentence: the
  // description the step shows.
  std::optional<std::string> descriptionWithOutcome;
  std::optional<std::string> appName;
  std::optional<std::string> appKey;
  std::optional<std::string> appVersion;
  std::optional<std::string> textLabel;  // found in the recognised text
  std::optional<std::string> object;     // what the title was built around
  StepInput input;
  tables::UnblurredSet unblurred = 0;
  bool wordingFixed = false;  // outcomes no longer change the description
  bool needsLabel = false;    // only such steps get a name from recognised text
  records::Verb verb = records::Verb::click;
  std::optional<records::Outcome> outcome;
  UiLanguage language = UiLanguage::en;
  friend bool operator==(const StepWording&, const StepWording&) = default;
};

// The description and outcome sentence together stay within this many
// characters.
inline constexpr std::size_t kDescriptionLimit = 160;

// The first wording of a step. The caller sets the app key and then calls
// set_step_app_version and apply_step_outcome.
StepWording name_new_step(UiLanguage language, const StepInput& input, std::optional<ClickedElement> element,
                          std::optional<std::string> app_name, tables::UnblurredSet unblurred);

StepWording compose_step_wording(const StepInput& input, std::optional<ClickedElement> element,
                                 std::optional<std::string> app_name, bool needs_label,
                                 std::optional<std::string> text_label, tables::UnblurredSet unblurred,
                                 UiLanguage language);

// The same step worded again for a changed input (a click that became a
// double click); app key, version and outcome stay.
StepWording reword_step(StepWording old, const StepInput& input);

// A title fixed by the caller; the description loses its outcome sentence
// and later outcomes leave it alone.
StepWording retitle_step(StepWording old, std::string title);

// Stores the outcome and replaces the outcome sentence; a fixed wording is
// returned unchanged.
StepWording apply_step_outcome(StepWording wording, std::optional<records::Outcome> outcome);

// The tidied description with the sentence after it, within the limit.
std::optional<std::string> description_with_outcome(const std::optional<std::string>& description,
                                                    const std::optional<std::string>& sentence,
                                                    tables::UnblurredSet unblurred);

// Dashes turned into commas, white space collapsed, clipped to `limit`
// characters with "…"; none when empty or when it holds personal
// information the recording blurs.
std::optional<std::string> tidy_description(std::optional<std::string_view> text, tables::UnblurredSet unblurred,
                                            std::size_t limit);

// The old wording's app key, version and outcome carried to the new one.
StepWording carry_over_step_details(StepWording fresh, const StepWording& old);

// The version trimmed, kept only when non-empty and the wording has an app.
StepWording set_step_app_version(StepWording wording, std::optional<std::string_view> version);

// ------------------------------------------------------------ titles

struct TitleWording {
  std::string title;
  std::optional<std::string> object;
  bool placeAppended = false;  // the object already ends with a place phrase
  bool appNamed = false;       // the title already names the app
  friend bool operator==(const TitleWording&, const TitleWording&) = default;
};

TitleWording title_for_action(const StepInput& input, const std::optional<ClickedElement>& element,
                              const std::optional<std::string>& app_name, const std::optional<std::string>& label,
                              UiLanguage language);

// The title of a click, with the object or with "here".
std::string click_wording(const StepInput& input, const std::optional<std::string>& object, UiLanguage language);

TitleWording menu_choice_wording(const StepInput& input, const std::optional<ClickedElement>& element,
                                 std::string_view object_text, UiLanguage language);

TitleWording text_in_app_wording(const StepInput& input, const ClickedElement& element,
                                 const std::optional<std::string>& app_name, UiLanguage language);

// "Turn on"/"Turn off" for a plain click on a titled switch, once its new
// state is known; any other wording unchanged.
StepWording switch_wording(StepWording wording, bool switched_on);

// The fixed title of a drag or a window move.
StepWording name_drag_step(StepWording wording, const std::optional<std::string>& drop_place, bool moved_by_frame);

// The control's name read back from a click title, for a step recorded
// without its element: "Click OK" gives "OK", "Choose File > Print" gives
// "Print", "Klicke auf „Speichern“" gives "Speichern"; a role noun ("Click
// the button") or "Click here" give none. `shorter` is the name without a
// trailing "in <title>" that may be its container's.
struct ClickTitleNames {
  std::optional<std::string> name;
  std::optional<std::string> shorter;
  friend bool operator==(const ClickTitleNames&, const ClickTitleNames&) = default;
};
ClickTitleNames names_in_click_title(std::string_view title);

// ------------------------------------------------------------ places

struct ObjectText {
  std::string text;
  bool placeAppended = false;
  friend bool operator==(const ObjectText&, const ObjectText&) = default;
};

// The role noun of a kind ("the button"); kinds out of range read as
// `unknown`.
std::string role_noun_key(ElementKind kind, UiLanguage language);
// The word key behind it.
std::string_view role_noun_word_key(ElementKind kind);

// "in the toolbar" and the like for the reader's English phrases (compared
// whole and exactly), else "in <title>".
std::string place_phrase(std::string_view place, UiLanguage language);

ObjectText object_with_place(std::string object, std::string_view label, const std::optional<std::string>& place,
                             UiLanguage language);
ObjectText label_with_place(std::string_view name, const std::optional<std::string>& place, UiLanguage language);

// The menus' titles, each quoted by the language, joined by " > ".
std::string menu_path_text(std::span<const std::string> titles, UiLanguage language);

// The word of `key` with {label} filled by the quoted name.
std::string named_object_word(UiLanguage language, std::string_view key, std::string_view name);

// The role noun with its place, for an element without a usable name.
ObjectText role_noun_object(const ClickedElement& element, UiLanguage language,
                            const std::optional<std::string>& place);

// ------------------------------------------------------------ small routines

// The word of `key` with {label} filled by the label quoted as the
// language quotes it.
std::string word_with_label(std::string_view key, UiLanguage language, std::string_view label);

// The object of a typing step on an element without a usable label.
ObjectText typing_target_phrase(const ClickedElement& element, UiLanguage language,
                                const std::optional<std::string>& place);

// Each name followed by the OS words' click joiner: "Ctrl+Shift+".
std::string join_click_keys(std::span<const std::string> names, const contracts::OsWords& words);
// The same with the English system words.
std::string click_keys_text(std::span<const std::string> names);

// A shell string property read as text: none when the read failed or gave
// a blank text, otherwise the text unchanged.
std::optional<std::string> shell_text_property(std::optional<std::string> read);

}  // namespace recorder::capture::naming
