#include <algorithm>
#include <array>

#include "attribute_reads.hpp"
#include "recorder/capture/element/boxes.hpp"
#include "recorder/capture/element/choice.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/element/roles.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::capture::element {
namespace {

using reads::read;
using reads::text_of;
using reads::is_text_entry;
using reads::never_stop;

using naming::ElementKind;

constexpr std::size_t kMostChildrenUnderClick = 64;
constexpr std::uint64_t kMostLevels = 40;
constexpr std::uint64_t kMostExamined = 95;
constexpr std::size_t kDescribeBudget = 4;

bool holds_point_widened(const AttributeValue& position, const AttributeValue& size, double x, double y) {
  if (!position.point() || !size.size()) return false;
  double px = position.point()->x, py = position.point()->y;
  double w = size.size()->width, h = size.size()->height;
  return px - 1 <= x && x <= px + w + 1 && py - 1 <= y && y <= py + h + 1;
}

// Roles a menu's or toolbar's child is never taken for.
constexpr std::array<std::string_view, 23> kNoMenuChild{
    "AXSheet",      "AXTable",   "AXWindow",      "AXDrawer",      "AXPopover",   "AXWebArea",
    "AXSystemWide", "AXScrollArea", "AXSplitGroup", "AXLayoutArea", "AXApplication", "AXTabGroup",
    "AXBrowser",    "AXOutline", "AXList",        "AXGrid",        "AXToolbar",   "AXMenuBar",
    "AXMenu",       "AXUnknown", "AXGroup",       "AXColumn",      "AXSplitter",
};

// Roles an element that is no container keeps its description for, without
// the text-entry test.
constexpr std::array<std::string_view, 25> kNoPlainTarget{
    "AXSheet",     "AXTable",      "AXWindow",     "AXDrawer",      "AXPopover",   "AXWebArea",  "AXBrowser",
    "AXOutline",   "AXTextArea",   "AXComboBox",   "AXTabGroup",    "AXTextField", "AXSystemWide",
    "AXScrollArea", "AXSplitGroup", "AXLayoutArea", "AXApplication", "AXList",      "AXGrid",     "AXToolbar",
    "AXMenuBar",   "AXMenu",       "AXUnknown",    "AXGroup",       "AXColumn",
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& roles, std::string_view role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool parent_candidate_has_plain_label(const std::vector<SearchCandidate>& candidates, std::size_t index) {
  for (auto at = candidates[index].parent; at; at = candidates[*at].parent) {
    const SearchCandidate& up = candidates[*at];
    if (up.has_label && !is_container_role(up.role) && up.role != "AXColumn") return true;
  }
  return false;
}

std::optional<ElementFacts> describe(ElementReader& reader, const ElementHandle& element, Instant outer) {
  return element_attributes(reader, element, false, stop_at(outer));
}

StopTest either(Instant deadline, const StopTest& stop) {
  return [deadline, stop](const ElementNode& n) { return deadline_passed(deadline) || (stop && stop(n)); };
}

}  // namespace

// --------------------------------------------------------- point searches

bool keep_search_candidate(const std::vector<SearchCandidate>& candidates, std::size_t index) {
  const SearchCandidate& c = candidates[index];
  if (c.has_label || c.is_text_input) return c.role != "AXColumn";
  if (c.role == "AXStaticText") return true;
  if (c.role == "AXColumn" || is_container_role(c.role)) return false;
  return !parent_candidate_has_plain_label(candidates, index);
}

std::optional<PickedCandidate> pick_described_candidate(ElementReader& reader, const std::vector<std::size_t>& order,
                                                        const std::vector<SearchCandidate>& candidates,
                                                        std::size_t budget, const StopTest& stop, bool& stopped) {
  for (std::size_t index : order) {
    if (budget == 0) return std::nullopt;
    --budget;
    const SearchCandidate& c = candidates[index];
    if (stop && stop(ElementNode{c.element})) {
      stopped = true;
      return std::nullopt;
    }
    auto description = element_attributes(reader, c.element, false, stop);
    if (!description) continue;
    bool accepted = description->label.has_value();
    if (!accepted) {
      const std::string& role = description->role;
      accepted = !is_container_role(role) && role != "AXStaticText" && role != "AXColumn" &&
                 !parent_candidate_has_plain_label(candidates, index);
    }
    if (accepted) return PickedCandidate{std::move(*description), c.depth};
  }
  return std::nullopt;
}

PointSearchResult search_subtree_at_point(ElementReader& reader, const ElementHandle& start, double x, double y,
                                          Instant deadline, const StopTest& stop) {
  PointSearchResult result;
  const StopTest check = either(deadline, stop);
  std::vector<SearchCandidate> candidates;
  std::vector<std::pair<ElementHandle, std::optional<std::size_t>>> level{{start, std::nullopt}};
  bool ended = false;
  for (std::uint64_t depth = 1; depth <= kMostLevels && !ended; ++depth) {
    std::vector<std::pair<ElementHandle, std::optional<std::size_t>>> next;
    for (const auto& [element, own_index] : level) {
      if (check(ElementNode{element})) {
        result.stopped = ended = true;
        break;
      }
      auto listed = read(reader, ElementNode{element}, std::array<std::string_view, 1>{"AXChildren"});
      const auto* children = listed[0].elements();
      if (!children) continue;
      for (const ElementHandle& child : *children) {
        ++result.examined;
        if (result.examined > kMostExamined || check(ElementNode{child})) {
          result.stopped = ended = true;
          break;
        }
        auto v = read(reader, ElementNode{child},
                      std::array<std::string_view, 6>{"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXPosition",
                                                      "AXSize"});
        const std::string* role = v[0].text();
        if (!role || !holds_point_widened(v[4], v[5], x, y)) continue;
        SearchCandidate c;
        c.parent = own_index;
        c.role = *role;
        c.element = child;
        c.depth = depth;
        c.area = v[5].size()->width * v[5].size()->height;
        c.is_text_input = is_text_entry(*role, text_of(v[1]));
        auto label = [&](const AttributeValue& t) {
          return t.text() && recorder::text::clip_text(*t.text(), 120).has_value();
        };
        c.has_label = label(v[2]) || label(v[3]);
        if (c.is_text_input) result.text_input_met = true;
        if (!c.is_text_input) next.emplace_back(child, candidates.size());
        candidates.push_back(std::move(c));
      }
      if (ended) break;
    }
    if (ended || next.empty()) break;
    if (depth == kMostLevels) {
      result.stopped = true;
      break;
    }
    level = std::move(next);
  }

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (keep_search_candidate(candidates, i)) kept.push_back(i);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    if (candidates[a].depth != candidates[b].depth) return candidates[a].depth > candidates[b].depth;
    return candidates[a].area < candidates[b].area;
  });
  bool stopped = false;
  if (auto picked = pick_described_candidate(reader, kept, candidates, kDescribeBudget, check, stopped)) {
    result.description = std::move(picked->description);
    result.depth = picked->depth;
  }
  if (stopped) result.stopped = true;
  return result;
}

std::optional<PointSearchResult> find_table_cell_at_point(ElementReader& reader, const ElementHandle& element, double,
                                                          double, Instant deadline, const StopTest& stop) {
  if (deadline_passed(deadline)) return std::nullopt;
  if (stop && stop(ElementNode{element})) return std::nullopt;
  auto v = read(reader, ElementNode{element}, std::array<std::string_view, 1>{"AXVisibleRows"});
  const auto* rows = v[0].elements();
  if (!rows || rows->empty()) return std::nullopt;
  // No reader answers the visible rows; a list would have nothing to say
  // about its cells either.
  return std::nullopt;
}

PointCandidates candidates_at_point(ElementReader& reader, const ElementHandle& container, double x, double y,
                                    Instant outer) {
  PointCandidates found;
  auto listed = read(reader, ElementNode{container}, std::array<std::string_view, 1>{"AXChildren"});
  const auto* children = listed[0].elements();
  if (!children) return found;
  for (std::size_t i = 0; i < children->size() && i < kMostChildrenUnderClick; ++i) {
    if (deadline_passed(outer)) break;
    const ElementHandle& child = (*children)[i];
    ++found.examined;
    auto v = read(reader, ElementNode{child}, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
    if (holds_point_widened(v[0], v[1], x, y)) found.elements.push_back(child);
  }
  return found;
}

// ----------------------------------------------------------- under a click

std::optional<DescribedHit> describe_hit_element(ElementReader& reader, const ElementHandle& hit, double x, double y,
                                                 Instant inner, Instant outer, bool nested) {
  auto own = describe(reader, hit, outer);
  if (!own) return std::nullopt;
  DescribedHit answer{std::move(*own), {}};
  ElementFacts& facts = answer.facts;
  const ElementNode self{hit};

  // The text of a menu item or a tab stands for the item.
  if (facts.role == "AXStaticText" && !deadline_passed(outer)) {
    auto p = read(reader, self, std::array<std::string_view, 1>{"AXParent"});
    if (const ElementHandle* parent = p[0].element()) {
      auto kinds = read(reader, ElementNode{*parent}, std::array<std::string_view, 2>{"AXRole", "AXSubrole"});
      if (const std::string* role = kinds[0].text()) {
        auto kind = element_kind_of(*role, text_of(kinds[1]));
        if (kind == ElementKind::menuItem || kind == ElementKind::tab) {
          if (auto described = describe(reader, *parent, outer)) return DescribedHit{std::move(*described), {}};
        }
      }
    }
  }

  // A menu or toolbar stands for its child under the point.
  if (facts.role == "AXMenu" || facts.role == "AXToolbar") {
    auto listed = read(reader, self, std::array<std::string_view, 1>{"AXChildren"});
    if (const auto* children = listed[0].elements()) {
      std::uint32_t read_count = 0;
      for (std::size_t i = 0; i < children->size() && i < kMostChildrenUnderClick; ++i) {
        if (deadline_passed(outer)) break;
        const ElementHandle& child = (*children)[i];
        ++read_count;
        auto v = read(reader, ElementNode{child}, std::array<std::string_view, 3>{"AXRole", "AXPosition", "AXSize"});
        const std::string* role = v[0].text();
        if ((role && among(kNoMenuChild, *role)) || !v[1].point() || !v[2].size()) continue;
        if (!holds_point_widened(v[1], v[2], x, y)) continue;
        if (auto described = describe(reader, child, outer)) {
          ElementChoice choice;
          choice.search_count = read_count + 1;
          return DescribedHit{std::move(*described), choice};
        }
      }
    }
  }

  std::optional<TextEntryAnswer> inside;
  if (facts.role == "AXTable" || facts.role == "AXOutline") {
    inside = is_inside_text_entry(reader, self, stop_at(outer));
    if (*inside == TextEntryAnswer::no) {
      if (auto row = find_table_cell_at_point(reader, hit, x, y, outer, never_stop); row && row->description) {
        ElementChoice choice;
        choice.search_count = static_cast<std::uint32_t>(row->examined);
        choice.stopped = row->stopped;
        choice.text_input_met = row->text_input_met;
        return DescribedHit{std::move(*row->description), choice};
      }
    }
  }

  if (facts.label) return answer;

  if (is_container_role(facts.role)) {
    if (!inside) inside = is_inside_text_entry(reader, self, stop_at(outer));
    if (*inside != TextEntryAnswer::no) return answer;
    auto search = search_subtree_at_point(reader, hit, x, y, inner, never_stop);
    ElementChoice searched;
    searched.search_count = static_cast<std::uint32_t>(search.examined);
    searched.stopped = search.stopped;
    searched.text_input_met = search.text_input_met;
    if (!search.description) {
      if (!nested && !search.stopped) {
        auto candidates = candidates_at_point(reader, hit, x, y, outer);
        for (const ElementHandle& candidate : candidates.elements) {
          auto tried = describe_hit_element(reader, candidate, x, y, inner, outer, true);
          if (!tried) continue;
          const std::string& role = tried->facts.role;
          if (tried->facts.label ||
              (!is_container_role(role) && role != "AXStaticText" && role != "AXColumn")) {
            tried->choice.search_count += searched.search_count;
            return tried;
          }
        }
      }
      answer.choice = searched;
      return answer;
    }
    DescribedHit found{std::move(*search.description), searched};
    found.facts.plain_target = !search.stopped && !search.text_input_met &&
                               !is_text_entry(found.facts.role, found.facts.subrole);
    return found;
  }

  if (facts.plain_target || !facts.bounds || facts.secure || among(kNoPlainTarget, facts.role)) return answer;
  if (naming::is_meaningful_target(clicked_element_of(facts))) {
    facts.plain_target = is_inside_text_entry(reader, self, stop_at(outer)) == TextEntryAnswer::no;
  }
  return answer;
}

void add_label_context(ElementReader& reader, const ElementHandle& hit, std::optional<ElementFacts>& facts,
                       const ElementChoice& choice, Instant outer) {
  if (!facts || choice.search_count != 0 || facts->secure || is_text_entry(facts->role, facts->subrole)) return;
  const ElementNode self{hit};
  auto role_read = read(reader, self, std::array<std::string_view, 1>{"AXRole"});
  const std::string* hit_role = role_read[0].text();
  if (!hit_role || *hit_role != facts->role) return;
  // The same fingerprint a recorded control is looked for again with.
  ElementFingerprint print = node_fingerprint(reader, self, *hit_role, stop_at(outer));
  facts->sibling_fingerprints = std::move(print.siblings);
  facts->title_label = std::move(print.section);
  facts->near_fingerprint = std::move(print.near);
}

naming::ClickedElement clicked_element_of(const ElementFacts& facts) {
  naming::ClickedElement e;
  e.menu = facts.menu;
  e.value = facts.value;
  e.label = facts.shown_label;
  e.description = facts.description;
  e.placeholder = facts.placeholder;
  e.helpText = facts.help;
  e.identifier = facts.identifier;
  e.place = facts.surface_phrase;
  e.recentDocument = facts.recent_document;
  e.link = facts.inside_link || facts.kind == ElementKind::link;
  e.kind = facts.kind;
  return e;
}

}  // namespace recorder::capture::element
