#include "recorder/capture/element/locate.hpp"

#include <algorithm>
#include <array>
#include <deque>

#include "attribute_reads.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/system/automation_thread.hpp"
#include "recorder/system/presence.hpp"

namespace recorder::capture::element {
namespace {

namespace desk = platform::desktop;
using reads::frame_of;
using reads::read;

constexpr std::size_t kMostRoleSearchNodes = 3000;
constexpr std::size_t kMostRoleSearchChildren = 63;
constexpr int kMostMenuClimb = 6;
constexpr double kProbeOffset = 10;

bool stops_at(const StopTest& stop, const ElementNode& node) { return stop && stop(node); }

std::optional<Box> node_rect(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
  return frame_of(v[0], v[1]);
}

// A menu bar item counts as selected while its menu is dropped down: its
// live expand state says so.
bool is_dropped_down(const ElementNode& node) {
  const auto* handle = std::get_if<ElementHandle>(&node);
  if (!handle || !handle->automation) return false;
  auto state = handle->automation->read(handle->element, desk::Property::expand_collapse_state, desk::Form::current);
  if (!state) return false;
  const auto* expand = std::get_if<desk::ExpandState>(&*state);
  return expand && *expand == desk::ExpandState::expanded;
}

std::optional<std::string> matcher_role(const TargetMatcher& matcher) {
  if (const auto* by_id = std::get_if<ById>(&matcher)) return by_id->role;
  return std::get<ByLabel>(matcher).role;
}

// The one node of `role` below the roots, breadth first.
TargetChoice role_search(ElementReader& reader, const std::vector<ElementNode>& roots, const std::string& role,
                         const StopTest& stop) {
  std::deque<ElementNode> queue(roots.begin(), roots.end());
  std::size_t taken = 0;
  std::optional<ElementNode> match;
  while (!queue.empty()) {
    ElementNode node = std::move(queue.front());
    queue.pop_front();
    if (stops_at(stop, node) || ++taken > kMostRoleSearchNodes) return {};
    auto v = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXChildren"});
    const std::string* node_role = v[0].text();
    if (node_role && *node_role == role) {
      if (match) return TargetChoice{TargetChoice::Outcome::ambiguous, {}, std::nullopt};
      match = node;
    }
    if (const auto* children = v[1].elements()) {
      // Large lists and tables are not walked.
      if (children->size() > kMostRoleSearchChildren) return {};
      queue.insert(queue.end(), children->begin(), children->end());
    }
  }
  if (!match) return {};
  auto frame = node_rect(reader, *match);
  if (!frame || !(frame->width > 0) || !(frame->height > 0)) return {};
  return TargetChoice{TargetChoice::Outcome::found, *frame, match};
}

std::optional<Box> union_of(const std::vector<Box>& boxes) {
  if (boxes.empty()) return std::nullopt;
  double left = boxes[0].x, top = boxes[0].y, right = boxes[0].x + boxes[0].width,
         bottom = boxes[0].y + boxes[0].height;
  for (const Box& b : boxes) {
    left = std::min(left, b.x);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.width);
    bottom = std::max(bottom, b.y + b.height);
  }
  return Box{left, top, right - left, bottom - top};
}

}  // namespace

std::optional<RolePair> role_pair_of_node(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXSubrole"});
  const std::string* role = v[0].text();
  if (!role) return std::nullopt;
  return RolePair{*role, reads::text_of(v[1])};
}

std::vector<ElementNode> children_of_node(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 1>{"AXChildren"});
  const auto* list = v[0].elements();
  if (!list) return {};
  return std::vector<ElementNode>(list->begin(), list->end());
}

bool is_dialog_or_sheet(ElementReader& reader, const ElementNode& node) {
  auto pair = role_pair_of_node(reader, node);
  return pair && ((pair->role == "AXWindow" && (pair->subrole == "AXDialog" || pair->subrole == "AXSystemDialog")) ||
                  pair->role == "AXSheet");
}

std::vector<ElementNode> modal_layers_of(ElementReader& reader, const ElementNode& node) {
  if (is_dialog_or_sheet(reader, node)) return {node};
  std::vector<ElementNode> sheets;
  for (ElementNode& child : children_of_node(reader, node)) {
    auto child_pair = role_pair_of_node(reader, child);
    if (child_pair && child_pair->role == "AXSheet") sheets.push_back(std::move(child));
  }
  return sheets;
}

std::vector<ElementNode> open_menus_of_app(ElementReader& reader, std::uint32_t process,
                                           const std::optional<AxPoint>& pointer, const StopTest& stop) {
  std::vector<ElementNode> menus;
  for (ElementNode& child : children_of_node(reader, ApplicationNode{process})) {
    if (stops_at(stop, child)) return menus;
    auto pair = role_pair_of_node(reader, child);
    if (!pair) continue;
    if (pair->role == "AXMenu") {
      menus.push_back(std::move(child));
    } else if (pair->role == "AXMenuBar") {
      for (ElementNode& item : children_of_node(reader, child)) {
        if (!is_dropped_down(item)) continue;
        const std::vector<ElementNode> below = children_of_node(reader, item);
        bool listed_menu = false;
        for (const ElementNode& child_node : below) {
          auto below_pair = role_pair_of_node(reader, child_node);
          if (below_pair && below_pair->role == "AXMenu") {
            menus.push_back(child_node);
            listed_menu = true;
          }
        }
        // Some toolkits list the dropped-down menu's entries right under
        // the menu bar item: the item then stands for its menu.
        if (!listed_menu && !below.empty()) menus.push_back(item);
      }
    }
  }
  if (!menus.empty() || !pointer) return menus;

  // A context menu is no window of the app's list: look around the
  // pointer, climbing through items to the outermost menu.
  const std::array<AxPoint, 5> probes{AxPoint{pointer->x, pointer->y},
                                      AxPoint{pointer->x + kProbeOffset, pointer->y + kProbeOffset},
                                      AxPoint{pointer->x - kProbeOffset, pointer->y + kProbeOffset},
                                      AxPoint{pointer->x + kProbeOffset, pointer->y - kProbeOffset},
                                      AxPoint{pointer->x - kProbeOffset, pointer->y - kProbeOffset}};
  for (const AxPoint& probe : probes) {
    auto hit = reader.element_under_point_of_process(process, probe.x, probe.y);
    if (!hit) continue;
    std::optional<ElementNode> current{ElementNode{*hit}}, menu;
    for (int level = 0; level < kMostMenuClimb && current; ++level) {
      if (stops_at(stop, *current)) return {};
      auto v = read(reader, *current, std::array<std::string_view, 2>{"AXRole", "AXParent"});
      const std::string* role = v[0].text();
      if (role && *role == "AXMenu") {
        menu = *current;
      } else if (!role || *role != "AXMenuItem") {
        break;
      }
      current = reads::node_of(v[1]);
    }
    if (menu) return {*menu};
  }
  return {};
}

LocatedControl classify_located_target(SearchAnswer answer, std::uint32_t process, std::optional<Box> search_area,
                                       std::vector<ElementNode> open_menus) {
  LocatedControl located;
  located.process = process;
  located.search_area = search_area;
  located.open_menus = std::move(open_menus);
  switch (answer.choice.outcome) {
    case TargetChoice::Outcome::found:
      located.code = search_area ? kLocatedFoundInArea : kLocatedFound;
      located.element = std::move(answer.choice.element);
      located.frame = answer.choice.frame;
      located.reveal_item = answer.reveal_item;
      break;
    case TargetChoice::Outcome::none:
      located.code = kLocatedNothing;
      break;
    case TargetChoice::Outcome::ambiguous:
      located.code = kLocatedSeveral;
      located.candidates = std::move(answer.candidates);
      break;
  }
  return located;
}

TargetChoice search_for_target(ElementReader& reader, SearchMode mode, const std::optional<ElementNode>& root,
                               const std::vector<ElementNode>& open_menus, const TargetMatcher& matcher,
                               std::uint32_t process, const RememberedTarget& remembered, const StopTest& stop,
                               std::vector<Box>& candidates, LookProgress* progress) {
  return choose_target_element(reader, SearchContext{process, root, stop, progress}, mode, open_menus,
                               target_query_of(matcher), remembered, candidates);
}

namespace {

LocatedControl locate_in(const LocateServices& services, const LocateStep& step, const StopTest& stop,
                         Instant deadline, LookProgress* progress) {
  desk::Desktop& desktop = services.desktop;
  ElementReader& reader = services.root;
  const StopTest halt = [&stop, deadline](const ElementNode& node) {
    return deadline_passed(deadline) || stops_at(stop, node);
  };
  LocatedControl early;

  // The key only ever meets the keys of running processes and a local
  // file test: never a URI, so no key reaches a network location.
  auto found_app = windows::find_app_window(desktop, step.app_key);
  if (!found_app) {
    early.code = system::app_is_present(step.app_key, services.capture) ? kLocatedCanStart : kLocatedAppMissing;
    return early;
  }
  const std::uint32_t pid = *found_app;
  early.process = pid;
  const bool visible = system::process_has_visible_window(pid, step.app_key, services.inspection);
  if (visible) {
    auto front = desktop.foreground_window();
    auto front_app = front ? windows::app_process_of_window(desktop, *front) : std::nullopt;
    if (!front_app || *front_app != pid) {
      early.code = kLocatedNotInFront;
      return early;
    }
  }
  if (static_cast<std::int32_t>(pid) == services.root.own_process()) {
    early.code = kLocatedNothing;
    return early;
  }
  if (auto wait = services.inspection.enable_app_accessibility(pid, 2)) {
    early.code = kLocatedWait;
    early.wait = wait;
    return early;
  }

  std::optional<ElementNode> root;
  if (visible) {
    if (auto main = app_main_element(services.root, pid)) root = ElementNode{*main};
  } else {
    root = ApplicationNode{pid};
  }
  if (progress) progress->in_window(root);

  const bool menu_place = step.place == kPlacementMenu;
  const SearchMode mode = static_cast<SearchMode>(std::min<std::uint8_t>(step.place, 2));
  std::optional<std::vector<ElementNode>> menus;
  auto open_menus = [&]() -> std::vector<ElementNode>& {
    if (!menus) {
      std::optional<AxPoint> pointer;
      if (auto at = displays::cursor_position_in_points(desktop)) pointer = AxPoint{at->x, at->y};
      menus = open_menus_of_app(reader, pid, pointer, halt);
    }
    return *menus;
  };
  std::optional<Box> area;
  if (menu_place && (!step.primary || matcher_role(*step.primary) != "AXMenuBarItem")) {
    std::vector<Box> rects;
    for (const ElementNode& menu : open_menus()) {
      if (auto rect = node_rect(reader, menu)) rects.push_back(*rect);
    }
    area = union_of(rects);
  } else if (root) {
    area = node_rect(reader, *root);
  }
  auto menus_now = [&] { return menus ? *menus : std::vector<ElementNode>{}; };

  SearchAnswer answer;
  auto found = [&] { return answer.choice.outcome != TargetChoice::Outcome::none; };
  auto search = [&](SearchMode in, const std::optional<ElementNode>& start, const std::vector<ElementNode>& given,
                    const std::optional<TargetMatcher>& first, const std::optional<TargetMatcher>& second) {
    for (const auto* matcher : {&first, &second}) {
      if (!*matcher) continue;
      answer.choice = search_for_target(reader, in, start, given, **matcher, pid, step.remembered, halt,
                                        answer.candidates, progress);
      if (found()) return;
    }
  };

  if (!step.primary) {
    if (!step.wanted_role) return classify_located_target({}, pid, area, menus_now());
    std::vector<ElementNode> roots;
    if (step.place == kPlacementDialog) {
      if (root) roots = modal_layers_of(reader, *root);
    } else if (menu_place) {
      roots = open_menus();
    } else if (root) {
      roots = {*root};
    }
    answer.choice = role_search(reader, roots, *step.wanted_role, halt);
    return classify_located_target(std::move(answer), pid, area, menus_now());
  }

  search(mode, root, menus_now(), step.primary, step.primary_alternative);

  if (!found() && step.secondary) {
    SearchMode secondary_mode = mode;
    if (matcher_role(*step.secondary) == "AXMenuItem") {
      std::vector<ElementNode>& listed = open_menus();
      std::vector<Box> unused;
      for (auto item = step.reveal.rbegin(); item != step.reveal.rend(); ++item) {
        std::optional<ElementNode> opened;
        for (const ElementNode& menu : std::vector<ElementNode>(listed)) {
          for (const auto* matcher : {&item->matcher, &item->alternative}) {
            if (!*matcher || opened) continue;
            auto choice = search_for_target(reader, SearchMode::window, menu, {}, **matcher, pid, step.remembered,
                                            halt, unused);
            if (choice.outcome == TargetChoice::Outcome::found) opened = choice.element;
          }
          if (opened) break;
        }
        if (!opened) continue;
        for (ElementNode& below : children_of_node(reader, *opened)) {
          auto pair = role_pair_of_node(reader, below);
          if (pair && pair->role == "AXMenu") listed.push_back(std::move(below));
        }
        break;
      }
      secondary_mode = SearchMode::menu;
    }
    search(secondary_mode, root, menus_now(), step.secondary, step.secondary_alternative);
  }

  if (!found()) {
    for (std::size_t i = step.reveal.size(); i-- > 0;) {
      const RevealItem& item = step.reveal[i];
      const auto& first = item.matcher ? item.matcher : item.alternative;
      if (!first) continue;
      const bool in_menu = matcher_role(*first) == "AXMenuItem";
      if (in_menu) open_menus();
      search(in_menu ? SearchMode::menu : SearchMode::window, root, menus_now(), item.matcher, item.alternative);
      if (answer.choice.outcome == TargetChoice::Outcome::found) {
        answer.reveal_item = i;
        break;
      }
      answer = {};
    }
  }
  return classify_located_target(std::move(answer), pid, area, menus_now());
}

}  // namespace

LocatedControl locate_recorded_control(const LocateServices& services, const LocateStep& step, const StopTest& stop,
                                       Instant deadline, LookProgress* progress) {
  if (!progress) return locate_in(services, step, stop, deadline, nullptr);
  progress->start();
  LocatedControl located = locate_in(services, step, stop, deadline, progress);
  if (progress->unfinished()) {
    LocatedControl pending;
    pending.process = located.process;
    pending.unfinished = true;
    return pending;
  }
  progress->clear();
  return located;
}

LocatedControl locate_recorded_control(const LocateStep& step, const StopTest& stop, Instant deadline,
                                       LookProgress* progress) {
  if (!desk::installed()) return {};
  desk::Desktop& desktop = desk::get();
  system::ui_automation_thread_state();
  auto root = AutomationRoot::build(desktop);
  if (!root) return {};
  DesktopInspectionServices inspection(desktop);
  return locate_recorded_control(LocateServices{desktop, *root, system::capture_services(), inspection}, step, stop,
                                 deadline, progress);
}

}  // namespace recorder::capture::element
