#pragma once

// Finding a recorded step's control again in a live element tree: how a
// step's target becomes a matcher, how identifiers and labels compare, and
// the breadth-first walks that read every element the way a recorded click
// is read, so that a control recorded on one machine compares equal to the
// same control on another.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recorder/capture/element/reader.hpp"

namespace recorder::capture::element {

struct ById {
  std::string role;
  std::string identifier;
  friend bool operator==(const ById&, const ById&) = default;
};
struct ByLabel {
  std::optional<std::string> role;  // none matches any role
  std::string label;                // as push_collapsed_text gives it
  friend bool operator==(const ByLabel&, const ByLabel&) = default;
};
using TargetMatcher = std::variant<ById, ByLabel>;

// From a step's target role, identifier and label, each trimmed and absent
// when empty: by identifier when there are a role and an identifier, else
// by label, else none. An identifier without a role is dropped.
std::optional<TargetMatcher> target_matcher_from_step(std::optional<std::string_view> role,
                                                      std::optional<std::string_view> identifier,
                                                      std::optional<std::string_view> label);

// The words of the text joined by single spaces, in Unicode's full lower
// case. The one form labels are compared in, on both sides.
std::string push_collapsed_text(std::string_view text);

// Whether the element's identifier, trimmed and cut to the step upload's
// cap on target identifiers (UTF-16 units, no character split), is the
// recorded one byte for byte: a recorded identifier was cut the same way.
bool identifier_fits_cap(std::string_view recorded, std::string_view element);

// One node of a flattened element tree.
struct ElementTreeNode {
  std::optional<std::size_t> parent;  // an index into the same list
  std::string role;
  bool hasOwnText = false;  // its title or description, clipped to 120, is not empty
  bool textInput = false;
};

// Whether the node carries text of its own, so that a text inside a
// labelled control does not count twice while text inside plain containers
// does. An index outside the list stops the program.
bool is_text_bearing_node(const std::vector<ElementTreeNode>& nodes, std::size_t index);

// What a walk saw.
struct SearchOutcome {
  std::uint64_t visited = 0;
  std::uint64_t labelReads = 0;
  bool complete = true;  // false when the walk did not see the whole tree
};

// The step checks' budget: a deadline on the monotonic clock (as
// platform::clock() tells it) and the click counter, which must still be
// what it was when the check was asked for.
struct SearchBudget {
  std::chrono::steady_clock::time_point deadline{};
  std::uint64_t clickCounter = 0;
  const std::atomic<std::uint64_t>* clicks = nullptr;
};

// Marks in `found` (one flag per matcher, kept across calls) the matchers
// some element of the root's tree meets. Ends when every matcher is found,
// at 3000 elements, at the deadline or at a new click.
void check_step_target(SearchOutcome& outcome, ElementReader& reader, const ElementHandle& root,
                       const std::vector<TargetMatcher>& matchers, const SearchBudget& budget,
                       std::vector<std::uint8_t>& found);

// Gathers in `matches` the elements of the node's tree that meet the
// matcher, at most 8; asks `stop` before each element, after the limit of
// 3000. Reads go through the node form.
void check_child_target(SearchOutcome& outcome, ElementReader& reader, const ElementNode& root,
                        const TargetMatcher& matcher, const StopTest& stop, std::vector<ElementNode>& matches);

std::vector<ElementNode> find_matching_children(ElementReader& reader, const ElementNode& root,
                                                const TargetMatcher& matcher, const StopTest& stop);

}  // namespace recorder::capture::element
