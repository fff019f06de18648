#include "roles.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace platform::desktop::x11::atspi {

namespace {

// Control types of the automation vocabulary.
enum Type : std::int32_t {
  kButton = 50000,
  kCheckBox = 50002,
  kComboBox = 50003,
  kEdit = 50004,
  kHyperlink = 50005,
  kImage = 50006,
  kListItem = 50007,
  kList = 50008,
  kMenu = 50009,
  kMenuBar = 50010,
  kMenuItem = 50011,
  kProgressBar = 50012,
  kRadioButton = 50013,
  kScrollBar = 50014,
  kSlider = 50015,
  kSpinner = 50016,
  kStatusBar = 50017,
  kTab = 50018,
  kTabItem = 50019,
  kText = 50020,
  kToolBar = 50021,
  kToolTip = 50022,
  kTree = 50023,
  kTreeItem = 50024,
  kCustom = 50025,
  kGroup = 50026,
  kDataItem = 50029,
  kDocument = 50030,
  kWindow = 50032,
  kPane = 50033,
  kHeader = 50035,
  kTable = 50036,
  kSeparator = 50038,
};

// Every role with a control type of its own; a role not listed is Custom.
// A plain text is listed by itself below: it depends on being editable.
constexpr std::pair<std::uint32_t, std::int32_t> kRoles[] = {
    {ATSPI_ROLE_PUSH_BUTTON, kButton},
    {ATSPI_ROLE_TOGGLE_BUTTON, kButton},
    {kRoleSwitch, kButton},
    {ATSPI_ROLE_CHECK_BOX, kCheckBox},
    {ATSPI_ROLE_RADIO_BUTTON, kRadioButton},
    {ATSPI_ROLE_COMBO_BOX, kComboBox},
    {ATSPI_ROLE_ENTRY, kEdit},
    {ATSPI_ROLE_PASSWORD_TEXT, kEdit},
    {ATSPI_ROLE_SPIN_BUTTON, kSpinner},
    {ATSPI_ROLE_DOCUMENT_FRAME, kDocument},
    {ATSPI_ROLE_DOCUMENT_WEB, kDocument},
    {ATSPI_ROLE_DOCUMENT_TEXT, kDocument},
    {ATSPI_ROLE_LINK, kHyperlink},
    {ATSPI_ROLE_IMAGE, kImage},
    {ATSPI_ROLE_ICON, kImage},
    {ATSPI_ROLE_LIST, kList},
    {ATSPI_ROLE_LIST_BOX, kList},
    {ATSPI_ROLE_LIST_ITEM, kListItem},
    {ATSPI_ROLE_MENU_BAR, kMenuBar},
    {ATSPI_ROLE_MENU, kMenuItem},
    {ATSPI_ROLE_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_CHECK_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_RADIO_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_POPUP_MENU, kMenu},
    {ATSPI_ROLE_PROGRESS_BAR, kProgressBar},
    {ATSPI_ROLE_SCROLL_BAR, kScrollBar},
    {ATSPI_ROLE_SLIDER, kSlider},
    {ATSPI_ROLE_STATUS_BAR, kStatusBar},
    {ATSPI_ROLE_PAGE_TAB_LIST, kTab},
    {ATSPI_ROLE_PAGE_TAB, kTabItem},
    {ATSPI_ROLE_LABEL, kText},
    {ATSPI_ROLE_STATIC, kText},
    {ATSPI_ROLE_CAPTION, kText},
    {ATSPI_ROLE_HEADING, kText},
    {ATSPI_ROLE_PARAGRAPH, kText},
    {ATSPI_ROLE_TOOL_BAR, kToolBar},
    {ATSPI_ROLE_TOOL_TIP, kToolTip},
    {ATSPI_ROLE_TREE, kTree},
    {ATSPI_ROLE_TREE_TABLE, kTree},
    {ATSPI_ROLE_TREE_ITEM, kTreeItem},
    {ATSPI_ROLE_TABLE, kTable},
    {ATSPI_ROLE_TABLE_CELL, kDataItem},
    {ATSPI_ROLE_COLUMN_HEADER, kHeader},
    {ATSPI_ROLE_ROW_HEADER, kHeader},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, kHeader},
    {ATSPI_ROLE_TABLE_ROW_HEADER, kHeader},
    {ATSPI_ROLE_SEPARATOR, kSeparator},
    {ATSPI_ROLE_FRAME, kWindow},
    {ATSPI_ROLE_WINDOW, kWindow},
    {ATSPI_ROLE_DIALOG, kWindow},
    {ATSPI_ROLE_ALERT, kWindow},
    {ATSPI_ROLE_FILE_CHOOSER, kWindow},
    {ATSPI_ROLE_PANEL, kPane},
    {ATSPI_ROLE_FILLER, kPane},
    {ATSPI_ROLE_SCROLL_PANE, kPane},
    {ATSPI_ROLE_VIEWPORT, kPane},
    {ATSPI_ROLE_SPLIT_PANE, kPane},
    {ATSPI_ROLE_ROOT_PANE, kPane},
    {ATSPI_ROLE_GLASS_PANE, kPane},
    {ATSPI_ROLE_LAYERED_PANE, kPane},
    {ATSPI_ROLE_OPTION_PANE, kPane},
    {ATSPI_ROLE_DIRECTORY_PANE, kPane},
    {ATSPI_ROLE_DESKTOP_FRAME, kPane},
    {ATSPI_ROLE_GROUPING, kGroup},
    {ATSPI_ROLE_FORM, kGroup},
    {ATSPI_ROLE_SECTION, kGroup},
};

bool is_toggle_role(std::uint32_t role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_TOGGLE_BUTTON ||
         role == kRoleSwitch;
}

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::int32_t control_type(std::uint32_t role, States states) {
  if (role == ATSPI_ROLE_TEXT) return has(states, ATSPI_STATE_EDITABLE) ? kEdit : kText;
  for (const auto& [known, type] : kRoles) {
    if (known == role) return type;
  }
  return kCustom;
}

std::string class_name(std::uint32_t role, const std::optional<std::string>& class_attribute) {
  if (class_attribute && !class_attribute->empty()) return *class_attribute;
  if (role == kRoleSwitch) return "ToggleSwitch";
  return {};
}

bool expand_available(std::uint32_t role, States states, std::int32_t child_count) {
  if (has(states, ATSPI_STATE_EXPANDABLE)) return true;
  return (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_MENU) && child_count > 0;
}

bool menu_open(std::uint32_t role, States states, bool items_showing) {
  if (role != ATSPI_ROLE_MENU) return true;
  return has(states, ATSPI_STATE_EXPANDED) || has(states, ATSPI_STATE_SELECTED) || items_showing;
}

std::optional<ExpandState> expand_state(std::uint32_t role, States states, std::int32_t child_count,
                                        bool items_showing) {
  if (!expand_available(role, states, child_count)) return std::nullopt;
  if (has(states, ATSPI_STATE_EXPANDED)) return ExpandState::expanded;
  if (role == ATSPI_ROLE_MENU && menu_open(role, states, items_showing)) return ExpandState::expanded;
  if (has(states, ATSPI_STATE_EXPANDABLE) && child_count <= 0) return ExpandState::leaf;
  return ExpandState::collapsed;
}

std::optional<ToggleState> toggle_state(std::uint32_t role, States states) {
  if (!is_toggle_role(role)) return std::nullopt;
  if (has(states, ATSPI_STATE_CHECKED) || has(states, ATSPI_STATE_PRESSED)) return ToggleState::on;
  if (has(states, ATSPI_STATE_INDETERMINATE)) return ToggleState::indeterminate;
  return ToggleState::off;
}

bool is_dialog(std::uint32_t role, States states) {
  return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER ||
         has(states, ATSPI_STATE_MODAL);
}

bool value_read_only(bool has_editable_text, States states) {
  return !(has_editable_text && has(states, ATSPI_STATE_EDITABLE));
}

std::vector<std::int32_t> runtime_id(std::string_view bus_name, std::string_view path) {
  return {static_cast<std::int32_t>(fnv1a(bus_name)), static_cast<std::int32_t>(fnv1a(path))};
}

std::optional<Rect> screen_bounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  constexpr auto kNowhere = std::numeric_limits<std::int32_t>::min();
  if (x == kNowhere || y == kNowhere) return std::nullopt;
  return Rect{x, y, width, height};
}

namespace {
constexpr int kLargestScale = 4;
}  // namespace

Rect to_device(const Rect& own, int scale) {
  if (scale <= 1) return own;
  auto times = [scale](std::int32_t v) {
    const std::int64_t wide = std::int64_t{v} * scale;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  return Rect{times(own.x), times(own.y), times(own.width), times(own.height)};
}

Point to_own(Point device, int scale) {
  if (scale <= 1) return device;
  // Rounded down, as the toolkit maps a device pixel to the logical one
  // that holds it.
  auto floor_div = [scale](std::int32_t v) {
    return v >= 0 ? v / scale : -static_cast<std::int32_t>((-std::int64_t{v} + scale - 1) / scale);
  };
  return Point{floor_div(device.x), floor_div(device.y)};
}

namespace {
bool covers_at(const Rect& own, const Rect& shown, int scale) {
  if (own.width <= 0 || own.height <= 0 || shown.width <= 0 || shown.height <= 0) return false;
  const Rect device = to_device(own, scale);
  const std::int64_t slack = 2 * scale;
  auto close = [slack](std::int32_t a, std::int32_t b) { return std::abs(std::int64_t{a} - b) <= slack; };
  return close(device.x, shown.x) && close(device.y, shown.y) && close(device.width, shown.width) &&
         close(device.height, shown.height);
}
}  // namespace

std::optional<int> scale_among(const std::vector<Rect>& owns, const std::vector<Rect>& shown, int desktop_scale) {
  for (int scale : {1, desktop_scale}) {
    if (scale < 1 || scale > kLargestScale) continue;
    for (const Rect& own : owns) {
      for (const Rect& window : shown) {
        if (covers_at(own, window, scale)) return scale;
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform::desktop::x11::atspi
