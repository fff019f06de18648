// Step titles by the kind of input: key presses, clicks of every kind, menu
// choices, typing, launcher and tray items, switches, drags, window moves.

#include <array>

#include "recorder/records/words/words.hpp"
#include "recorder/wording/capture/naming/key_chords.hpp"
#include "recorder/wording/capture/naming/key_chords.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/capture/naming/wording.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::naming {
namespace {

using detail::quoted;

using words::look_up_word;

bool has_menu_context(const ClickedElement& element) {
  return !std::holds_alternative<std::monostate>(element.menu);
}

const std::vector<std::string>* menu_titles(const ClickedElement& element) {
  auto* path = std::get_if<MenuPath>(&element.menu);
  return path && !path->titles.empty() ? &path->titles : nullptr;
}

// The held modifiers of a click as {keys}: in English each click name with
// the joiner after it ("Ctrl+Shift+"), elsewhere the language's names
// joined by "+".
std::string held_keys_text(const records::Held& held, UiLanguage language) {
  if (language == UiLanguage::en) {
    const contracts::ClickKeys& keys = contracts::os_words().clickKeys;
    return click_keys_text(held_modifier_names({keys.Ctrl, keys.Alt, keys.Shift, keys.Cmd}, held));
  }
  contracts::ClickKeys keys = contracts::modifier_key_names(language);
  std::string out;
  for (const std::string& name : held_modifier_names({keys.Ctrl, keys.Alt, keys.Shift, keys.Cmd}, held)) {
    if (!out.empty()) out += '+';
    out += name;
  }
  return out;
}

bool any_held(const records::Held& held) { return held.control || held.option || held.shift || held.command; }

// The element's own title when naming may quote it, else the label.
std::optional<std::string> name_of_target(const ClickedElement& element, const std::optional<std::string>& label) {
  if (auto title = step_title(element); title && is_usable_title(element, *title)) return title;
  return label;
}

TitleWording clicked_with_object(const StepInput& input, ObjectText object, UiLanguage language) {
  std::string title = click_wording(input, object.text, language);
  return {std::move(title), std::move(object.text), object.placeAppended, false};
}

std::string join_with_space(std::string first, std::string_view second) {
  first += ' ';
  first += second;
  return first;
}

}  // namespace

StepInput key_press_input(std::string key, records::Held held, InputTag tag) {
  StepInput input;
  input.tag = tag;
  input.key = std::move(key);
  input.held = held;
  return input;
}

StepInput click_input(records::Kind click) {
  StepInput input;
  input.tag = InputTag::click;
  input.click = click;
  return input;
}

StepInput typing_input() {
  StepInput input;
  input.tag = InputTag::typing;
  return input;
}

bool is_key_press(const StepInput& input) {
  return input.tag == InputTag::keyPress || input.tag == InputTag::keyShortcut ||
         input.tag == InputTag::keyPressAtTarget;
}

bool is_typing(const StepInput& input) {
  return input.tag == InputTag::typing || input.tag == InputTag::typingAsClick;
}

bool is_plain_click(const StepInput& input) {
  return input.tag == InputTag::click && input.click.button == records::Side::left && input.click.count < 2 &&
         !any_held(input.click.modifiers);
}

records::Verb verb_of(const StepInput& input) {
  if (is_key_press(input)) return records::Verb::key;
  if (input.tag == InputTag::typing) return records::Verb::type;
  return records::Verb::click;
}

std::string click_wording(const StepInput& input, const std::optional<std::string>& object, UiLanguage language) {
  const records::Kind& click = input.click;
  std::string_view with;
  std::string_view here;
  if (click.button != records::Side::left) {
    with = "steps.rightClick";
    here = "steps.rightClickHere";
  } else if (click.count <= 1 && any_held(click.modifiers)) {
    with = "steps.heldClick";
    here = "steps.heldClickHere";
  } else if (click.count <= 1) {
    with = "steps.click";
    here = "steps.clickHere";
  } else if (click.count == 2) {
    with = "steps.doubleClick";
    here = "steps.doubleClickHere";
  } else {
    with = "steps.tripleClick";
    here = "steps.tripleClickHere";
  }
  std::string keys = held_keys_text(click.modifiers, language);
  if (object) return look_up_word(with, language, {{"keys", keys}, {"object", *object}});
  return look_up_word(here, language, {{"keys", keys}});
}

TitleWording menu_choice_wording(const StepInput& input, const std::optional<ClickedElement>& element,
                                 std::string_view object_text, UiLanguage language) {
  std::optional<std::string> placed;
  std::optional<std::string> menu;
  bool popup = false;
  if (element) {
    if (auto* context = std::get_if<MenuPopup>(&element->menu)) {
      popup = true;
      if (context->place) placed = join_with_space(std::string(object_text), place_phrase(*context->place, language));
    } else if (auto* titles = menu_titles(*element)) {
      menu = menu_path_text(*titles, language);
    }
  }
  if (is_plain_click(input)) {
    std::string title;
    if (popup) {
      title = look_up_word("steps.pick", language, {{"object", placed ? std::string_view(*placed) : object_text}});
    } else if (menu) {
      title = look_up_word("steps.chooseFromMenu", language, {{"object", object_text}, {"menu", *menu}});
    } else {
      title = look_up_word("steps.choose", language, {{"object", object_text}});
    }
    return {std::move(title), std::nullopt, false, false};
  }
  std::string object;
  if (menu) {
    object = look_up_word("steps.inTheMenu", language, {{"object", object_text}, {"menu", *menu}});
  } else {
    object = placed ? *placed : std::string(object_text);
  }
  std::string title = click_wording(input, object, language);
  return {std::move(title), std::move(object), false, false};
}

TitleWording text_in_app_wording(const StepInput& input, const ClickedElement& element,
                                 const std::optional<std::string>& app_name, UiLanguage language) {
  std::string noun =
      element.kind == ElementKind::staticText ? look_up_word("steps.theText", language) : role_noun_key(element.kind, language);
  std::string label = noun;
  ObjectText object = object_with_place(std::move(noun), label, element.place, language);
  if (app_name && !detail::trim(*app_name).empty() && !object.placeAppended) {
    std::string text = join_with_space(std::move(object.text), look_up_word("steps.inApp", language, {{"app", *app_name}}));
    std::string title = click_wording(input, text, language);
    return {std::move(title), std::move(text), false, true};
  }
  return clicked_with_object(input, std::move(object), language);
}

TitleWording title_for_action(const StepInput& input, const std::optional<ClickedElement>& element,
                              const std::optional<std::string>& app_name, const std::optional<std::string>& label,
                              UiLanguage language) {
  if (is_key_press(input)) {
    return {look_up_word("steps.press", language, {{"keys", format_key_chord(input.key, input.held, language)}}),
            std::nullopt, false, false};
  }
  bool typing = is_typing(input);
  if (!element) {
    if (typing) {
      std::string title = label ? look_up_word("steps.typeInto", language, {{"object", quoted(*label, language)}})
                                : look_up_word("steps.typeIntoTheField", language);
      return {std::move(title), std::nullopt, false, false};
    }
    if (!label) return {click_wording(input, std::nullopt, language), std::nullopt, false, false};
    return clicked_with_object(input, {quoted(*label, language), false}, language);
  }
  if (!typing) {
    std::optional<ClickedElement> in_menu = has_menu_context(*element) ? element : std::nullopt;
    if (element->kind == ElementKind::menuItem && element->identifier == kWindowListItemIdentifier) {
      return menu_choice_wording(input, in_menu, look_up_word("steps.aWindow", language), language);
    }
    if (element->recentDocument) {
      return menu_choice_wording(input, in_menu, look_up_word("steps.aRecentDocument", language), language);
    }
    if (!element->link && !is_control_kind(element->kind) && element->value && looks_like_prose(*element->value)) {
      return text_in_app_wording(input, *element, app_name, language);
    }
  }
  std::optional<std::string> name = name_of_target(*element, label);
  const std::optional<std::string>& place = element->place;
  if (typing) {
    ObjectText object = name ? label_with_place(*name, place, language) : typing_target_phrase(*element, language, place);
    return {look_up_word("steps.typeInto", language, {{"object", object.text}}), std::nullopt, object.placeAppended,
            false};
  }
  if (!name) return clicked_with_object(input, role_noun_object(*element, language, place), language);
  if (is_plain_click(input)) {
    std::optional<std::string> title;
    switch (element->kind) {
      case ElementKind::taskbarButton:
        title = word_with_label("steps.openFromLauncher", language, *name);
        break;
      case ElementKind::menuBarItem:
        title = word_with_label("steps.openMenu", language, *name);
        break;
      case ElementKind::trayItem:
        title = word_with_label("steps.openFromTray", language, *name);
        break;
      case ElementKind::menuItem: {
        std::string object;
        std::string_view verb = "steps.choose";
        if (auto* titles = menu_titles(*element)) {
          object = menu_path_text(*titles, language) + " > " + quoted(*name, language);
        } else if (auto* popup = std::get_if<MenuPopup>(&element->menu)) {
          object = object_with_place(quoted(*name, language), *name, popup->place, language).text;
          verb = "steps.pick";
        } else {
          object = quoted(*name, language);
        }
        title = look_up_word(verb, language, {{"object", object}});
        break;
      }
      default:
        break;
    }
    if (title) return {std::move(*title), std::nullopt, false, false};
  }
  switch (element->kind) {
    case ElementKind::taskbarButton:
      return clicked_with_object(
          input, {join_with_space(quoted(*name, language), look_up_word("steps.inLauncher", language)), false}, language);
    case ElementKind::menuBarItem:
      return clicked_with_object(input, {named_object_word(language, "steps.theNamedMenu", *name), false}, language);
    case ElementKind::menuItem:
      return clicked_with_object(input, {quoted(*name, language), false}, language);
    case ElementKind::trayItem:
      return clicked_with_object(
          input, {join_with_space(quoted(*name, language), look_up_word("steps.inTray", language)), false}, language);
    case ElementKind::tab:
      return clicked_with_object(input, {named_object_word(language, "steps.theNamedTab", *name), false}, language);
    default:
      return clicked_with_object(input, label_with_place(*name, place, language), language);
  }
}

StepWording switch_wording(StepWording wording, bool switched_on) {
  if (!is_plain_click(wording.input) || !wording.element || wording.element->kind != ElementKind::switchControl) {
    return wording;
  }
  const ClickedElement& element = *wording.element;
  std::optional<std::string> own = step_title(element);
  if (!own || !is_usable_title(element, *own)) return wording;
  ObjectText object = object_with_place(quoted(*own, wording.language), *own, element.place, wording.language);
  std::string title =
      look_up_word(switched_on ? "steps.turnOn" : "steps.turnOff", wording.language, {{"object", object.text}});
  if (masking::holds_masked_text(wording.unblurred, title)) return wording;
  wording.title = std::move(title);
  wording.object.reset();
  return wording;
}

StepWording name_drag_step(StepWording wording, const std::optional<std::string>& drop_place, bool moved_by_frame) {
  if (wording.input.tag != InputTag::click) return wording;
  UiLanguage language = wording.language;
  const std::optional<ClickedElement>& element = wording.element;
  if (moved_by_frame && element &&
      (element->kind == ElementKind::dialog || element->kind == ElementKind::group ||
       element->kind == ElementKind::toolbar || element->kind == ElementKind::window)) {
    std::string title = wording.appName ? look_up_word("steps.moveAppWindow", language, {{"app", *wording.appName}})
                                        : look_up_word("steps.moveWindow", language);
    return retitle_step(std::move(wording), std::move(title));
  }
  std::optional<std::string> object;
  bool unnamed_group = element && element->kind == ElementKind::group && !wording.textLabel && [&] {
    auto own = step_title(*element);
    return !(own && is_usable_title(*element, *own));
  }();
  if (unnamed_group) {
    if (element->place) {
      object = place_phrase(*element->place, language);
    } else if (wording.appName) {
      object = look_up_word("steps.inApp", language, {{"app", *wording.appName}});
    }
  } else {
    object = wording.object;
  }
  bool drop = drop_place && !masking::holds_masked_text(wording.unblurred, *drop_place);
  std::string title;
  if (object) {
    title = drop ? look_up_word("steps.dragTo", language, {{"object", *object}, {"place", *drop_place}})
                 : look_up_word("steps.drag", language, {{"object", *object}});
  } else {
    title = drop ? look_up_word("steps.dragToOnly", language, {{"place", *drop_place}})
                 : look_up_word("steps.dragHere", language);
  }
  return retitle_step(std::move(wording), std::move(title));
}

namespace {

// What a word puts before and after its one filled place.
struct Around {
  std::string before;
  std::string after;
};

constexpr std::string_view kHole = "\x01";

Around around_hole(std::string_view key, UiLanguage language, std::string_view place) {
  std::string word = look_up_word(key, language, {{place, kHole}});
  std::size_t at = word.find(kHole);
  if (at == std::string::npos) return {word, {}};
  return {word.substr(0, at), word.substr(at + kHole.size())};
}

bool cut_around(std::string_view& text, const Around& around) {
  if (text.size() <= around.before.size() + around.after.size()) return false;
  if (!text.starts_with(around.before) || !text.ends_with(around.after)) return false;
  text = text.substr(around.before.size(), text.size() - around.before.size() - around.after.size());
  return true;
}

// The place phrases naming adds after a name, with the space before them.
bool cut_known_place(std::string_view& object, UiLanguage language) {
  for (std::string_view key : {"steps.inDialog", "steps.inToolbar", "steps.inPopover", "steps.inMenuBar",
                               "steps.inSidebar", "steps.inLauncher", "steps.inTray"}) {
    std::string tail = " " + look_up_word(key, language);
    if (object.size() > tail.size() && object.ends_with(tail)) {
      object.remove_suffix(tail.size());
      return true;
    }
  }
  return false;
}

bool is_role_noun(std::string_view object, UiLanguage language) {
  for (std::uint8_t kind = 0; kind < kElementKindCount; ++kind) {
    std::string noun = role_noun_key(static_cast<ElementKind>(kind), language);
    if (!noun.empty() && object.starts_with(noun)) return true;
  }
  return false;
}

// The last name of a menu path ("File > Print" gives "Print").
std::string_view last_of_path(std::string_view object) {
  constexpr std::string_view kJoin = " > ";
  std::size_t at = object.rfind(kJoin);
  return at == std::string_view::npos ? object : object.substr(at + kJoin.size());
}

// The name inside a tab's or a menu's own word ("the General tab").
std::string_view inside_named_word(std::string_view object, UiLanguage language) {
  for (std::string_view key : {"steps.theNamedTab", "steps.theNamedMenu"}) {
    std::string_view inner = object;
    if (cut_around(inner, around_hole(key, language, "label"))) return inner;
  }
  return object;
}

std::optional<ClickTitleNames> names_in_language(std::string_view title, UiLanguage language) {
  struct Word {
    std::string_view key;
    std::string_view place;
  };
  for (std::string_view here : {"steps.clickHere", "steps.doubleClickHere", "steps.rightClickHere",
                                "steps.tripleClickHere"}) {
    if (title == look_up_word(here, language)) return ClickTitleNames{};
  }
  for (Word word : {Word{"steps.click", "object"}, Word{"steps.doubleClick", "object"},
                    Word{"steps.rightClick", "object"}, Word{"steps.tripleClick", "object"},
                    Word{"steps.choose", "object"}, Word{"steps.pick", "object"}, Word{"steps.openMenu", "label"}}) {
    std::string_view object = title;
    if (!cut_around(object, around_hole(word.key, language, word.place))) continue;
    object = inside_named_word(last_of_path(object), language);
    if (is_role_noun(object, language)) return ClickTitleNames{};
    const Around quotes = around_hole("steps.label", language, "label");
    ClickTitleNames names;
    if (!quotes.before.empty()) {
      // Quoted names: the first quoted one is the control's, a container's
      // title may follow.
      std::size_t open = object.find(quotes.before);
      if (open == std::string_view::npos) return ClickTitleNames{};
      std::string_view rest = object.substr(open + quotes.before.size());
      std::size_t close = rest.find(quotes.after);
      if (close == std::string_view::npos || close == 0) return ClickTitleNames{};
      names.name = std::string(rest.substr(0, close));
      return names;
    }
    cut_known_place(object, language);
    if (object.empty()) return ClickTitleNames{};
    names.name = std::string(object);
    // "Resize in Window": the name may be followed by its container's title.
    std::string in = " " + look_up_word("steps.inTitled", language, {{"title", ""}});
    if (std::size_t at = object.rfind(in); at != std::string_view::npos && at > 0) {
      names.shorter = std::string(object.substr(0, at));
    }
    return names;
  }
  return std::nullopt;
}

}  // namespace

ClickTitleNames names_in_click_title(std::string_view title) {
  std::string_view trimmed = detail::trim(title);
  for (UiLanguage language : {UiLanguage::en, UiLanguage::de, UiLanguage::fr, UiLanguage::es, UiLanguage::it}) {
    if (auto names = names_in_language(trimmed, language)) return *names;
  }
  return {};
}

}  // namespace recorder::capture::naming
