// The spine of step naming: the wording record, its description sentences
// and the outcome sentence, screened for personal information throughout.

#include "recorder/wording/capture/naming/wording.hpp"

#include "recorder/records/text/clip.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::naming {
namespace {

using words::look_up_word;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kEmDash = "\xE2\x80\x94";

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A sentence ends in "!", ".", "?" or "…".
bool ends_sentence(std::string_view text) {
  return ends_with(text, "!") || ends_with(text, ".") || ends_with(text, "?") || ends_with(text, kEllipsis);
}

std::string as_sentence(std::string text) {
  if (!ends_sentence(text)) text += '.';
  return text;
}

// A looked-up word capitalised, then its full stop.
std::string capitalised_line(std::string_view word) { return words::capitalize_first_letter(word) + "."; }

std::optional<std::string_view> outcome_key(std::optional<records::Outcome> outcome) {
  if (!outcome) return std::nullopt;
  switch (*outcome) {
    case records::Outcome::dialog:
      return "steps.dialogOpens";
    case records::Outcome::window:
      return "steps.windowOpens";
    case records::Outcome::menu:
      return "steps.menuOpens";
  }
  return std::nullopt;
}

bool is_dash_word(std::string_view word) {
  if (word == "--" || word == "\xE2\x80\x93") return true;
  if (word.empty()) return false;
  for (std::size_t at = 0; at < word.size();) {
    char32_t c = recorder::text::detail::next_scalar(word, at);
    if (c != 0x2014 && c != 0x2015) return false;
  }
  return true;
}

bool ends_with_punctuation(std::string_view word) {
  for (std::string_view mark : {",", ".", ":", ";", "!", "?"}) {
    if (ends_with(word, mark)) return true;
  }
  return ends_with(word, kEllipsis);
}

// The element with every text dropped but what says what it is: its menu
// context's kind, the window-list identifier, its flags and its kind.
ClickedElement stripped_element(const ClickedElement& element) {
  ClickedElement stripped;
  if (std::holds_alternative<MenuPath>(element.menu)) {
    stripped.menu = MenuPath{};
  } else if (std::holds_alternative<MenuPopup>(element.menu)) {
    stripped.menu = MenuPopup{};
  } else {
    stripped.menu = element.menu;
  }
  if (element.identifier == kWindowListItemIdentifier) stripped.identifier = element.identifier;
  stripped.recentDocument = element.recentDocument;
  stripped.link = element.link;
  stripped.kind = element.kind;
  return stripped;
}

std::optional<std::string> help_sentence(const ClickedElement& element, const std::optional<std::string>& name) {
  if (!element.helpText) return std::nullopt;
  std::optional<std::string> clipped = recorder::text::clip_text(*element.helpText, 100);
  if (!clipped) return std::nullopt;
  std::string_view bare = *clipped;
  while (!bare.empty() && (bare.back() == '!' || bare.back() == '.' || bare.back() == '?')) bare.remove_suffix(1);
  if (name && detail::contains(*name, bare)) return std::nullopt;
  if (element.value && detail::contains(*element.value, bare)) return std::nullopt;
  return as_sentence(std::move(*clipped));
}

std::optional<std::string> place_line(const std::optional<ClickedElement>& element,
                                      const std::optional<std::string>& app_phrase, bool place_appended,
                                      UiLanguage language) {
  if (element) {
    if (element->kind == ElementKind::trayItem) return capitalised_line(look_up_word("steps.inTray", language));
    if (element->kind == ElementKind::taskbarButton) {
      return capitalised_line(look_up_word("steps.inLauncher", language));
    }
    if (std::holds_alternative<ContextMenu>(element->menu)) {
      return app_phrase ? look_up_word("steps.fromContextMenuIn", language, {{"app", *app_phrase}})
                        : look_up_word("steps.fromContextMenu", language);
    }
    if (element->kind == ElementKind::menuBarItem || element->kind == ElementKind::menuItem) {
      if (!app_phrase) return std::nullopt;
      return capitalised_line(look_up_word("steps.inApp", language, {{"app", *app_phrase}}));
    }
  }
  std::string_view place = element && element->place ? detail::trim(*element->place) : std::string_view();
  bool new_place = !place.empty() && !place_appended;
  if (app_phrase) {
    std::string in_app = words::capitalize_first_letter(look_up_word("steps.inApp", language, {{"app", *app_phrase}}));
    if (!new_place) return in_app + ".";
    return in_app + ", " + place_phrase(place, language) + ".";
  }
  if (!new_place) return std::nullopt;
  return capitalised_line(place_phrase(place, language));
}

}  // namespace

StepWording compose_step_wording(const StepInput& input, std::optional<ClickedElement> element,
                                 std::optional<std::string> app_name, bool needs_label,
                                 std::optional<std::string> text_label, tables::UnblurredSet unblurred,
                                 UiLanguage language) {
  auto masked = [unblurred](std::string_view text) { return masking::holds_masked_text(unblurred, text); };

  TitleWording title = title_for_action(input, element, app_name, text_label, language);
  if (masked(title.title)) {
    if (!element) {
      title = title_for_action(input, std::nullopt, std::nullopt, std::nullopt, language);
    } else {
      ClickedElement stripped = stripped_element(*element);
      bool reads_as_text = input.tag == InputTag::click && !element->link && !is_control_kind(element->kind) &&
                           element->value && looks_like_prose(*element->value);
      title = reads_as_text ? text_in_app_wording(input, stripped, std::nullopt, language)
                            : title_for_action(input, stripped, std::nullopt, std::nullopt, language);
    }
  }

  std::optional<std::string> app_phrase;
  if (app_name && !detail::trim(*app_name).empty() && !title.appNamed) app_phrase = app_name;

  std::optional<std::string> first;
  if (element && !element->recentDocument &&
      !(element->kind == ElementKind::menuItem && element->identifier == kWindowListItemIdentifier)) {
    std::optional<std::string> own = step_title(*element);
    std::optional<std::string> name = own && is_usable_title(*element, *own) ? own : text_label;
    first = help_sentence(*element, name);
    if (!first && !text_label && own && !is_usable_title(*element, *own)) {
      std::optional<std::string> shown = recorder::text::clip_text(*own, 100);
      if (shown && !masked(*shown)) {
        first = as_sentence(look_up_word("steps.shows", language, {{"shown", *shown}}));
      }
    }
  }
  std::optional<std::string> second = place_line(element, app_phrase, title.placeAppended, language);

  std::optional<std::string> description;
  if (first && second) {
    description = *first + " " + *second;
  } else if (first) {
    description = std::move(first);
  } else {
    description = std::move(second);
  }
  if (description && masked(*description)) description.reset();

  StepWording wording;
  wording.descriptionWithOutcome = tidy_description(description, unblurred, kDescriptionLimit);
  wording.element = std::move(element);
  wording.title = std::move(title.title);
  wording.description = std::move(description);
  wording.appName = std::move(app_name);
  wording.textLabel = std::move(text_label);
  wording.object = std::move(title.object);
  wording.input = input;
  wording.unblurred = unblurred;
  wording.needsLabel = needs_label;
  wording.verb = verb_of(input);
  wording.language = language;
  return wording;
}

StepWording name_new_step(UiLanguage language, const StepInput& input, std::optional<ClickedElement> element,
                          std::optional<std::string> app_name, tables::UnblurredSet unblurred) {
  bool needs_label = input.tag == InputTag::keyPress || input.tag == InputTag::keyShortcut
                         ? false
                         : !is_meaningful_target(element);
  if (element) element = mask_clicked_element(std::move(*element), unblurred);
  if (app_name && masking::holds_masked_text(unblurred, *app_name)) app_name.reset();
  return compose_step_wording(input, std::move(element), std::move(app_name), needs_label, std::nullopt, unblurred,
                              language);
}

StepWording reword_step(StepWording old, const StepInput& input) {
  StepWording fresh =
      compose_step_wording(input, old.element, old.appName, old.needsLabel, old.textLabel, old.unblurred, old.language);
  return carry_over_step_details(std::move(fresh), old);
}

StepWording retitle_step(StepWording old, std::string title) {
  old.title = std::move(title);
  old.object.reset();
  old.outcome.reset();
  old.descriptionWithOutcome = tidy_description(old.description, old.unblurred, kDescriptionLimit);
  old.wordingFixed = true;
  return old;
}

StepWording apply_step_outcome(StepWording wording, std::optional<records::Outcome> outcome) {
  if (wording.wordingFixed) return wording;
  wording.outcome = outcome;
  std::optional<std::string> sentence;
  if (auto key = outcome_key(outcome)) sentence = look_up_word(*key, wording.language);
  wording.descriptionWithOutcome = description_with_outcome(wording.description, sentence, wording.unblurred);
  return wording;
}

std::optional<std::string> description_with_outcome(const std::optional<std::string>& description,
                                                    const std::optional<std::string>& sentence,
                                                    tables::UnblurredSet unblurred) {
  if (!sentence) return tidy_description(description, unblurred, kDescriptionLimit);
  std::size_t length = detail::scalar_count(*sentence);
  // No room left means no description at all, not a lone "…".
  std::size_t room = length + 1 > kDescriptionLimit ? 0 : kDescriptionLimit - 1 - length;
  std::optional<std::string> tidied = room == 0 ? std::nullopt : tidy_description(description, unblurred, room);
  if (!tidied) return sentence;
  return *tidied + " " + *sentence;
}

std::optional<std::string> tidy_description(std::optional<std::string_view> text, tables::UnblurredSet unblurred,
                                            std::size_t limit) {
  if (!text) return std::nullopt;
  std::string spaced;
  for (std::size_t at = 0; at < text->size();) {
    std::size_t start = at;
    char32_t c = recorder::text::detail::next_scalar(*text, at);
    if (c == 0x2014 || c == 0x2015) {
      spaced += ' ';
      spaced += kEmDash;
      spaced += ' ';
    } else {
      spaced.append(text->substr(start, at - start));
    }
  }
  std::vector<std::string> kept;
  bool dash_pending = false;
  for (std::string_view word : detail::words_of(spaced)) {
    if (is_dash_word(word)) {
      dash_pending = !kept.empty();
      continue;
    }
    if (dash_pending && !ends_with_punctuation(kept.back())) kept.back() += ',';
    dash_pending = false;
    kept.emplace_back(word);
  }
  std::string joined;
  for (const std::string& word : kept) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (masking::holds_masked_text(unblurred, joined)) return std::nullopt;
  return recorder::text::clip_text(joined, limit);
}

StepWording carry_over_step_details(StepWording fresh, const StepWording& old) {
  fresh.appKey = old.appKey && !old.appKey->empty() && fresh.appName ? old.appKey : std::nullopt;
  fresh = set_step_app_version(std::move(fresh), old.appVersion);
  return apply_step_outcome(std::move(fresh), old.outcome);
}

StepWording set_step_app_version(StepWording wording, std::optional<std::string_view> version) {
  std::string_view trimmed = version ? detail::trim(*version) : std::string_view();
  if (!trimmed.empty() && wording.appName) {
    wording.appVersion = std::string(trimmed);
  } else {
    wording.appVersion.reset();
  }
  return wording;
}

std::optional<std::string> element_title_unless_masked(const ClickedElement& element,
                                                       tables::UnblurredSet unblurred, UiLanguage language) {
  if (!is_meaningful_target(element)) return std::nullopt;
  ClickedElement prepared = mask_clicked_element(element, unblurred);
  TitleWording title = title_for_action(click_input({}), prepared, std::nullopt, std::nullopt, language);
  if (title.title.empty() || masking::holds_masked_text(unblurred, title.title)) return std::nullopt;
  return std::move(title.title);
}

std::optional<std::string> element_title_unless_masked(const ClickedElement& element,
                                                       tables::UnblurredSet unblurred) {
  return element_title_unless_masked(element, unblurred, words::process_language());
}

std::string join_click_keys(std::span<const std::string> names, const contracts::OsWords& words) {
  std::string out;
  recorder::capture::text::append_with_separator(names, words.clickJoin, out);
  return out;
}

std::string click_keys_text(std::span<const std::string> names) {
  return join_click_keys(names, contracts::os_words());
}

std::optional<std::string> shell_text_property(std::optional<std::string> read) {
  if (!read || detail::trim(*read).empty()) return std::nullopt;
  return read;
}

}  // namespace recorder::capture::naming
