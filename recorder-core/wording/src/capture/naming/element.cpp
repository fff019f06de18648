#include "recorder/wording/capture/naming/element.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "recorder/records/text/case.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/capture/text/shape.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::naming {
namespace {

using namespace detail;

constexpr std::array<ElementKind, 21> kControlKinds = {
    ElementKind::button,        ElementKind::checkBox,      ElementKind::closeButton,    ElementKind::comboBox,
    ElementKind::disclosureTriangle, ElementKind::fullScreenButton, ElementKind::taskbarButton, ElementKind::link,
    ElementKind::menuBarItem,   ElementKind::menuButton,    ElementKind::menuItem,       ElementKind::minimizeButton,
    ElementKind::popUpButton,   ElementKind::radioButton,   ElementKind::searchField,    ElementKind::passwordField,
    ElementKind::trayItem,      ElementKind::switchControl, ElementKind::tab,            ElementKind::textArea,
    ElementKind::textField};

// Component libraries that number their elements with these prefixes.
constexpr std::array<std::string_view, 4> kGeneratedIdPrefixes = {"radix", "headlessui", "mui", "react-aria"};

// Lead words of a field's prompt ("Type a message").
constexpr std::array<std::string_view, 12> kPromptWords = {"ask",    "enter", "paste", "start", "write", "choose",
                                                           "search", "select", "find", "pick",  "type",  "describe"};

constexpr std::string_view kNameEllipsis = "\xE2\x80\xA6";

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_alphanumeric(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = static_cast<UCharCategory>(u_charType(u));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The word without the characters that are not alphanumeric at either end.
std::string_view strip_non_alphanumeric(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t at = start;
    if (is_alphanumeric(recorder::text::detail::next_scalar(word, at))) break;
    start = at;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < word.size();) {
    if (is_alphanumeric(recorder::text::detail::next_scalar(word, at))) end = at;
  }
  return word.substr(start, end - start);
}

bool name_ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The maximal runs of ASCII hexadecimal digits.
std::vector<std::string_view> hex_runs(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_hex(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && ascii_hex(text[i])) ++i;
    runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

bool all_of_bytes(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(c); });
}

bool holds_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (recorder::text::detail::is_white_space(recorder::text::detail::next_scalar(text, at))) return true;
  }
  return false;
}

// A readable form of an identifier: "btnSaveFile" gives "btn save file".
std::optional<std::string> identifier_candidate(std::string_view identifier) {
  std::string spaced(identifier);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '-' || c == '.' || c == '_'; }, ' ');
  std::string split;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    char c = spaced[i];
    if (i > 0 && ascii_upper(c)) {
      char before = spaced[i - 1];
      bool after_lower = i + 1 < spaced.size() && ascii_lower(spaced[i + 1]);
      if (ascii_lower(before) || ascii_digit(before) || (ascii_upper(before) && after_lower)) split += ' ';
    }
    split += c;
  }
  std::string candidate = recorder::text::full_lower_case(collapse_white_space(split));
  for (std::size_t i = 0; i + 1 < candidate.size(); ++i) {
    if (ascii_lower(candidate[i]) && ascii_lower(candidate[i + 1])) return candidate;
  }
  return std::nullopt;
}

bool masked(tables::UnblurredSet unblurred, const std::optional<std::string>& text) {
  return text && masking::holds_masked_text(unblurred, *text);
}

void drop_if_masked(tables::UnblurredSet unblurred, std::optional<std::string>& text) {
  if (masked(unblurred, text)) text.reset();
}

}  // namespace

bool is_control_kind(ElementKind kind) {
  return std::find(kControlKinds.begin(), kControlKinds.end(), kind) != kControlKinds.end();
}

bool looks_like_prose(std::string_view text) {
  return contains(text, "\n") || recorder::capture::text::word_spans(text).size() >= 7;
}

bool is_date_time_or_number(std::string_view text) {
  std::vector<std::string_view> words = words_of(text);
  if (words.empty()) return false;
  std::string shape;
  for (std::string_view word : words) {
    if (!shape.empty()) shape += ' ';
    std::string run;
    bool digits = false;
    for (char c : word) {
      bool digit = ascii_digit(c);
      if (!run.empty() && digit != digits) recorder::capture::text::push_shape_run(run, digits, shape);
      digits = digit;
      run += c;
    }
    recorder::capture::text::push_shape_run(run, digits, shape);
  }
  std::string rest = shape;
  for (std::string_view mark : {std::string_view("@M"), std::string_view("@D"), std::string_view("#")}) {
    for (std::size_t at = rest.find(mark); at != std::string::npos; at = rest.find(mark, at)) rest.erase(at, mark.size());
  }
  for (std::size_t at = 0; at < rest.size();) {
    char32_t c = recorder::text::detail::next_scalar(rest, at);
    bool separator = c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == 0x2013 || c == 0x2014;
    if (!separator) return false;
  }
  if (shape == "#:#:#" || shape == "#:#") return true;
  if (contains(shape, "@M") || contains(shape, "@D")) return true;
  return std::count(shape.begin(), shape.end(), '#') > 0;
}

bool is_machine_identifier(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return true;
  if (t.size() >= 4 && t.substr(0, 4) == "_NS:") return true;
  if (t.size() > 5 && t.substr(0, 5) == "view_" && all_of_bytes(t.substr(5), ascii_digit)) return true;
  if (holds_white_space(t)) return true;
  std::vector<std::string_view> runs = hex_runs(t);
  for (std::string_view run : runs) {
    if (run.size() >= 8 && std::any_of(run.begin(), run.end(), ascii_digit)) return true;
  }
  constexpr std::array<std::size_t, 5> kUuidRuns = {8, 4, 4, 4, 12};
  for (std::size_t i = 0; i + kUuidRuns.size() <= runs.size(); ++i) {
    bool uuid = true;
    for (std::size_t k = 0; k < kUuidRuns.size(); ++k) uuid = uuid && runs[i + k].size() == kUuidRuns[k];
    if (uuid) return true;
  }
  std::string lower = ascii_lower_case(t);
  std::string_view bare = lower;
  if (!bare.empty() && bare.front() == ':') bare.remove_prefix(1);
  if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
  if (bare.size() >= 2 && bare.front() == 'r' &&
      std::all_of(bare.begin() + 1, bare.end(), [](char c) { return ascii_letter(c) || ascii_digit(c); })) {
    return true;
  }
  for (std::string_view prefix : kGeneratedIdPrefixes) {
    if (lower.size() > prefix.size() && std::string_view(lower).substr(0, prefix.size()) == prefix &&
        (lower[prefix.size()] == '-' || lower[prefix.size()] == ':')) {
      return true;
    }
  }
  if (all_of_bytes(t, ascii_digit)) return true;
  if (t.size() >= 8 && all_of_bytes(t, ascii_hex)) return true;
  if (t.size() >= 14 && all_of_bytes(t.substr(0, 8), ascii_hex) && t[8] == '-' &&
      all_of_bytes(t.substr(9, 4), ascii_hex) && t[13] == '-') {
    return true;
  }
  return false;
}

std::string tidy_label(std::string_view text) {
  std::string out = collapse_white_space(text);
  for (;;) {
    if (!out.empty() && (out.back() == '.' || out.back() == ':')) {
      out.pop_back();
    } else if (name_ends_with(out, kNameEllipsis)) {
      out.resize(out.size() - kNameEllipsis.size());
    } else {
      return out;
    }
  }
}

std::string normalise_for_compare(std::string_view text) { return recorder::text::full_lower_case(tidy_label(text)); }

std::optional<std::string> container_place(ElementKind kind, const std::optional<std::string>& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& identifier) {
  switch (kind) {
    case ElementKind::dialog:
    case ElementKind::sheet:
      return "the dialog";
    case ElementKind::menuBar:
      return "the menu bar";
    case ElementKind::popover:
      return "the popover";
    case ElementKind::toolbar:
      return "the toolbar";
    case ElementKind::group:
    case ElementKind::list:
    case ElementKind::outline:
    case ElementKind::scrollArea:
    case ElementKind::table:
      break;
    default:
      return std::nullopt;
  }
  auto names_sidebar = [](const std::optional<std::string>& text) {
    return text && contains(recorder::text::full_lower_case(*text), "sidebar");
  };
  if (names_sidebar(description) || names_sidebar(identifier)) return "the sidebar";
  if (kind == ElementKind::group && title) {
    std::string collapsed = collapse_white_space(*title);
    if (!collapsed.empty() && scalar_count(collapsed) <= 40 && !is_date_time_or_number(collapsed)) return collapsed;
  }
  return std::nullopt;
}

std::optional<std::string> step_title(const ClickedElement& element) {
  std::optional<std::string> fallback;
  if (element.label) {
    std::string label = *element.label;
    std::replace(label.begin(), label.end(), '\n', ' ');
    std::string trimmed(trim(label));
    if (!trimmed.empty()) {
      if (!is_date_time_or_number(trimmed)) return trimmed;
      fallback = std::move(trimmed);
    }
  }
  std::optional<std::string> from_identifier;
  if (element.identifier) {
    std::string_view identifier = trim(*element.identifier);
    if (!is_machine_identifier(identifier)) from_identifier = identifier_candidate(identifier);
  }
  std::array<std::optional<std::string>, 4> candidates = {
      element.description ? std::optional<std::string>(trim(*element.description)) : std::nullopt,
      element.placeholder ? std::optional<std::string>(trim(*element.placeholder)) : std::nullopt,
      element.helpText ? std::optional<std::string>(trim(*element.helpText)) : std::nullopt, from_identifier};
  for (auto& candidate : candidates) {
    if (candidate && !candidate->empty() && scalar_count(*candidate) <= 60 && !is_date_time_or_number(*candidate)) {
      return std::move(candidate);
    }
  }
  return fallback;
}

bool names_shown_choice(const ClickedElement& element, std::string_view text) {
  if (element.kind != ElementKind::comboBox && element.kind != ElementKind::popUpButton) return false;
  if (!element.value || element.link) return false;
  std::string shown = normalise_for_compare(*element.value);
  return !shown.empty() && normalise_for_compare(text) == shown;
}

bool is_usable_title(const ClickedElement& element, std::string_view title) {
  // A drop-down box that reports the choice it shows as its name is not
  // named by it: "Click None" would name the choice, not the box.
  if (names_shown_choice(element, title)) return false;
  bool tested = element.kind == ElementKind::comboBox || element.kind == ElementKind::searchField ||
                element.kind == ElementKind::textArea || element.kind == ElementKind::textField;
  if (!tested || element.link) return true;
  if (element.placeholder && normalise_for_compare(title) == normalise_for_compare(*element.placeholder)) return false;
  if (element.kind == ElementKind::textArea) return true;
  std::string_view trimmed = trim(title);
  std::vector<std::string_view> words = words_of(trimmed);
  if ((name_ends_with(trimmed, "?") && words.size() > 1) || name_ends_with(trimmed, kNameEllipsis)) return false;
  if (words.size() < 3) return true;
  std::string lead = recorder::text::full_lower_case(strip_non_alphanumeric(words.front()));
  return !one_of(lead, kPromptWords);
}

ClickedElement mask_clicked_element(ClickedElement element, tables::UnblurredSet unblurred) {
  for (auto* text : {&element.label, &element.description, &element.placeholder, &element.helpText,
                     &element.identifier, &element.place}) {
    drop_if_masked(unblurred, *text);
  }
  if (auto* path = std::get_if<MenuPath>(&element.menu)) {
    bool any = std::any_of(path->titles.begin(), path->titles.end(),
                           [unblurred](const std::string& title) { return masking::holds_masked_text(unblurred, title); });
    if (any) path->titles.clear();
  } else if (auto* popup = std::get_if<MenuPopup>(&element.menu)) {
    drop_if_masked(unblurred, popup->place);
  }
  return element;
}

bool is_meaningful_target(const ClickedElement& element) {
  if (auto title = step_title(element); title && is_usable_title(element, *title)) return true;
  switch (element.kind) {
    case ElementKind::dialog:
    case ElementKind::taskbarButton:
    case ElementKind::tab:
    case ElementKind::tabBar:
    case ElementKind::window:
      return true;
    default:
      break;
  }
  if (element.recentDocument) return true;
  return element.kind == ElementKind::menuItem && element.identifier == kWindowListItemIdentifier;
}

bool is_meaningful_target(const std::optional<ClickedElement>& element) {
  return element && is_meaningful_target(*element);
}

}  // namespace recorder::capture::naming
