#include "recorder/capture/element/choice.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <limits>

#include "attribute_reads.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/locate.hpp"
#include "recorder/capture/hooks/shortcut_text.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::element {
namespace {

using reads::frame_of;
using reads::never_stop;
using reads::read;

constexpr std::size_t kMostChildren = 64;
constexpr std::size_t kMostSiblings = 8;
constexpr std::size_t kMostNearCharacters = 80;
constexpr std::size_t kSectionLimit = 160;
constexpr std::size_t kSiblingLabelLimit = 120;
constexpr std::size_t kMostTitleReads = 500;
constexpr std::size_t kMostCandidates = 8;

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool stops(const StopTest& stop, const ElementNode& node) { return stop && stop(node); }

// White space collapsed, nothing else changed; blank gives the empty text.
std::string collapsed(std::string_view text) {
  return recorder::text::clip_text(text, std::numeric_limits<std::size_t>::max()).value_or(std::string());
}

// The form titles and labels are compared in.
std::string title_key(std::string_view text) { return push_collapsed_text(hooks::normalize_label(text)); }

std::optional<Box> positive_frame(ElementReader& reader, const ElementNode& node) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXPosition", "AXSize"});
  auto frame = frame_of(v[0], v[1]);
  if (!frame || !(frame->width > 0) || !(frame->height > 0)) return std::nullopt;
  return frame;
}

}  // namespace

bool same_node(const ElementNode& a, const ElementNode& b) {
  const auto* app_a = std::get_if<ApplicationNode>(&a);
  const auto* app_b = std::get_if<ApplicationNode>(&b);
  if (app_a || app_b) return app_a && app_b && app_a->process == app_b->process;
  const auto& ea = std::get<ElementHandle>(a);
  const auto& eb = std::get<ElementHandle>(b);
  if (!ea.automation) return false;
  auto same = ea.automation->compare(ea.element, eb.element);
  return same && *same;
}

ElementFingerprint node_fingerprint(ElementReader& reader, const ElementNode& node, std::string_view role,
                                    const StopTest& stop) {
  ElementFingerprint print;
  if (stops(stop, node)) return print;
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXTitleUIElement", "AXParent"});
  if (const ElementHandle* labeller = v[0].element()) {
    if (auto caption = read_caption(reader, ElementNode{*labeller}, stop)) {
      if (auto clipped = recorder::text::clip_text(*caption, kSectionLimit)) {
        auto spans = masking::find_personal_spans(*clipped);
        bool personal = std::any_of(spans.begin(), spans.end(), [](const masking::PersonalSpan& s) {
          return s.kind != masking::SpanKind::locality;
        });
        if (!personal) print.section = std::move(*clipped);
      }
    }
  }
  const ElementHandle* parent = v[1].element();
  if (!parent) return print;
  auto listed = read(reader, ElementNode{*parent}, std::array<std::string_view, 1>{"AXChildren"});
  std::vector<ElementHandle> children;
  if (const auto* list = listed[0].elements()) children = *list;
  std::optional<std::string> current_static;
  bool met = false;
  for (std::size_t i = 0; i < children.size() && i < kMostChildren; ++i) {
    const ElementNode child{children[i]};
    if (stops(stop, child)) break;
    if (!met && same_node(child, node)) {
      met = true;
      print.near = current_static;
      current_static.reset();
    }
    auto texts = read(reader, child, std::array<std::string_view, 3>{"AXRole", "AXTitle", "AXDescription"});
    const std::string* child_role = texts[0].text();
    if (!child_role) continue;
    if (*child_role == "AXStaticText") {
      auto caption = read_caption(reader, child, stop);
      if (caption && scalar_count(*caption) <= kMostNearCharacters) {
        current_static = records::label_digest(*caption);
      } else {
        current_static.reset();
      }
    } else if (*child_role == role && print.siblings.size() < kMostSiblings) {
      std::optional<std::string> label;
      if (texts[1].text()) label = recorder::text::clip_text(*texts[1].text(), kSiblingLabelLimit);
      if (!label && texts[2].text()) label = recorder::text::clip_text(*texts[2].text(), kSiblingLabelLimit);
      if (label) print.siblings.push_back(records::label_digest(*label));
    }
  }
  return print;
}

RememberedTarget remembered_target_of(const records::Element& element) {
  RememberedTarget target{{element.siblings, element.section, element.near}, element.name.value_or(""), std::nullopt};
  if (element.bounds) target.size = AxSize{element.bounds->width, element.bounds->height};
  return target;
}

std::optional<std::pair<std::size_t, double>> score_fingerprint(const RememberedTarget& target,
                                                                const CandidateDescription& candidate,
                                                                std::size_t index) {
  const ElementFingerprint& want = target.fingerprint;
  const ElementFingerprint& have = candidate.fingerprint;
  double score = 0;
  if (want.section) {
    if (!have.section || collapsed(*have.section) != collapsed(*want.section)) return std::nullopt;
    score += 5;
  } else if (have.section && (!want.siblings.empty() || want.near)) {
    return std::nullopt;
  }
  if (!want.siblings.empty() && !have.siblings.empty()) {
    const auto found = std::count_if(want.siblings.begin(), want.siblings.end(), [&](const std::string& s) {
      return std::find(have.siblings.begin(), have.siblings.end(), s) != have.siblings.end();
    });
    score += 4.0 * static_cast<double>(found) / static_cast<double>(std::max(want.siblings.size(), have.siblings.size()));
  }
  if (want.near && have.near && *want.near == *have.near) score += 4;
  if (candidate.help) {
    const std::string help = collapsed(*candidate.help);
    if (!help.empty() && collapsed(target.name).find(help) != std::string::npos) score += 3;
  }
  if (target.size) {
    auto close = [](double a, double b) { return std::abs(a - b) <= 0.25 * std::max(a, b) + 2; };
    if (close(candidate.size.width, target.size->width) && close(candidate.size.height, target.size->height)) {
      score += 1.5;
    }
  }
  return std::pair{index, score};
}

std::optional<Candidate> candidate_with_frame(ElementReader& reader, const ElementNode& node) {
  auto frame = positive_frame(reader, node);
  if (!frame) return std::nullopt;
  return Candidate{node, *frame};
}

std::vector<ElementNode> describe_child_elements(ElementReader& reader, const ElementNode& node) {
  if (is_dialog_or_sheet(reader, node)) return {node};
  return children_of_node(reader, node);
}

namespace {

struct TitleEntry {
  ElementNode node;
  std::uint32_t depth = 0;
  std::optional<std::vector<ElementNode>> children;  // read with the node itself
};

}  // namespace

// One walk's place in a look.
struct LookProgress::Walk {
  std::string key;
  bool begun = false, finished = false;
  // A finished walk's answer.
  TargetChoice answer;
  std::vector<Box> frames;
  // Where an unfinished walk stands: the nodes still to be read below,
  // the children being read and the next of them, the reads so far and the
  // matches; a row scan also holds the root it is at and that root's rows.
  std::vector<TitleEntry> stack;
  std::vector<ElementNode> children;
  std::size_t next = 0;
  std::uint32_t depth = 0;
  std::size_t count = 0;
  std::vector<ElementNode> matches;
  std::size_t root = 0;
  std::optional<std::vector<ElementNode>> rows;
  bool searched = false;
};

LookProgress::LookProgress() = default;
LookProgress::~LookProgress() = default;
LookProgress::LookProgress(LookProgress&&) noexcept = default;
LookProgress& LookProgress::operator=(LookProgress&&) noexcept = default;

void LookProgress::start() {
  next_ = 0;
  stopped_ = false;
  first_ = true;
}

void LookProgress::in_window(const std::optional<ElementNode>& root) {
  const bool same_root = root_.has_value() == root.has_value() && (!root || same_node(*root_, *root));
  if (!same_root) walks_.clear();
  root_ = root;
}

void LookProgress::clear() {
  root_.reset();
  walks_.clear();
  next_ = 0;
  stopped_ = false;
  first_ = false;
}

LookProgress::Walk& LookProgress::walk(std::string key) {
  const std::size_t at = next_++;
  if (at < walks_.size() && walks_[at]->key != key) walks_.resize(at);
  if (at >= walks_.size()) {
    walks_.resize(at);
    walks_.push_back(std::make_unique<Walk>());
    walks_.back()->key = std::move(key);
  }
  return *walks_[at];
}

bool LookProgress::may_take(const StopTest& stop, const ElementNode& node) {
  if (std::exchange(first_, false)) return true;
  if (!stops(stop, node)) return true;
  stopped_ = true;
  return false;
}

namespace {

// The walk's place in the look, or one of its own for a walk that is not
// to go on later.
struct WalkPlace {
  LookProgress* progress;
  std::optional<LookProgress::Walk> own;
  LookProgress::Walk* walk;
  WalkPlace(LookProgress* p, std::string key) : progress(p) {
    if (progress) {
      walk = &progress->walk(std::move(key));
    } else {
      walk = &own.emplace();
    }
  }
  bool may_take(const StopTest& stop, const ElementNode& node) {
    return progress ? progress->may_take(stop, node) : !stops(stop, node);
  }
  TargetChoice finish(TargetChoice answer, const std::vector<Box>& frames = {}) {
    walk->finished = true;
    walk->answer = answer;
    walk->frames = frames;
    return answer;
  }
};

TargetChoice several_of(ElementReader& reader, const std::vector<ElementNode>& matches, std::vector<Box>& frames) {
  for (const ElementNode& m : matches) {
    if (auto frame = positive_frame(reader, m)) frames.push_back(*frame);
  }
  TargetChoice several;
  several.outcome = TargetChoice::Outcome::ambiguous;
  return several;
}

}  // namespace

TargetChoice find_by_role_and_title(ElementReader& reader, const std::vector<ElementNode>& roots,
                                    const std::optional<std::string>& role, std::string_view label, std::uint32_t depth,
                                    const StopTest& stop, std::vector<Box>* frames, LookProgress* progress) {
  const std::string wanted = title_key(label);
  WalkPlace place(progress, "title\n" + role.value_or("") + "\n" + wanted + "\n" + std::to_string(depth));
  LookProgress::Walk& w = *place.walk;
  if (w.finished) {
    if (frames) frames->insert(frames->end(), w.frames.begin(), w.frames.end());
    return w.answer;
  }
  if (!w.begun) {
    w.begun = true;
    for (const ElementNode& root : roots) w.stack.push_back(TitleEntry{root, 0, std::nullopt});
  }
  while (true) {
    if (w.next >= w.children.size()) {
      if (w.stack.empty()) break;
      TitleEntry entry = std::move(w.stack.back());
      w.stack.pop_back();
      w.children = entry.children ? std::move(*entry.children) : children_of_node(reader, entry.node);
      w.depth = entry.depth;
      w.next = 0;
      continue;
    }
    const ElementNode child = w.children[w.next];
    if (w.count >= kMostTitleReads) return place.finish({});
    if (!place.may_take(stop, child)) return {};
    ++w.next;
    auto v = read(reader, child, std::array<std::string_view, 3>{"AXRole", "AXTitle", "AXChildren"});
    ++w.count;
    const std::string* child_role = v[0].text();
    const std::string* title = v[1].text();
    if (child_role && (!role || *child_role == *role) && title && title_key(*title) == wanted) {
      w.matches.push_back(child);
      if (w.matches.size() == 2) {
        std::vector<Box> found;
        auto several = several_of(reader, w.matches, found);
        if (frames) frames->insert(frames->end(), found.begin(), found.end());
        return place.finish(several, found);
      }
    }
    if (w.depth + 1 < depth) {
      if (const auto* grand = v[2].elements()) {
        std::vector<ElementNode> below(grand->begin(), grand->end());
        w.stack.push_back(TitleEntry{child, w.depth + 1, std::move(below)});
      }
    }
  }
  if (w.matches.size() != 1) return place.finish({});
  auto frame = positive_frame(reader, w.matches.front());
  if (!frame) return place.finish({});
  return place.finish(TargetChoice{TargetChoice::Outcome::found, *frame, w.matches.front()});
}

std::optional<std::size_t> clear_winner(std::vector<std::pair<std::size_t, double>> scored) {
  if (scored.empty()) return std::nullopt;
  if (scored.size() == 1) return scored.front().first;
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.second, b.second) == std::strong_ordering::greater;
  });
  const double best = scored[0].second, second = scored[1].second;
  if (best >= 1.5 && second <= 0.6 * best) return scored[0].first;
  return std::nullopt;
}

namespace {

// Whether `node` is a row of `role` titled `wanted`.
bool row_titled(ElementReader& reader, const ElementNode& node, const std::string& role, const std::string& wanted) {
  auto v = read(reader, node, std::array<std::string_view, 2>{"AXRole", "AXTitle"});
  const std::string* row_role = v[0].text();
  const std::string* title = v[1].text();
  return row_role && *row_role == role && title && title_key(*title) == wanted;
}

bool is_parent_of(ElementReader& reader, const ElementNode& parent, const ElementNode& child) {
  const auto* handle = std::get_if<ElementHandle>(&child);
  if (!handle) return false;
  auto up = reader.element_parent(*handle);
  return up && same_node(ElementNode{*up}, parent);
}

}  // namespace

TargetChoice find_showing_row(ElementReader& reader, const std::vector<ElementNode>& roots, const std::string& role,
                              std::string_view label, const StopTest& stop, std::vector<Box>& frames,
                              LookProgress* progress) {
  const std::string wanted = title_key(label);
  WalkPlace place(progress, "rows\n" + role + "\n" + wanted);
  LookProgress::Walk& w = *place.walk;
  if (w.finished) {
    frames.insert(frames.end(), w.frames.begin(), w.frames.end());
    return w.answer;
  }
  for (; w.root < roots.size(); ++w.root, w.rows.reset(), w.next = 0) {
    if (!w.rows) {
      w.rows = reader.showing_rows(roots[w.root], kMostTitleReads);
      if (!w.rows) continue;
    }
    w.searched = true;
    for (; w.next < w.rows->size(); ++w.next) {
      const ElementNode& row = (*w.rows)[w.next];
      if (!place.may_take(stop, row)) return {};
      if (!row_titled(reader, row, role, wanted)) continue;
      // A cell inside the row's cell that holds the row's words is the
      // same row: the one further out stands for both.
      if (!w.matches.empty() && is_parent_of(reader, w.matches.back(), row)) continue;
      w.matches.push_back(row);
    }
  }
  // A desktop that cannot list the rows itself: the window is walked whole.
  if (!w.searched) {
    for (const ElementNode& root : roots) {
      for (const ElementNode& match : find_matching_children(reader, root, ByLabel{role, wanted}, stop)) {
        w.matches.push_back(match);
      }
    }
  }
  if (w.matches.empty()) return place.finish({});
  if (w.matches.size() > 1) {
    std::vector<Box> found;
    auto several = several_of(reader, w.matches, found);
    frames.insert(frames.end(), found.begin(), found.end());
    return place.finish(several, found);
  }
  auto frame = positive_frame(reader, w.matches.front());
  if (!frame) return place.finish({});
  return place.finish(TargetChoice{TargetChoice::Outcome::found, *frame, w.matches.front()});
}

TargetQuery target_query_of(const TargetMatcher& matcher) {
  TargetQuery query{matcher, false, std::nullopt, std::string()};
  if (const auto* by_label = std::get_if<ByLabel>(&matcher)) {
    query.by_role_and_title = true;
    query.role = by_label->role;
    query.label = by_label->label;
  } else {
    query.role = std::get<ById>(matcher).role;
  }
  return query;
}

TargetChoice choose_target_element(ElementReader& reader, const SearchContext& context, SearchMode mode,
                                   const std::vector<ElementNode>& given, const TargetQuery& query,
                                   const RememberedTarget& remembered, std::vector<Box>& frames) {
  frames.clear();
  const std::vector<ElementNode> start =
      context.start ? std::vector<ElementNode>{*context.start} : std::vector<ElementNode>{};
  if (query.by_role_and_title && query.role == "AXDockItem") {
    auto dock = find_by_role_and_title(reader, start, query.role, query.label, 1, context.stop, nullptr,
                                       context.progress);
    if (dock.outcome == TargetChoice::Outcome::found) return dock;
  }

  std::vector<ElementNode> roots;
  switch (mode) {
    case SearchMode::dialog:
      if (context.start) roots = describe_child_elements(reader, *context.start);
      break;
    case SearchMode::window:
      roots = start;
      break;
    case SearchMode::menu:
      if (query.role == "AXMenuBarItem") {
        roots = children_of_node(reader, ApplicationNode{context.process});
      } else {
        roots = given;
      }
      break;
  }

  if (mode != SearchMode::dialog && query.by_role_and_title) {
    const std::uint32_t depth = query.role == "AXMenuBarItem" ? 1 : 3;
    auto shallow =
        find_by_role_and_title(reader, roots, query.role, query.label, depth, context.stop, nullptr, context.progress);
    if (mode == SearchMode::window && shallow.outcome == TargetChoice::Outcome::none && query.role &&
        (*query.role == "AXRow" || *query.role == "AXCell")) {
      return find_showing_row(reader, roots, *query.role, query.label, context.stop, frames, context.progress);
    }
    return shallow;
  }

  std::vector<Candidate> candidates;
  for (const ElementNode& root : roots) {
    if (candidates.size() >= kMostCandidates) break;
    for (const ElementNode& match : find_matching_children(reader, root, query.matcher, context.stop)) {
      if (auto candidate = candidate_with_frame(reader, match)) candidates.push_back(std::move(*candidate));
    }
  }
  if (candidates.size() > kMostCandidates) candidates.resize(kMostCandidates);
  if (candidates.empty()) return {};
  auto found = [](const Candidate& c) { return TargetChoice{TargetChoice::Outcome::found, c.frame, c.node}; };
  if (candidates.size() == 1) return found(candidates.front());

  const std::string role = query.role.value_or(std::string());
  std::vector<std::pair<std::size_t, double>> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    CandidateDescription description{node_fingerprint(reader, candidates[i].node, role, never_stop),
                                     read_node_help(reader, candidates[i].node),
                                     AxSize{candidates[i].frame.width, candidates[i].frame.height}};
    if (auto score = score_fingerprint(remembered, description, i)) scored.push_back(*score);
  }
  if (auto winner = clear_winner(std::move(scored))) return found(candidates[*winner]);
  for (const Candidate& c : candidates) frames.push_back(c.frame);
  TargetChoice ambiguous;
  ambiguous.outcome = TargetChoice::Outcome::ambiguous;
  return ambiguous;
}

}  // namespace recorder::capture::element
