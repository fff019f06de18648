#include <algorithm>
#include <array>
#include <cmath>

#include "attribute_reads.hpp"
#include "contracts/measures.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/roles.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::element {
namespace {

using reads::read;
using reads::text_of;
using reads::frame_of;
using reads::node_of;
using reads::is_text_entry;

using naming::ElementKind;

constexpr std::size_t kTextMax = 120;
constexpr int kMostAncestors = 8;

std::optional<std::string> clipped(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return recorder::text::clip_text(*text, kTextMax);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Whether the text holds personal information of any kind but a bare
// locality.
bool holds_personal_text(std::string_view text) {
  auto spans = masking::find_personal_spans(text);
  return std::any_of(spans.begin(), spans.end(),
                     [](const masking::PersonalSpan& s) { return s.kind != masking::SpanKind::locality; });
}

// The kinds whose label is dropped when it reads as prose: those that are
// no control of their own.
bool label_may_be_prose(ElementKind kind) {
  constexpr std::array kNoControl{
      ElementKind::browser,    ElementKind::cell,       ElementKind::colourWell, ElementKind::column,
      ElementKind::dialog,     ElementKind::drawer,     ElementKind::group,      ElementKind::heading,
      ElementKind::image,      ElementKind::list,       ElementKind::menu,       ElementKind::menuBar,
      ElementKind::outline,    ElementKind::popover,    ElementKind::progressIndicator, ElementKind::radioGroup,
      ElementKind::row,        ElementKind::scrollArea, ElementKind::scrollBar,  ElementKind::sheet,
      ElementKind::slider,     ElementKind::splitGroup, ElementKind::splitter,   ElementKind::staticText,
      ElementKind::stepper,    ElementKind::tabBar,     ElementKind::table,
  };
  if (static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ElementKind::toolbar)) return true;
  return std::find(kNoControl.begin(), kNoControl.end(), kind) != kNoControl.end();
}

bool is_dialog_subrole(const std::optional<std::string>& subrole) {
  return subrole == "AXDialog" || subrole == "AXSystemDialog";
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The menus above a menu item: the path from the menu bar, the control
// that opened it, or a context menu.
naming::MenuContext menu_context_of(ElementReader& reader, const std::optional<ElementNode>& parent) {
  std::vector<std::string> titles;
  std::optional<ElementNode> at = parent;
  for (int i = 0; i < kMostAncestors && at; ++i) {
    auto v = read(reader, *at, std::array<std::string_view, 4>{"AXRole", "AXTitle", "AXDescription", "AXParent"});
    const std::string* role = v[0].text();
    if (!role) break;
    if (*role == "AXMenu") {
      // Menus only lead on.
    } else if (*role == "AXMenuItem" || *role == "AXMenuBarItem") {
      if (auto title = clipped(text_of(v[1]))) titles.push_back(*title);
      if (*role == "AXMenuBarItem") {
        std::reverse(titles.begin(), titles.end());
        return naming::MenuPath{std::move(titles)};
      }
    } else if (*role == "AXMenuBar") {
      std::reverse(titles.begin(), titles.end());
      return naming::MenuPath{std::move(titles)};
    } else if (*role == "AXComboBox" || *role == "AXMenuButton" || *role == "AXPopUpButton") {
      return naming::MenuPopup{clipped(text_of(v[2]))};
    } else {
      break;
    }
    at = node_of(v[3]);
  }
  return naming::ContextMenu{};
}

// The part of the screen the element sits in, and whether that is a
// dialog, sheet or popover.
void place_on_surface(ElementReader& reader, ElementFacts& facts, const std::optional<ElementNode>& parent,
                      const StopTest& stop) {
  std::optional<ElementNode> at = parent;
  std::optional<Box> came_through = facts.bounds;
  for (int i = 0; i < kMostAncestors && at; ++i) {
    if (stop && stop(*at)) return;
    auto v = read(reader, *at,
                  std::array<std::string_view, 7>{"AXRole", "AXSubrole", "AXDescription", "AXIdentifier", "AXPosition",
                                                  "AXSize", "AXParent"});
    const std::string* role = v[0].text();
    if (!role) return;
    auto subrole = text_of(v[1]);
    auto description = text_of(v[2]);
    auto identifier = text_of(v[3]);
    auto bounds = frame_of(v[4], v[5]);
    auto next = node_of(v[6]);
    if ((*role == "AXWindow" && !is_dialog_subrole(subrole)) || *role == "AXApplication") return;
    if (*role == "AXSplitGroup") {
      auto names_sidebar = [](const std::optional<std::string>& t) {
        return t && lower_ascii(*t).find("sidebar") != std::string::npos;
      };
      if ((names_sidebar(description) || names_sidebar(identifier)) && came_through && bounds && bounds->width > 0 &&
          came_through->x >= bounds->x - 1 &&
          came_through->x + came_through->width <= bounds->x + bounds->width / 2 + 1) {
        facts.surface_phrase = "the sidebar";
        return;
      }
    }
    ElementKind kind = element_kind_of(*role, subrole);
    std::optional<std::string> group_title;
    if (*role == "AXGroup") group_title = text_of(read(reader, *at, std::array<std::string_view, 1>{"AXTitle"})[0]);
    auto phrase = naming::container_place(kind, group_title, description, identifier);
    if (phrase && group_title && is_window_with_frame(reader, bounds, next)) phrase.reset();
    bool dialog_window = *role == "AXWindow" && is_dialog_subrole(subrole);
    if (phrase || dialog_window || *role == "AXSheet") {
      if (phrase) facts.surface_phrase = phrase;
      if (dialog_window || *role == "AXSheet" || (*role == "AXPopover" && phrase)) facts.placement = kPlacementDialog;
      return;
    }
    came_through = bounds;
    at = next;
  }
}

}  // namespace

bool has_clear_recent_documents(ElementReader& reader, const std::vector<ElementHandle>& children, std::size_t count) {
  std::size_t looked = 0;
  for (auto it = children.rbegin(); it != children.rend() && looked < count; ++it, ++looked) {
    auto v = read(reader, ElementNode{*it}, std::array<std::string_view, 1>{"AXIdentifier"});
    const std::string* id = v[0].text();
    if (id && *id == "clearRecentDocuments:") return true;
  }
  return false;
}

std::optional<ElementFacts> element_attributes(ElementReader& reader, const ElementHandle& element, bool no_values,
                                               const StopTest& stop) {
  const ElementNode self{element};
  auto first = read(reader, self,
                    std::array<std::string_view, 9>{"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXHelp",
                                                    "AXIdentifier", "AXPosition", "AXSize", "AXParent"});
  const std::string* role_text = first[0].text();
  if (!role_text) return std::nullopt;
  ElementFacts facts;
  facts.role = *role_text;
  facts.subrole = text_of(first[1]);
  const std::string& role = facts.role;
  const auto& subrole = facts.subrole;
  auto title = text_of(first[2]);
  auto description = text_of(first[3]);
  auto help = text_of(first[4]);
  auto identifier = text_of(first[5]);
  facts.bounds = frame_of(first[6], first[7]);
  auto parent = node_of(first[8]);
  facts.secure = role == "AXSecureTextField" || subrole == "AXSecureTextField";
  facts.raw_identifier = clipped(identifier);
  const ElementKind own_kind = element_kind_of(role, subrole);

  // A static text showing its window's title stands for the window.
  const bool window_title = is_window_title_text(reader, role, facts.bounds, parent);

  if (role == "AXMenuItem") {
    if (identifier == "_openRecentDocument:") {
      facts.recent_document = true;
    } else if (identifier != "clearRecentDocuments:" && parent) {
      auto siblings = read(reader, *parent, std::array<std::string_view, 1>{"AXChildren"});
      if (const auto* list = siblings[0].elements()) facts.recent_document = has_clear_recent_documents(reader, *list, 3);
    }
  }

  const bool own_texts_dropped =
      window_title || facts.recent_document || role == "AXWebArea" || role == "AXWindow" ||
      subrole == "AXDocumentDockItem" || subrole == "AXMinimizedWindowDockItem" ||
      (own_kind == ElementKind::menuItem && identifier == naming::kWindowListItemIdentifier) ||
      (role == "AXGroup" && title && is_window_with_frame(reader, facts.bounds, parent));
  if (own_texts_dropped) {
    title.reset();
    description.reset();
    help.reset();
  }
  if (own_kind == ElementKind::tab) help.reset();
  auto name = clipped(title);
  if (!name) name = clipped(description);
  facts.description = clipped(description);
  facts.help = clipped(help);

  std::optional<std::string> placeholder, file_name;
  std::optional<ElementNode> title_element;
  if (!own_texts_dropped && subrole != "AXSecureTextField") {
    auto read_three = [&] {
      auto v = read(reader, self, std::array<std::string_view, 3>{"AXPlaceholderValue", "AXFilename", "AXTitleUIElement"});
      placeholder = text_of(v[0]);
      file_name = text_of(v[1]);
      title_element = node_of(v[2]);
    };
    auto read_placeholder = [&] {
      placeholder = text_of(read(reader, self, std::array<std::string_view, 1>{"AXPlaceholderValue"})[0]);
    };
    if (is_text_entry(role, subrole)) {
      if (name) {
        read_placeholder();
      } else {
        read_three();
      }
    } else if (!name) {
      read_three();
    } else if (naming::is_date_time_or_number(*name)) {
      read_placeholder();
    }
  }
  placeholder = clipped(placeholder);
  file_name = clipped(file_name);
  facts.placeholder = placeholder;

  // Whether the text sits in a field or a link decides its label and value.
  if (role == "AXStaticText") {
    auto editable = read(reader, self, std::array<std::string_view, 1>{"AXEditableAncestor"});
    if (editable[0].element()) {
      facts.editable_ancestor = true;
    } else {
      std::optional<std::vector<masking::AncestorRole>> ancestors;
      if (parent) {
        ancestors = ancestor_roles(reader, *parent, stop);
      } else {
        ancestors.emplace();
      }
      if (ancestors) {
        facts.inside_link = std::any_of(ancestors->begin(), ancestors->end(),
                                        [](const masking::AncestorRole& a) { return a.role == "AXLink"; });
        bool in_field = false;
        for (std::size_t i = 0; i < ancestors->size() && i < 4; ++i) {
          in_field = in_field || is_text_entry((*ancestors)[i].role, (*ancestors)[i].subrole);
        }
        facts.plain_target = !in_field;
        facts.ancestor_roles = std::move(*ancestors);
      }
    }
  }

  const auto button_label = window_button_label(subrole);
  if (!name && !placeholder && !file_name && !own_texts_dropped && subrole != "AXSecureTextField" && !button_label &&
      !no_values &&
      !masking::is_text_entry_element(role, view_of(subrole), facts.ancestor_roles, facts.editable_ancestor)) {
    facts.value = value_text(reader, self);
  }

  LabelCandidates candidates;
  candidates.role = role;
  candidates.subrole = subrole;
  candidates.title = title;
  candidates.description = description;
  candidates.placeholder = placeholder;
  if (!placeholder && title_element) candidates.titleElementLabel = clipped(read_caption(reader, *title_element, stop));
  candidates.value = clipped(facts.value);
  if ((role == "AXRow" || role == "AXCell") && !name && !candidates.value && !candidates.titleElementLabel) {
    candidates.rowText = row_label_text(reader, self, stop);
  }
  candidates.windowButtonName = button_label;
  candidates.ancestors = facts.ancestor_roles;
  candidates.editableAncestor = facts.editable_ancestor;
  if (auto label = element_label(candidates)) {
    facts.label = label->text;
    facts.label_source = static_cast<std::uint8_t>(label->source);
  }

  if (role == "AXMenuItem" || role == "AXMenuBarItem") {
    facts.placement = kPlacementMenu;
    if (role == "AXMenuItem") facts.menu = menu_context_of(reader, parent);
  } else if (role != "AXDockItem") {
    place_on_surface(reader, facts, parent, stop);
  }

  facts.kind = window_title ? ElementKind::window : own_kind;

  if (facts.label) {
    bool keep = true;
    if (!facts.inside_link && label_may_be_prose(facts.kind) && naming::looks_like_prose(*facts.label)) keep = false;
    if (keep && holds_personal_text(*facts.label)) keep = false;
    if (keep) {
      std::string shown = *facts.label;
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      facts.shown_label = std::move(shown);
    }
  }

  if (identifier) {
    std::string id(contracts::trim_white_space(*identifier));
    bool keep = !id.empty();
    if (keep && role != "AXDockItem" && naming::is_machine_identifier(id)) keep = false;
    if (keep && (id.find(';') != std::string::npos || id.find('=') != std::string::npos)) keep = false;
    if (keep && lower_ascii(id).find("value:") != std::string::npos) keep = false;
    if (keep && holds_personal_text(id)) keep = false;
    if (keep) facts.identifier = std::move(id);
  }

  if (facts.kind == ElementKind::switchControl) facts.switch_state = toggle_state(reader, self, role, subrole);
  return facts;
}

}  // namespace recorder::capture::element
