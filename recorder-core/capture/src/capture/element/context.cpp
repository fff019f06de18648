#include "recorder/capture/element/context.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "capture/element/control_types.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/roles.hpp"
#include "recorder/capture/element/tree.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace recorder::capture::element {
namespace {

namespace desk = platform::desktop;
using desk::Form;
using desk::Property;

using namespace control_types;
constexpr std::string_view kMenuWindowClass = "#32768";

std::int32_t clamp_round(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

bool holds_physical(const MonitorEntry& m, double x, double y) {
  return m.left <= x && x < double(m.left) + m.width && m.top <= y && y < double(m.top) + m.height;
}

std::optional<std::int32_t> control_type_of(const ElementHandle& e) {
  if (!e.automation || !e.element) return std::nullopt;
  auto type = e.automation->read(e.element, Property::control_type, e.cached ? Form::cached : Form::current);
  if (!type) return std::nullopt;
  const auto* t = std::get_if<std::int32_t>(&*type);
  return t ? std::optional(*t) : std::nullopt;
}

bool names_geometry(AttributeNames names) {
  return std::any_of(names.begin(), names.end(), [](std::string_view n) { return n == "AXPosition" || n == "AXSize"; });
}

}  // namespace

std::vector<MonitorEntry> monitor_entries(const std::vector<desk::Display>& displays) {
  std::vector<MonitorEntry> monitors;
  for (const auto& d : displays) {
    if (!(d.scale > 0)) continue;
    monitors.push_back({d.scale, d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height});
  }
  return monitors;
}

std::optional<desk::Point> physical_point(const std::vector<MonitorEntry>& monitors, double x, double y) {
  for (const MonitorEntry& m : monitors) {
    if (m.left <= x && x < m.left + m.width / m.scale && m.top <= y && y < m.top + m.height / m.scale) {
      return desk::Point{clamp_round((x - m.left) * m.scale + m.left), clamp_round((y - m.top) * m.scale + m.top)};
    }
  }
  return std::nullopt;
}

std::optional<Box> logical_bounds(const std::vector<MonitorEntry>& monitors, const desk::Rect& r) {
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  const MonitorEntry* chosen = nullptr;
  for (const MonitorEntry& m : monitors) {
    if (holds_physical(m, r.x, r.y)) {
      chosen = &m;
      break;
    }
  }
  if (!chosen) {
    double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    for (const MonitorEntry& m : monitors) {
      if (holds_physical(m, cx, cy)) {
        chosen = &m;
        break;
      }
    }
  }
  if (!chosen) return std::nullopt;
  const MonitorEntry& m = *chosen;
  return Box{(r.x - m.left) / m.scale + m.left, (r.y - m.top) / m.scale + m.top, r.width / m.scale,
             r.height / m.scale};
}

WindowUnderPoint window_under_point(const Desktop& desktop, const std::vector<MonitorEntry>& monitors, double x,
                                    double y) {
  WindowUnderPoint answer;
  auto point = physical_point(monitors, x, y);
  if (!point) return answer;
  auto hit = desktop.window_from_point(*point);
  if (!hit || *hit == 0) return answer;
  auto top = desktop.window_root(*hit);
  if (top && *top != 0) answer.top = *top;
  std::optional<WindowId> at = hit;
  // The chain is short; the bound only guards against a cycle.
  for (int steps = 0; at && *at != 0 && steps < 64; ++steps) {
    auto pid = desktop.window_process(*at);
    if (pid && *pid > 0 && *pid <= std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
      answer.processes.push_back(static_cast<std::int32_t>(*pid));
    }
    if (top && *at == *top) break;
    at = desktop.window_parent(*at);
  }
  if (top && *top != 0) {
    if (auto app = windows::app_process_of_window(desktop, *top)) answer.root_app = static_cast<std::int32_t>(*app);
    auto name = desktop.window_class(*top).value_or("");
    answer.taskbar = name == "Shell_TrayWnd" || name == "Shell_SecondaryTrayWnd";
  }
  return answer;
}

std::optional<WindowId> top_window_at(const Desktop& desktop, double x, double y) {
  auto point = physical_point(monitor_entries(desktop.displays()), x, y);
  if (!point) return std::nullopt;
  auto hit = desktop.window_from_point(*point);
  if (!hit || *hit == 0) return std::nullopt;
  auto top = desktop.window_root(*hit);
  if (!top || *top == 0) return std::nullopt;
  return top;
}

bool window_chain_has_process(const WindowUnderPoint& windows, bool pid_known, std::int32_t pid,
                              std::int32_t app_pid) {
  if (!pid_known || windows.root_app != app_pid) return false;
  return std::find(windows.processes.begin(), windows.processes.end(), pid) != windows.processes.end();
}

// ------------------------------------------------------------- the context

std::shared_ptr<AutomationRoot> AutomationRoot::build(Desktop& desktop) {
  auto automation = desktop.open_automation(desk::Timeouts{});
  if (!automation || !*automation) return nullptr;
  auto root = (*automation)->root();
  if (!root || root->empty()) return nullptr;
  return std::make_shared<AutomationRoot>(desktop, *automation, *root, monitor_entries(desktop.displays()));
}

AutomationRoot::AutomationRoot(Desktop& desktop, std::shared_ptr<desk::Automation> automation, desk::Element root,
                               std::vector<MonitorEntry> monitors)
    : desktop_(desktop), automation_(std::move(automation)), root_(std::move(root)), monitors_(std::move(monitors)) {}

std::optional<ElementHandle> AutomationRoot::element_from_point(double x, double y, bool with_facts) {
  auto point = physical_point(monitors_, x, y);
  if (!point) return std::nullopt;
  auto hit = with_facts ? automation_->element_from_point_cached(*point) : automation_->element_from_point(*point);
  if (!hit || !*hit || (*hit)->empty()) return std::nullopt;
  ElementHandle handle = live(**hit);
  // A backend that could not take the snapshot gave the live element.
  if (with_facts) handle.cached = handle.with_hit = automation_->read(**hit, Property::control_type, Form::cached).ok();
  if (is_popup_root_button(handle)) return parent_unless_root(handle);
  return handle;
}

std::optional<ElementHandle> AutomationRoot::parent_unless_root(const ElementHandle& element) {
  auto parent = automation_->parent(element.element);
  if (!parent || !*parent || (*parent)->empty()) return std::nullopt;
  auto same = automation_->compare(**parent, root_);
  if (same && *same) return std::nullopt;
  return live(**parent);
}

WindowUnderPoint AutomationRoot::window_under_point(double x, double y) const {
  return element::window_under_point(desktop_, monitors_, x, y);
}

std::optional<std::int32_t> AutomationRoot::process_of(const ElementHandle& element) const {
  if (!element.automation || !element.element) return std::nullopt;
  auto pid = element.automation->read(element.element, Property::process_id, Form::current);
  if (!pid) return std::nullopt;
  const auto* value = std::get_if<std::int32_t>(&*pid);
  if (!value || *value <= 0) return std::nullopt;
  return *value;
}

std::int32_t AutomationRoot::own_process() const { return static_cast<std::int32_t>(desktop_.own_process_id()); }

std::optional<ElementHandle> AutomationRoot::element_of_window(WindowId window, bool cached) {
  auto e = automation_->element_from_window(window, cached);
  if (!e || !*e || (*e)->empty()) return std::nullopt;
  return ElementHandle{**e, automation_, cached};
}

std::optional<ElementHandle> AutomationRoot::element_under_point_of_process(std::uint32_t process, double x,
                                                                           double y) {
  auto windows = window_under_point(x, y);
  auto hit = element_from_point(x, y);
  if (!hit) return std::nullopt;
  auto pid = process_of(*hit);
  if (!pid || *pid == own_process()) return std::nullopt;
  auto app = static_cast<std::int32_t>(process);
  if (*pid == app) return hit;
  if (window_chain_has_process(windows, true, *pid, app)) return hit;
  return std::nullopt;
}

std::vector<AttributeValue> AutomationRoot::read_ax_attributes(const ElementHandle& element, AttributeNames names) {
  return uia_attribute_values(names, element, uia_role_to_ax_role(element, names, desktop_), *this);
}

std::vector<AttributeValue> AutomationRoot::read_ax_attributes_of_node(const ElementNode& node,
                                                                       AttributeNames names) {
  if (const auto* app = std::get_if<ApplicationNode>(&node)) {
    // The application node answers its role and children only; its
    // children are those its windows show (menus first), then its menu bar.
    std::vector<AttributeValue> values(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "AXRole") values[i].value = std::string("AXApplication");
      if (names[i] == "AXChildren") values[i].value = application_children(app->process);
    }
    return values;
  }
  ElementHandle element = std::get<ElementHandle>(node);
  // Geometry is never taken from a snapshot older than the hit.
  if (names_geometry(names) && !element.with_hit) element.cached = false;
  return read_ax_attributes(element, names);
}

std::optional<Box> AutomationRoot::element_bounds(const ElementHandle& element) {
  if (!element.automation || !element.element) return std::nullopt;
  auto bounds = element.automation->read(element.element, Property::bounds,
                                         element.cached ? Form::cached : Form::current);
  if (!bounds) return std::nullopt;
  const auto* r = std::get_if<desk::Rect>(&*bounds);
  if (!r) return std::nullopt;
  return logical_bounds(monitors_, *r);
}

std::optional<ElementHandle> AutomationRoot::element_parent(const ElementHandle& element) {
  if (!element.automation || !element.element) return std::nullopt;
  auto parent = element.automation->parent(element.element);
  if (!parent || !*parent || (*parent)->empty()) return std::nullopt;
  return ElementHandle{**parent, element.automation, false};
}

std::vector<ElementHandle> AutomationRoot::element_children(const ElementHandle& element) {
  return element::element_children(element);
}

std::optional<std::vector<ElementNode>> AutomationRoot::showing_rows(const ElementNode& node, std::size_t limit) {
  const auto* handle = std::get_if<ElementHandle>(&node);
  if (!handle || !handle->automation || !handle->element) return std::nullopt;
  auto rows = handle->automation->showing_rows(handle->element, limit);
  if (!rows || !*rows) return std::nullopt;
  std::vector<ElementNode> out;
  out.reserve((*rows)->size());
  for (auto& row : **rows) out.emplace_back(ElementHandle{std::move(row), handle->automation, true});
  return out;
}

std::optional<std::uint8_t> AutomationRoot::element_toggle_value(const ElementHandle& element) {
  if (!element.automation || !element.element) return std::nullopt;
  auto state = element.automation->read(element.element, Property::toggle_state, Form::current);
  if (!state) return std::nullopt;
  const auto* s = std::get_if<desk::ToggleState>(&*state);
  if (!s) return std::nullopt;
  if (*s == desk::ToggleState::off) return 0;
  if (*s == desk::ToggleState::on) return 1;
  return std::nullopt;
}

std::vector<ElementHandle> AutomationRoot::application_children(std::uint32_t process) {
  return app_children(*this, process);
}

std::optional<std::string> AutomationRoot::placeholder(const ElementNode&) { return std::nullopt; }
std::optional<std::string> AutomationRoot::file_name(const ElementNode&) { return std::nullopt; }

std::optional<std::string> AutomationRoot::title_element_label(const ElementNode& node) {
  static constexpr std::string_view kNames[] = {"AXTitleUIElement"};
  auto values = read_ax_attributes_of_node(node, kNames);
  const ElementHandle* labeller = values[0].element();
  if (!labeller) return std::nullopt;
  return read_caption(*this, *labeller, [](const ElementNode&) { return false; });
}

bool AutomationRoot::is_large_static_text(const ElementNode& node, const AttributeValue& position,
                                          const AttributeValue& size) {
  static constexpr std::string_view kNames[] = {"AXRole", "AXParent"};
  auto values = read_ax_attributes_of_node(node, kNames);
  const std::string* role = values[0].text();
  if (!role) return false;
  std::optional<Box> bounds;
  if (position.point() && size.size()) {
    bounds = Box{position.point()->x, position.point()->y, size.size()->width, size.size()->height};
  }
  std::optional<ElementNode> parent;
  if (const ElementHandle* p = values[1].element()) parent = ElementNode{*p};
  return is_window_title_text(*this, *role, bounds, parent);
}

bool AutomationRoot::has_editable_ancestor(const ElementNode&) { return false; }

std::optional<std::string> AutomationRoot::row_label_text(const ElementNode& node) {
  return element::row_label_text(*this, node, [](const ElementNode&) { return false; });
}

std::shared_ptr<const ElementFacts> AutomationRoot::describe_element_node(const ElementNode& node,
                                                                          const StopTest& stop, bool) {
  const auto* element = std::get_if<ElementHandle>(&node);
  if (!element) return nullptr;
  auto facts = element_attributes(*this, *element, false, stop);
  if (!facts) return nullptr;
  return std::make_shared<const ElementFacts>(std::move(*facts));
}

std::optional<std::string> AutomationRoot::element_node_help(const ElementNode& node) {
  return read_node_help(*this, node);
}

// ------------------------------------------------------------ app elements

std::vector<WindowId> windows_of_process(Desktop& desktop, std::uint32_t process) {
  std::vector<WindowId> windows;
  for (const auto& entry : windows::list_visible_windows(desktop)) {
    if (entry.process_id == process) windows.push_back(entry.handle);
  }
  return windows;
}

std::optional<ElementHandle> menu_element_of_window(AutomationRoot& root, WindowId window) {
  Desktop& desktop = root.desktop();
  if (desktop.window_class(window).value_or("") == kMenuWindowClass) return root.element_of_window(window);
  auto owner = desktop.window_owner(window);
  if (!owner || *owner == 0) return std::nullopt;
  auto e = root.element_of_window(window);
  if (!e) return std::nullopt;
  return find_descendant_of_type(root, *e, kMenu, 32);
}

std::optional<ElementHandle> find_descendant_of_type(AutomationRoot& root, const ElementHandle& start,
                                                     std::int32_t control_type, std::size_t limit) {
  std::deque<std::pair<ElementHandle, int>> queue{{start, 0}};
  std::size_t visited = 0;
  while (!queue.empty() && visited < limit) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++visited;
    auto type = control_type_of(element);
    if (type == control_type) return element;
    if (type == kTitleBar || depth > 3) continue;
    for (auto& child : root.element_children(element)) queue.emplace_back(std::move(child), depth + 1);
  }
  return std::nullopt;
}

std::optional<ElementHandle> app_main_element(AutomationRoot& root, std::uint32_t process) {
  Desktop& desktop = root.desktop();
  std::vector<WindowId> candidates;
  if (auto fg = desktop.foreground_window()) {
    if (windows::app_process_of_window(desktop, *fg) == process) candidates.push_back(*fg);
  }
  for (WindowId w : windows_of_process(desktop, process)) candidates.push_back(w);
  for (WindowId w : candidates) {
    if (menu_element_of_window(root, w)) continue;
    return root.element_of_window(w);
  }
  return std::nullopt;
}

std::vector<ElementHandle> app_children(AutomationRoot& root, std::uint32_t process) {
  std::vector<ElementHandle> children;
  for (WindowId w : windows_of_process(root.desktop(), process)) {
    if (auto menu = menu_element_of_window(root, w)) {
      children.push_back(std::move(*menu));
    } else if (auto e = root.element_of_window(w)) {
      children.push_back(std::move(*e));
    }
  }
  if (auto main = app_main_element(root, process)) {
    if (auto bar = find_descendant_of_type(root, *main, kMenuBar, 48)) children.push_back(std::move(*bar));
  }
  return children;
}

std::vector<ElementHandle> elements_of_process_windows(AutomationRoot& root, std::uint32_t process) {
  std::vector<ElementHandle> elements;
  for (WindowId w : windows_of_process(root.desktop(), process)) {
    if (auto e = root.element_of_window(w, false)) elements.push_back(std::move(*e));
  }
  return elements;
}

bool popup_holds_menu_or_list(AutomationRoot& root, WindowId window) {
  auto start = root.element_of_window(window, false);
  if (!start) return false;
  std::deque<std::pair<ElementHandle, int>> queue{{*start, 0}};
  std::size_t visited = 0;
  while (!queue.empty() && visited < 32) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++visited;
    auto type = control_type_of(element);
    if (type == kList || type == kMenu || type == kMenuBar || type == kMenuItem) return true;
    if (type == kToolTip) return false;
    if (depth < 4) {
      for (auto& child : root.element_children(element)) queue.emplace_back(std::move(child), depth + 1);
    }
  }
  return false;
}

std::optional<std::vector<Box>> password_field_rects(AutomationRoot& root, const ElementHandle& element) {
  auto found = root.automation()->password_descendants(element.element, 32);
  if (!found) return std::nullopt;
  std::vector<Box> rects;
  for (std::size_t i = 0; i < found->size() && i < 32; ++i) {
    if (auto b = root.element_bounds(root.live((*found)[i]))) rects.push_back(*b);
  }
  return rects;
}

std::optional<ElementHandle> app_window_element(AutomationRoot& root, std::uint32_t process) {
  Desktop& desktop = root.desktop();
  std::optional<WindowId> window;
  if (auto fg = desktop.foreground_window(); fg && windows::app_process_of_window(desktop, *fg) == process) {
    window = fg;
  } else if (auto all = windows_of_process(desktop, process); !all.empty()) {
    window = all.front();
  }
  if (!window) return std::nullopt;
  return root.element_of_window(*window, false);
}

}  // namespace recorder::capture::element
