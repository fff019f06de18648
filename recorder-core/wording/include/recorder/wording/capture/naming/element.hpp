#pragma once

// The clicked element as step naming reads it, and the judgements made on
// its texts: which text may name the element in a step, which texts are
// dates, numbers or machine-made identifiers, where a container sits, and
// whether the element names the step by itself. The element reader fills
// the record and calls the same judgements while it describes an element.
//
// Texts are UTF-8. Character counts are Unicode scalar values; trimming
// removes Unicode White_Space. Everything here is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contracts/language.hpp"
#include "recorder/records/tables/blur_switches.hpp"

namespace recorder::capture::naming {

// The element kind, derived by the element reader from the AX-style role
// and subrole; the numbers are fixed (the role-noun table is indexed by
// them). Roles without a kind of their own are `unknown`.
enum class ElementKind : std::uint8_t {
  browser = 0,
  button = 1,
  cell = 2,
  checkBox = 3,
  closeButton = 4,
  colourWell = 5,
  column = 6,
  comboBox = 7,
  dialog = 8,
  disclosureTriangle = 9,
  drawer = 10,
  fullScreenButton = 11,
  group = 12,
  heading = 13,
  image = 14,
  taskbarButton = 15,
  link = 16,
  list = 17,
  menu = 18,
  menuBar = 19,
  menuBarItem = 20,
  menuButton = 21,
  menuItem = 22,
  minimizeButton = 23,
  outline = 24,
  popover = 25,
  popUpButton = 26,
  progressIndicator = 27,
  radioButton = 28,
  radioGroup = 29,
  row = 30,
  scrollArea = 31,
  scrollBar = 32,
  searchField = 33,
  passwordField = 34,
  sheet = 35,
  slider = 36,
  splitGroup = 37,
  splitter = 38,
  staticText = 39,
  trayItem = 40,
  stepper = 41,
  switchControl = 42,
  tab = 43,
  tabBar = 44,
  table = 45,
  textArea = 46,
  textField = 47,
  toolbar = 48,
  valueIndicator = 49,
  webArea = 50,
  window = 51,
  unknown = 52,
};

inline constexpr std::uint8_t kElementKindCount = 53;

// Buttons, boxes, links, menu items, fields, switches and tabs: a click on
// any other kind whose value reads as prose is a click on text.
bool is_control_kind(ElementKind kind);

// Where a menu item sits.
struct MenuPath {
  std::vector<std::string> titles;  // the menus above the item, outermost first
  friend bool operator==(const MenuPath&, const MenuPath&) = default;
};
struct MenuPopup {
  std::optional<std::string> place;
  friend bool operator==(const MenuPopup&, const MenuPopup&) = default;
};
struct ContextMenu {
  friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
};
using MenuContext = std::variant<std::monostate, MenuPath, MenuPopup, ContextMenu>;

// The identifier of the window-list items of a Window menu.
inline constexpr std::string_view kWindowListItemIdentifier = "makeKeyAndOrderFront:";

// The clicked element as naming reads it. Texts come clipped by the reader
// (120 characters); the label may hold line breaks.
struct ClickedElement {
  MenuContext menu;
  std::optional<std::string> value;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> placeholder;
  std::optional<std::string> helpText;
  std::optional<std::string> identifier;
  // An English place phrase ("the toolbar", "the sidebar", "the menu bar",
  // "the dialog", "the popover") or a window or panel title.
  std::optional<std::string> place;
  bool recentDocument = false;
  bool link = false;  // a link, or inside one
  ElementKind kind = ElementKind::unknown;
  friend bool operator==(const ClickedElement&, const ClickedElement&) = default;
};

// ------------------------------------------------------------ text tests

// A line feed, or seven words or more.
bool looks_like_prose(std::string_view text);

// True when the text is nothing but a date, a time or a number ("12:30",
// "Monday", "March 3, 2024", "1,234"); "12:30 PM" and "Room 12" are not.
bool is_date_time_or_number(std::string_view text);

// True when the text, trimmed, is empty or looks made by a program or a
// component library rather than written for people.
bool is_machine_identifier(std::string_view text);

// White-space runs collapsed to one space, trailing ".", ":" and "…"
// removed repeatedly, lower-cased: the form two titles are compared in.
std::string normalise_for_compare(std::string_view text);

// The same without the lower-casing: words joined by one space, then
// trailing ".", ":" and "…" dropped repeatedly.
std::string tidy_label(std::string_view text);

// The English place phrase of a container: "the dialog", "the menu bar",
// "the popover", "the toolbar", "the sidebar" for containers that say so,
// or a group's own short title; none otherwise.
std::optional<std::string> container_place(ElementKind kind, const std::optional<std::string>& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& identifier);

// ------------------------------------------------------------ element

// The element's own title: its label, else its description, placeholder,
// help text or a readable form of its identifier; a label that is a date,
// time or number only when nothing else serves.
std::optional<std::string> step_title(const ClickedElement& element);

// Whether the title may stand in a step name; false when it reads as a
// field's prompt ("Search…", "Type a message").
bool is_usable_title(const ClickedElement& element, std::string_view title);

// Whether the text is the choice a combo box or pop-up button shows (its
// value), which names the choice rather than the box.
bool names_shown_choice(const ClickedElement& element, std::string_view text);

// The element without every text that holds personal information the
// recording blurs; a menu path goes as a whole.
ClickedElement mask_clicked_element(ClickedElement element, tables::UnblurredSet unblurred);

// Whether the element names its step by itself, so that no label is
// looked for in the recognised text.
bool is_meaningful_target(const ClickedElement& element);
bool is_meaningful_target(const std::optional<ClickedElement>& element);

// The title of a plain click on the element, for naming a drag: none for
// an element that names no step, and none when the title holds personal
// information the recording blurs. Without a language, the process's
// language in force (English until it is settled).
std::optional<std::string> element_title_unless_masked(const ClickedElement& element,
                                                       tables::UnblurredSet unblurred,
                                                       contracts::UiLanguage language);
std::optional<std::string> element_title_unless_masked(const ClickedElement& element,
                                                       tables::UnblurredSet unblurred);

}  // namespace recorder::capture::naming
