#include <array>
#include <cmath>

#include "platform/clock.hpp"
#include "attribute_reads.hpp"
#include "recorder/capture/element/facts.hpp"

namespace recorder::capture::element {
namespace {

using reads::read;
using reads::text_of;
using reads::frame_of;
using reads::is_text_entry;
using reads::never_stop;

bool within_one(const Box& a, const Box& b) {
  return std::abs(a.x - b.x) <= 1.0 && std::abs(a.y - b.y) <= 1.0 && std::abs(a.width - b.width) <= 1.0 &&
         std::abs(a.height - b.height) <= 1.0;
}

}  // namespace

Instant lookup_now() { return platform::clock().steady_now(); }
bool deadline_passed(Instant deadline) { return lookup_now() >= deadline; }
StopTest stop_at(Instant deadline) {
  return [deadline](const ElementNode&) { return deadline_passed(deadline); };
}

std::optional<std::vector<masking::AncestorRole>> ancestor_roles(ElementReader& reader, const ElementNode& node,
                                                                 const StopTest& stop) {
  std::vector<masking::AncestorRole> list;
  std::optional<ElementNode> current = node;
  while (current) {
    if (stop && stop(*current)) return std::nullopt;
    auto v = read(reader, *current, std::array<std::string_view, 3>{"AXRole", "AXSubrole", "AXParent"});
    const std::string* role = v[0].text();
    if (!role || *role == "AXApplication" || *role == "AXWindow") return list;
    auto subrole = text_of(v[1]);
    list.push_back({*role, subrole});
    if (is_text_entry(*role, subrole) || list.size() == 4) return list;
    if (const ElementHandle* parent = v[2].element()) {
      current = ElementNode{*parent};
    } else {
      current.reset();
    }
  }
  return list;
}

std::optional<std::string> value_text(ElementReader& reader, const ElementNode& node) {
  return text_of(read(reader, node, std::array<std::string_view, 1>{"AXValue"})[0]);
}

ToggleAnswer toggle_state(ElementReader& reader, const ElementNode& node, std::string_view role,
                          const std::optional<std::string>& subrole) {
  bool toggles = role == "AXSwitch" || role == "AXToggle" || role == "AXCheckBox" || subrole == "AXSwitch";
  if (!toggles) return ToggleAnswer::cannot_tell;
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXValue"});
  const double* n = v[0].number();
  if (!n) return ToggleAnswer::cannot_tell;
  return *n != 0 ? ToggleAnswer::on : ToggleAnswer::off;
}

ToggleAnswer toggle_state_of_node(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXSubrole"});
  const std::string* role = v[0].text();
  if (!role) return ToggleAnswer::cannot_tell;
  return toggle_state(reader, node, *role, text_of(v[1]));
}

bool element_contains_point(ElementReader& reader, const ElementNode& node, double x, double y) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
  auto f = frame_of(v[0], v[1]);
  if (!f) return false;
  return x >= f->x && y >= f->y && x < f->x + f->width && y < f->y + f->height;
}

std::optional<std::string> read_caption(ElementReader& reader, const ElementNode& node, const StopTest& stop) {
  if (stop && stop(node)) return std::nullopt;
  auto kinds = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXSubrole"});
  const std::string* role = kinds[0].text();
  if (!role) return std::nullopt;
  auto subrole = text_of(kinds[1]);
  if (is_text_entry(*role, subrole) || *role == "AXWindow" || *role == "AXWebArea" ||
      subrole == "AXDocumentDockItem" || subrole == "AXMinimizedWindowDockItem") {
    return std::nullopt;
  }
  auto texts = read(reader, node, std::array<std::string_view, 3>{"AXTitle", "AXDescription", "AXParent"});
  if (const std::string* title = texts[0].text()) {
    if (auto caption = tidy_label_text(*title)) return caption;
  }
  if (const std::string* description = texts[1].text()) {
    if (auto caption = tidy_label_text(*description)) return caption;
  }
  if (*role != "AXStaticText") return std::nullopt;
  std::vector<masking::AncestorRole> ancestors;
  if (const ElementHandle* parent = texts[2].element()) {
    auto found = ancestor_roles(reader, ElementNode{*parent}, stop);
    if (!found) return std::nullopt;
    ancestors = std::move(*found);
  }
  std::optional<std::string_view> sub = subrole ? std::optional<std::string_view>(*subrole) : std::nullopt;
  if (masking::is_text_entry_element("AXStaticText", sub, ancestors, false)) return std::nullopt;
  auto value = value_text(reader, node);
  if (!value) return std::nullopt;
  return tidy_label_text(*value);
}

std::optional<std::string> read_node_help(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXHelp"});
  const std::string* help = v[0].text();
  if (!help) return std::nullopt;
  return tidy_label_text(*help);
}

std::optional<Box> read_node_frame(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
  return frame_of(v[0], v[1]);
}

bool has_text_entry_role(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXSubrole"});
  const std::string* role = v[0].text();
  return role && is_text_entry(*role, text_of(v[1]));
}

TextEntryAnswer is_inside_text_entry(ElementReader& reader, const ElementNode& node, const StopTest& stop) {
  if (stop && stop(node)) return TextEntryAnswer::undecided;
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXParent"});
  std::vector<masking::AncestorRole> ancestors;
  if (const ElementHandle* parent = v[0].element()) {
    auto found = ancestor_roles(reader, ElementNode{*parent}, stop);
    if (!found) return TextEntryAnswer::undecided;
    ancestors = std::move(*found);
  }
  for (std::size_t i = 0; i < ancestors.size() && i < 4; ++i) {
    if (is_text_entry(ancestors[i].role, ancestors[i].subrole)) return TextEntryAnswer::yes;
  }
  return TextEntryAnswer::no;
}

bool is_window_with_frame(ElementReader& reader, const std::optional<Box>& frame,
                          const std::optional<ElementNode>& element) {
  if (!element) return false;
  auto v = read(reader, *element, std::array<std::string_view, 3>{"AXRole", "AXPosition", "AXSize"});
  const std::string* role = v[0].text();
  auto window = frame_of(v[1], v[2]);
  return role && *role == "AXWindow" && frame && window && within_one(*frame, *window);
}

bool is_window_title_text(ElementReader& reader, std::string_view role, const std::optional<Box>& bounds,
                          const std::optional<ElementNode>& window) {
  if (role != "AXStaticText" || !window || !bounds) return false;
  auto v = read(reader, *window, std::array<std::string_view, 2>{"AXRole", "AXPosition"});
  const std::string* window_role = v[0].text();
  if (!window_role || *window_role != "AXWindow" || !v[1].point()) return false;
  double line = v[1].point()->y + 14.0;
  return bounds->y <= line && line <= bounds->y + bounds->height;
}

std::vector<ElementHandle> same_frame_siblings(ElementReader& reader, const ElementHandle& element,
                                               const std::optional<Box>& frame, std::size_t& reads,
                                               const StopTest& stop) {
  std::vector<ElementHandle> found;
  if (!frame) return found;
  const ElementNode self{element};
  if (stop && stop(self)) return found;
  auto v = read(reader, self, std::array<std::string_view, 2>{"AXChildren", "AXParent"});
  ++reads;
  const ElementHandle* parent = v[1].element();
  if (!parent || (v[0].elements() && !v[0].elements()->empty())) return found;
  auto siblings = read(reader, ElementNode{*parent}, std::array<std::string_view, 1>{"AXChildren"});
  ++reads;
  const auto* children = siblings[0].elements();
  if (!children) return found;
  for (std::size_t i = 0; i < children->size() && i < 16; ++i) {
    const ElementHandle& child = (*children)[i];
    if (child.automation) {
      auto same = child.automation->compare(child.element, element.element);
      if (same && *same) continue;
    }
    if (stop && stop(ElementNode{child})) break;
    ++reads;
    auto g = read(reader, ElementNode{child}, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
    auto f = frame_of(g[0], g[1]);
    if (f && within_one(*f, *frame)) found.push_back(child);
  }
  return found;
}

std::optional<std::string> find_child_file_name(ElementReader& reader, const ElementNode& node, int depth,
                                                std::size_t& examined, const StopTest& stop) {
  if (stop && stop(node)) return std::nullopt;
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXChildren"});
  const auto* children = v[0].elements();
  if (!children) return std::nullopt;
  for (const ElementHandle& child : *children) {
    if (examined >= 6) return std::nullopt;
    const ElementNode c{child};
    if (stop && stop(c)) return std::nullopt;
    ++examined;
    auto r = read(reader, c, std::array<std::string_view, 1>{"AXRole"});
    const std::string* role = r[0].text();
    if (depth >= 2 && role && *role == "AXCell") {
      if (auto name = find_child_file_name(reader, c, 1, examined, stop)) return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> row_label_text(ElementReader& reader, const ElementNode& node, const StopTest& stop) {
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXRole"});
  const std::string* role = v[0].text();
  if (!role || (*role != "AXRow" && *role != "AXCell")) return std::nullopt;
  std::size_t examined = 0;
  return find_child_file_name(reader, node, *role == "AXRow" ? 2 : 1, examined, stop ? stop : StopTest(never_stop));
}

}  // namespace recorder::capture::element
