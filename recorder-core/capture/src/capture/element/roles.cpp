#include "recorder/capture/element/roles.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "capture/element/control_types.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::capture::element {
namespace {

using platform::desktop::Element;
using platform::desktop::ExpandState;
using platform::desktop::Form;
using platform::desktop::Property;

using namespace control_types;

// Control types whose role needs no fact: type, role, subrole.
struct PlainRow {
  std::int32_t type;
  std::string_view role;
  std::string_view subrole;
};
constexpr std::array kPlainRows{
    PlainRow{50001, "AXGroup", ""},          PlainRow{50002, "AXCheckBox", ""},
    PlainRow{50004, "AXTextField", ""},      PlainRow{50005, "AXLink", ""},
    PlainRow{50006, "AXImage", ""},          PlainRow{50008, "AXList", ""},
    PlainRow{50009, "AXMenu", ""},           PlainRow{50010, "AXMenuBar", ""},
    PlainRow{50012, "AXProgressIndicator", ""}, PlainRow{50013, "AXRadioButton", ""},
    PlainRow{50014, "AXScrollBar", ""},      PlainRow{50015, "AXSlider", ""},
    PlainRow{50016, "AXIncrementor", ""},    PlainRow{50017, "AXGroup", ""},
    PlainRow{50018, "AXTabGroup", ""},       PlainRow{50019, "AXRadioButton", "AXTabButton"},
    PlainRow{50020, "AXStaticText", ""},     PlainRow{50022, "AXGroup", ""},
    PlainRow{50023, "AXOutline", ""},        PlainRow{50024, "AXRow", ""},
    PlainRow{50025, "AXUnknown", ""},        PlainRow{50026, "AXGroup", ""},
    PlainRow{50027, "AXValueIndicator", ""}, PlainRow{50028, "AXTable", ""},
    PlainRow{50029, "AXRow", ""},            PlainRow{50031, "AXMenuButton", ""},
    PlainRow{50033, "AXGroup", ""},          PlainRow{50034, "AXGroup", ""},
    PlainRow{50036, "AXTable", ""},          PlainRow{50037, "AXWindow", ""},
    PlainRow{50038, "AXSplitter", ""},       PlainRow{50039, "AXGroup", ""},
    PlainRow{50040, "AXToolbar", ""},
};

// A window button's subrole by its automation id, compared whole.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kWindowButtonIds{{
    {"Close", "AXCloseButton"},
    {"Minimize", "AXMinimizeButton"},
    {"Maximize", "AXZoomButton"},
    {"Maximize-Restore", "AXZoomButton"},
}};

struct KindRow {
  std::string_view role;
  ElementKind kind;
};
constexpr std::array kKindsByRole{
    KindRow{"AXBrowser", ElementKind::browser},
    KindRow{"AXButton", ElementKind::button},
    KindRow{"AXCell", ElementKind::cell},
    KindRow{"AXCheckBox", ElementKind::checkBox},
    KindRow{"AXColorWell", ElementKind::colourWell},
    KindRow{"AXColumn", ElementKind::column},
    KindRow{"AXComboBox", ElementKind::comboBox},
    KindRow{"AXDisclosureTriangle", ElementKind::disclosureTriangle},
    KindRow{"AXDrawer", ElementKind::drawer},
    KindRow{"AXGroup", ElementKind::group},
    KindRow{"AXHeading", ElementKind::heading},
    KindRow{"AXImage", ElementKind::image},
    KindRow{"AXDockItem", ElementKind::taskbarButton},
    KindRow{"AXLink", ElementKind::link},
    KindRow{"AXList", ElementKind::list},
    KindRow{"AXMenu", ElementKind::menu},
    KindRow{"AXMenuBar", ElementKind::menuBar},
    KindRow{"AXMenuBarItem", ElementKind::menuBarItem},
    KindRow{"AXMenuButton", ElementKind::menuButton},
    KindRow{"AXMenuItem", ElementKind::menuItem},
    KindRow{"AXOutline", ElementKind::outline},
    KindRow{"AXPopover", ElementKind::popover},
    KindRow{"AXPopUpButton", ElementKind::popUpButton},
    KindRow{"AXProgressIndicator", ElementKind::progressIndicator},
    KindRow{"AXRadioButton", ElementKind::radioButton},
    KindRow{"AXRadioGroup", ElementKind::radioGroup},
    KindRow{"AXRow", ElementKind::row},
    KindRow{"AXScrollArea", ElementKind::scrollArea},
    KindRow{"AXScrollBar", ElementKind::scrollBar},
    KindRow{"AXSheet", ElementKind::sheet},
    KindRow{"AXSlider", ElementKind::slider},
    KindRow{"AXSplitGroup", ElementKind::splitGroup},
    KindRow{"AXSplitter", ElementKind::splitter},
    KindRow{"AXStaticText", ElementKind::staticText},
    KindRow{"AXIncrementor", ElementKind::stepper},
    KindRow{"AXSwitch", ElementKind::switchControl},
    KindRow{"AXTab", ElementKind::tab},
    KindRow{"AXTabGroup", ElementKind::tabBar},
    KindRow{"AXTable", ElementKind::table},
    KindRow{"AXTextArea", ElementKind::textArea},
    KindRow{"AXTextField", ElementKind::textField},
    KindRow{"AXToolbar", ElementKind::toolbar},
    KindRow{"AXValueIndicator", ElementKind::valueIndicator},
    KindRow{"AXWebArea", ElementKind::webArea},
    KindRow{"AXWindow", ElementKind::window},
};

constexpr std::array<std::string_view, naming::kElementKindCount> kWordKeys{
    "steps.theBrowserView",     "steps.theButton",          "steps.theCell",
    "steps.theCheckbox",        "steps.theCloseButton",     "steps.theColourWell",
    "steps.theColumn",          "steps.theComboBox",        "steps.theWindow",
    "steps.theDisclosureTriangle", "steps.theDrawer",       "steps.theFullScreenButton",
    "steps.theGroup",           "steps.theHeading",         "steps.theImage",
    "steps.theTaskbarButton",   "steps.theLink",            "steps.theList",
    "steps.theMenu",            "steps.theMenuBar",         "steps.theMenuBarItem",
    "steps.theMenuButton",      "steps.theMenuItem",        "steps.theMinimizeButton",
    "steps.theOutline",         "steps.theControl",         "steps.thePopUpButton",
    "steps.theProgressIndicator", "steps.theRadioButton",   "steps.theRadioGroup",
    "steps.theRow",             "steps.theScrollArea",      "steps.theScrollBar",
    "steps.theSearchField",     "steps.thePasswordField",   "steps.theSheet",
    "steps.theSlider",          "steps.theControl",         "steps.theSplitter",
    "steps.theLabel",           "steps.theTrayItem",        "steps.theStepper",
    "steps.theSwitch",          "steps.theTab",             "steps.theTabBar",
    "steps.theTable",           "steps.theTextArea",        "steps.theTextField",
    "steps.theToolbar",         "steps.theValueIndicator",  "steps.theWebPage",
    "steps.theWindow",          "steps.theControl",
};

Form form_of(const ElementHandle& e) { return e.cached ? Form::cached : Form::current; }

template <class T>
std::optional<T> read_as(const ElementHandle& e, Property property, Form form) {
  if (!e.automation || !e.element) return std::nullopt;
  auto value = e.automation->read(e.element, property, form);
  if (!value) return std::nullopt;
  const T* got = std::get_if<T>(&*value);
  if (!got) return std::nullopt;
  return *got;
}

// A text by the text rule: blank counts as absent.
std::optional<std::string> read_text(const ElementHandle& e, Property property, Form form) {
  auto text = read_as<std::string>(e, property, form);
  if (!text || recorder::text::is_blank(*text)) return std::nullopt;
  return text;
}

bool read_flag(const ElementHandle& e, Property property, Form form) {
  return read_as<bool>(e, property, form).value_or(false);
}

std::optional<Element> live_parent(const ElementHandle& e) {
  if (!e.automation || !e.element) return std::nullopt;
  auto parent = e.automation->parent(e.element);
  if (!parent || !*parent) return std::nullopt;
  return **parent;
}

std::optional<std::string_view> window_button_subrole(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& [name, subrole] : kWindowButtonIds) {
    if (*id == name) return subrole;
  }
  return std::nullopt;
}

ElementClass with(std::string_view role, std::optional<std::string_view> subrole, std::optional<std::int32_t> type) {
  ElementClass c;
  c.role = std::string(role);
  if (subrole && !subrole->empty()) c.subrole = std::string(*subrole);
  c.controlType = type;
  return c;
}

}  // namespace

RoleFacts read_role_facts(const ElementHandle& element, bool subrole_asked,
                          const platform::desktop::Desktop& desktop) {
  RoleFacts facts;
  const Form form = form_of(element);
  facts.control_type = read_as<std::int32_t>(element, Property::control_type, form);
  if (!facts.control_type) return facts;
  const std::int32_t type = *facts.control_type;
  // The class name is read at most once, by the first fact that needs it.
  std::optional<std::optional<std::string>> class_name;
  auto class_of = [&]() -> const std::optional<std::string>& {
    if (!class_name) class_name = read_text(element, Property::class_name, form);
    return *class_name;
  };

  if (type == kButton) facts.toggle_switch = class_of() == "ToggleSwitch";
  if (type == kWindow) {
    facts.dialog = class_of() == "#32770" || read_flag(element, Property::is_dialog, Form::current);
  }
  facts.password = read_flag(element, Property::is_password, form);
  if (type == kComboBox || type == kDocument) {
    facts.editable_value = read_flag(element, Property::value_pattern_available, form) &&
                           !read_as<bool>(element, Property::value_read_only, form).value_or(true);
  }
  if (type == kDocument) {
    const auto& name = class_of();
    facts.browser_document =
        name && (name->starts_with(kChromiumDocumentPrefix) || name->starts_with(kMozillaDocumentPrefix));
  }
  if (type == kToolBar) {
    auto window = read_as<platform::desktop::WindowId>(element, Property::native_window, Form::current);
    if (window && *window != 0) {
      facts.popup_toolbar = desktop.window_root(*window) == *window && desktop.window_owner(*window).has_value();
    }
  }
  if (type == kMenuItem) {
    if (auto parent = live_parent(element)) {
      ElementHandle p{*parent, element.automation, false};
      facts.parent_is_menu_bar = read_as<std::int32_t>(p, Property::control_type, Form::current) == kMenuBar;
    }
  }
  if (type == kButton) {
    if (class_of() == "Taskbar.TaskListButtonAutomationPeer") {
      facts.taskbar_button = true;
    } else {
      auto id = read_text(element, Property::automation_id, form);
      facts.taskbar_button = id && id->starts_with("Appid: ");
    }
  }
  if (subrole_asked) {
    if (type == kButton || type == kMenuItem) {
      facts.expands = read_flag(element, Property::expand_collapse_available, form);
    } else if (type == kListItem && !element.cached) {
      if (auto parent = live_parent(element)) {
        ElementHandle p{*parent, element.automation, false};
        facts.expands = read_as<std::int32_t>(p, Property::control_type, Form::current) == kComboBox &&
                        read_as<ExpandState>(p, Property::expand_collapse_state, Form::current) ==
                            ExpandState::collapsed;
      }
    }
  }
  facts.automation_id = read_text(element, Property::automation_id, form);
  return facts;
}

ElementClass role_of(const RoleFacts& facts) {
  if (!facts.control_type) return with("AXUnknown", std::nullopt, std::nullopt);
  const std::int32_t type = *facts.control_type;
  if (facts.password) return with("AXTextField", "AXSecureTextField", type);
  switch (type) {
    case kButton:
      if (facts.toggle_switch) return with("AXButton", "AXSwitch", type);
      if (facts.taskbar_button) return with("AXDockItem", std::nullopt, type);
      if (facts.expands) return with("AXButton", "AXExpands", type);
      return with("AXButton", window_button_subrole(facts.automation_id), type);
    case kComboBox:
      return with(facts.editable_value ? "AXComboBox" : "AXPopUpButton", std::nullopt, type);
    case kListItem:
      return with("AXRow", facts.expands ? std::optional<std::string_view>("AXExpands") : std::nullopt, type);
    case kMenuItem:
      if (facts.parent_is_menu_bar) return with("AXMenuBarItem", std::nullopt, type);
      return with("AXMenuItem", facts.expands ? std::optional<std::string_view>("AXExpands") : std::nullopt, type);
    case kToolBar:
      return with(facts.popup_toolbar ? "AXMenu" : "AXToolbar", std::nullopt, type);
    case kDocument:
      if (facts.browser_document) return with("AXWebArea", std::nullopt, type);
      return with(facts.editable_value ? "AXTextArea" : "AXWebArea", std::nullopt, type);
    case kWindow:
      return with("AXWindow", facts.dialog ? std::optional<std::string_view>("AXDialog") : std::nullopt, type);
    case kHeaderItem:
      return with("AXButton", window_button_subrole(facts.automation_id), type);
    default:
      break;
  }
  for (const PlainRow& row : kPlainRows) {
    if (row.type == type) return with(row.role, row.subrole, type);
  }
  return with("AXUnknown", std::nullopt, type);
}

ElementClass uia_role_to_ax_role(const ElementHandle& element, AttributeNames names,
                                 const platform::desktop::Desktop& desktop) {
  bool subrole_asked = std::find(names.begin(), names.end(), std::string_view("AXSubrole")) != names.end();
  return role_of(read_role_facts(element, subrole_asked, desktop));
}

ElementKind element_kind_of(std::string_view role, const std::optional<std::string>& subrole) {
  auto sub_is = [&](std::string_view s) { return subrole && *subrole == s; };
  if (role == "AXSecureTextField" || sub_is("AXSecureTextField")) return ElementKind::passwordField;
  if (role == "AXSearchField" || sub_is("AXSearchField")) return ElementKind::searchField;
  if (sub_is("AXToggle") || sub_is("AXSwitch")) return ElementKind::switchControl;
  if (sub_is("AXTabButton")) return ElementKind::tab;
  if (sub_is("AXZoomButton") || sub_is("AXFullScreenButton")) return ElementKind::fullScreenButton;
  if (sub_is("AXCloseButton")) return ElementKind::closeButton;
  if (sub_is("AXMinimizeButton")) return ElementKind::minimizeButton;
  if (role == "AXWindow" && (sub_is("AXDialog") || sub_is("AXSystemDialog"))) return ElementKind::dialog;
  if (role == "AXMenuBarItem" && sub_is("AXMenuExtra")) return ElementKind::trayItem;
  for (const KindRow& row : kKindsByRole) {
    if (row.role == role) return row.kind;
  }
  return ElementKind::unknown;
}

std::string_view element_kind_word_key(ElementKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kWordKeys.size() ? kWordKeys[index] : kWordKeys.back();
}

}  // namespace recorder::capture::element
