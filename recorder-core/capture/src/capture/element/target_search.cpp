#include "recorder/capture/element/target_search.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#include "capture/element/attribute_reads.hpp"
#include "contracts/capture_api.hpp"
#include "contracts/measures.hpp"
#include "platform/clock.hpp"
#include "recorder/capture/element/boxes.hpp"
#include "recorder/capture/element/labels.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/wording/capture/text/words.hpp"
#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::capture::element {
namespace {

using Ancestors = std::vector<masking::AncestorRole>;

constexpr std::string_view kTargetIdentifierCap = "createStep/request/fields/metadata/caps/targetIdentifier";
constexpr std::uint64_t kMostVisited = 3000;
constexpr std::size_t kFieldChildren = 8;     // a field's own buttons come first
constexpr std::size_t kMostQueuedWhole = 63;  // more children than this: the walk may have missed some
constexpr std::size_t kAncestorsKept = 4;
constexpr std::size_t kMostMatches = 8;
constexpr std::size_t kLabelClip = 120;
constexpr std::string_view kSecureField = "AXSecureTextField";

std::optional<std::string_view> trimmed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = contracts::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

[[noreturn]] void broken_tree(std::size_t index, std::size_t size) {
  std::fprintf(stderr, "the element tree names node %zu of %zu\n", index, size);
  std::abort();
}

using reads::text_of;

std::optional<std::string> clipped_title(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return recorder::text::clip_text(*text, kLabelClip);
}

// One entry of the walk's queue.
struct Entry {
  ElementNode element;
  std::shared_ptr<const Ancestors> ancestors;
  bool directChildOfRoot = false;
  bool buttonsOnly = false;
};

// What differs between the two walks: how attributes are read, when the
// walk runs out, which matchers are still open and what a met one does.
class Seeker {
 public:
  virtual ~Seeker() = default;
  virtual std::vector<AttributeValue> read(const ElementNode& node, AttributeNames names) = 0;
  // Before an element's budget test: true when nothing is left to find.
  virtual bool done() = 0;
  // After the 3000 test: true when the caller's budget is spent.
  virtual bool out_of_budget(const ElementNode& node) = 0;
  virtual const std::vector<TargetMatcher>& matchers() const = 0;
  virtual bool open(std::size_t matcher) const = 0;
  virtual void met(std::size_t matcher) = 0;
  // After the element was read; true to end the walk.
  virtual bool after_element(const ElementNode& node) = 0;
};

// Whether some open label matcher could take an element of this role.
bool label_wanted(const Seeker& seeker, const std::string& role) {
  const auto& matchers = seeker.matchers();
  for (std::size_t i = 0; i < matchers.size(); ++i) {
    const auto* by_label = std::get_if<ByLabel>(&matchers[i]);
    if (by_label && seeker.open(i) && (!by_label->role || *by_label->role == role)) return true;
  }
  return false;
}

// The element's label as the description of a recorded click chooses it,
// candidate for candidate.
std::optional<ElementLabel> derive_label(Seeker& seeker, ElementReader& reader, const Entry& entry,
                                         const std::string& role, const std::optional<std::string>& subrole) {
  if (role == "AXWebArea" || role == "AXWindow" || subrole == "AXDocumentDockItem" ||
      subrole == "AXMinimizedWindowDockItem") {
    return std::nullopt;
  }
  const bool is_static = role == "AXStaticText";
  const bool by_size = is_static && entry.directChildOfRoot;
  std::vector<AttributeValue> read;
  if (by_size) {
    constexpr std::array<std::string_view, 4> kNames{"AXTitle", "AXDescription", "AXPosition", "AXSize"};
    read = seeker.read(entry.element, kNames);
  } else {
    constexpr std::array<std::string_view, 2> kNames{"AXTitle", "AXDescription"};
    read = seeker.read(entry.element, kNames);
  }
  read.resize(4);
  if (by_size && reader.is_large_static_text(entry.element, read[2], read[3])) return std::nullopt;

  LabelCandidates c;
  c.role = role;
  c.subrole = subrole;
  c.title = clipped_title(text_of(read[0]));
  c.description = clipped_title(text_of(read[1]));
  c.windowButtonName = window_button_label(subrole);
  if (entry.ancestors) c.ancestors = *entry.ancestors;
  const bool named = c.title || c.description;
  const bool secure = role == kSecureField || subrole == kSecureField;
  // A named element is labelled by its name, and a secure one by nothing
  // else: the other texts are read only for the rest.
  if (named || secure) return element_label(c);

  c.placeholder = clipped_title(reader.placeholder(entry.element));
  const auto file_name = clipped_title(reader.file_name(entry.element));
  if (!c.placeholder) c.titleElementLabel = clipped_title(reader.title_element_label(entry.element));
  if (is_static) c.editableAncestor = reader.has_editable_ancestor(entry.element);
  std::optional<std::string_view> sub;
  if (subrole) sub = *subrole;
  if (!c.placeholder && !file_name && !c.windowButtonName &&
      !masking::is_text_entry_element(role, sub, c.ancestors, c.editableAncestor)) {
    constexpr std::array<std::string_view, 1> kValue{"AXValue"};
    auto value = seeker.read(entry.element, kValue);
    if (!value.empty()) c.value = clipped_title(text_of(value[0]));
  }
  if ((role == "AXRow" || role == "AXCell") && !c.value && !c.titleElementLabel) {
    c.rowText = clipped_title(reader.row_label_text(entry.element));
  }
  return element_label(c);
}

void walk(SearchOutcome& outcome, ElementReader& reader, ElementNode root, Seeker& seeker) {
  outcome = SearchOutcome{};
  std::deque<Entry> queue;
  queue.push_back(Entry{std::move(root), nullptr, false, false});
  bool first = true;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    const bool expands_root = first;
    first = false;
    if (seeker.done()) return;
    if (outcome.visited >= kMostVisited || seeker.out_of_budget(entry.element)) {
      outcome.complete = false;
      return;
    }
    ++outcome.visited;

    std::string role;
    std::optional<std::string> subrole;
    std::optional<std::string> identifier;
    const std::vector<ElementHandle>* children = nullptr;
    std::vector<AttributeValue> read;
    if (entry.buttonsOnly) {
      constexpr std::array<std::string_view, 1> kRole{"AXRole"};
      auto role_read = seeker.read(entry.element, kRole);
      if (role_read.empty() || !role_read[0].text() || *role_read[0].text() != "AXButton") continue;
      role = *role_read[0].text();
      constexpr std::array<std::string_view, 2> kRest{"AXSubrole", "AXIdentifier"};
      read = seeker.read(entry.element, kRest);
      read.resize(2);
      subrole = text_of(read[0]);
      identifier = text_of(read[1]);
    } else {
      constexpr std::array<std::string_view, 4> kNames{"AXRole", "AXSubrole", "AXIdentifier", "AXChildren"};
      read = seeker.read(entry.element, kNames);
      read.resize(4);
      if (!read[0].text()) {
        // Nothing below an element of unknown role is seen.
        outcome.complete = false;
        continue;
      }
      role = *read[0].text();
      subrole = text_of(read[1]);
      identifier = text_of(read[2]);
      children = read[3].elements();
    }

    const auto& matchers = seeker.matchers();
    if (identifier) {
      for (std::size_t i = 0; i < matchers.size(); ++i) {
        const auto* by_id = std::get_if<ById>(&matchers[i]);
        if (by_id && seeker.open(i) && by_id->role == role && identifier_fits_cap(by_id->identifier, *identifier)) {
          seeker.met(i);
        }
      }
    }

    if (label_wanted(seeker, role)) {
      ++outcome.labelReads;
      // Menu entries are never matched by their label.
      if (role != "AXMenuBarItem" && role != "AXMenuItem") {
        if (auto label = derive_label(seeker, reader, entry, role, subrole)) {
          const std::string collapsed = push_collapsed_text(label->text);
          for (std::size_t i = 0; i < matchers.size(); ++i) {
            const auto* by_label = std::get_if<ByLabel>(&matchers[i]);
            if (by_label && seeker.open(i) && (!by_label->role || *by_label->role == role) &&
                by_label->label == collapsed) {
              seeker.met(i);
            }
          }
        }
      }
    }

    if (seeker.after_element(entry.element)) return;

    if (!children) continue;
    const bool secure = role == kSecureField || subrole == kSecureField;
    if (secure || role == "AXTextArea") continue;
    const bool field = role == "AXTextField" || role == "AXComboBox";
    const std::size_t queued = field ? std::min(children->size(), kFieldChildren) : children->size();
    if (queued > kMostQueuedWhole) outcome.complete = false;
    std::shared_ptr<const Ancestors> below;
    if (!expands_root) {
      auto list = std::make_shared<Ancestors>();
      list->push_back({role, subrole});
      if (entry.ancestors) {
        for (std::size_t i = 0; i < entry.ancestors->size() && list->size() < kAncestorsKept; ++i) {
          list->push_back((*entry.ancestors)[i]);
        }
      }
      below = std::move(list);
    }
    for (std::size_t i = 0; i < queued; ++i) {
      queue.push_back(Entry{(*children)[i], below, expands_root, field});
    }
  }
}

class StepTargetSeeker final : public Seeker {
 public:
  StepTargetSeeker(ElementReader& reader, const std::vector<TargetMatcher>& matchers, const SearchBudget& budget,
                   std::vector<std::uint8_t>& found)
      : reader_(reader), matchers_(matchers), budget_(budget), found_(found) {
    found_.resize(matchers_.size(), 0);
  }
  std::vector<AttributeValue> read(const ElementNode& node, AttributeNames names) override {
    // This walk starts from a handle and meets only handles.
    return reader_.read_ax_attributes(std::get<ElementHandle>(node), names);
  }
  bool done() override {
    return std::all_of(found_.begin(), found_.end(), [](std::uint8_t f) { return f != 0; });
  }
  bool out_of_budget(const ElementNode&) override {
    if (platform::clock().steady_now() >= budget_.deadline) return true;
    return budget_.clicks && budget_.clicks->load() != budget_.clickCounter;
  }
  const std::vector<TargetMatcher>& matchers() const override { return matchers_; }
  bool open(std::size_t matcher) const override { return found_[matcher] == 0; }
  void met(std::size_t matcher) override { found_[matcher] = 1; }
  bool after_element(const ElementNode&) override { return false; }

 private:
  ElementReader& reader_;
  const std::vector<TargetMatcher>& matchers_;
  const SearchBudget& budget_;
  std::vector<std::uint8_t>& found_;
};

class ChildTargetSeeker final : public Seeker {
 public:
  ChildTargetSeeker(ElementReader& reader, const TargetMatcher& matcher, const StopTest& stop,
                    std::vector<ElementNode>& matches)
      : reader_(reader), matchers_{matcher}, stop_(stop), matches_(matches) {}
  std::vector<AttributeValue> read(const ElementNode& node, AttributeNames names) override {
    return reader_.read_ax_attributes_of_node(node, names);
  }
  bool done() override { return false; }
  bool out_of_budget(const ElementNode& node) override { return stop_ && stop_(node); }
  const std::vector<TargetMatcher>& matchers() const override { return matchers_; }
  bool open(std::size_t) const override { return !met_here_; }
  void met(std::size_t) override { met_here_ = true; }
  bool after_element(const ElementNode& node) override {
    const bool met = met_here_;
    met_here_ = false;
    if (!met) return false;
    matches_.push_back(node);
    return matches_.size() >= kMostMatches;
  }

 private:
  ElementReader& reader_;
  std::vector<TargetMatcher> matchers_;
  const StopTest& stop_;
  std::vector<ElementNode>& matches_;
  bool met_here_ = false;
};

}  // namespace

std::optional<TargetMatcher> target_matcher_from_step(std::optional<std::string_view> role,
                                                      std::optional<std::string_view> identifier,
                                                      std::optional<std::string_view> label) {
  role = trimmed(role);
  identifier = trimmed(identifier);
  label = trimmed(label);
  if (role && identifier) return ById{std::string(*role), std::string(*identifier)};
  if (label) {
    std::optional<std::string> kept_role;
    if (role) kept_role = std::string(*role);
    return ByLabel{std::move(kept_role), push_collapsed_text(*label)};
  }
  return std::nullopt;
}

std::string push_collapsed_text(std::string_view text) {
  std::string joined;
  for (const text::ByteSpan& word : text::word_spans(text)) {
    if (!joined.empty()) joined += ' ';
    joined += text.substr(word.start, word.end - word.start);
  }
  return recorder::text::full_lower_case(joined);
}

bool identifier_fits_cap(std::string_view recorded, std::string_view element) {
  static const std::uint64_t cap = contracts::upload_endpoint_number(kTargetIdentifierCap);
  return contracts::cut_to_utf16(contracts::trim_white_space(element), cap) == recorded;
}

bool is_text_bearing_node(const std::vector<ElementTreeNode>& nodes, std::size_t index) {
  if (index >= nodes.size()) broken_tree(index, nodes.size());
  const ElementTreeNode& node = nodes[index];
  if ((node.hasOwnText || node.textInput) && node.role != "AXColumn") return true;
  if (node.role == "AXStaticText") return true;
  auto plain = [](const std::string& role) { return is_container_role(role) || role == "AXColumn"; };
  if (plain(node.role)) return false;
  // Parents that go round in a circle are as broken as a parent outside the
  // list: a walk up meets each node at most once.
  std::optional<std::size_t> up = node.parent;
  for (std::size_t steps = 0; up; ++steps) {
    if (*up >= nodes.size() || steps >= nodes.size()) broken_tree(*up, nodes.size());
    const ElementTreeNode& ancestor = nodes[*up];
    if (ancestor.hasOwnText && !plain(ancestor.role)) return false;
    up = ancestor.parent;
  }
  return true;
}

void check_step_target(SearchOutcome& outcome, ElementReader& reader, const ElementHandle& root,
                       const std::vector<TargetMatcher>& matchers, const SearchBudget& budget,
                       std::vector<std::uint8_t>& found) {
  StepTargetSeeker seeker(reader, matchers, budget, found);
  walk(outcome, reader, root, seeker);
}

void check_child_target(SearchOutcome& outcome, ElementReader& reader, const ElementNode& root,
                        const TargetMatcher& matcher, const StopTest& stop, std::vector<ElementNode>& matches) {
  ChildTargetSeeker seeker(reader, matcher, stop, matches);
  walk(outcome, reader, root, seeker);
}

std::vector<ElementNode> find_matching_children(ElementReader& reader, const ElementNode& root,
                                                const TargetMatcher& matcher, const StopTest& stop) {
  SearchOutcome outcome;
  std::vector<ElementNode> matches;
  check_child_target(outcome, reader, root, matcher, stop, matches);
  return matches;
}

}  // namespace recorder::capture::element
