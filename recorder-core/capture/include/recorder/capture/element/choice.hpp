#pragma once

// Telling a recorded control from its look-alikes: the fingerprint an
// element gets from its labelling text, its same-role siblings and the
// static text before it (made by the same rules at a click and when the
// control is looked for again, or nothing would ever compare equal), the
// score of a candidate against the remembered fingerprint, and the choice
// of one element among the matches of a remembered target.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/capture/element/reader.hpp"
#include "recorder/capture/element/target_search.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/element.hpp"

namespace recorder::capture::element {

struct ElementFingerprint {
  std::vector<std::string> siblings;  // label digests, at most 8
  std::optional<std::string> section;
  std::optional<std::string> near;
  friend bool operator==(const ElementFingerprint&, const ElementFingerprint&) = default;
};

// The node's fingerprint, with the siblings of `role` (an empty role
// matches no sibling that has one). A stop before the first read gives the
// empty fingerprint; a stop during the walk keeps what was gathered.
ElementFingerprint node_fingerprint(ElementReader& reader, const ElementNode& node, std::string_view role,
                                    const StopTest& stop);

// Application nodes are the same by process, live elements as the
// automation compares them; the one is never the other.
bool same_node(const ElementNode& a, const ElementNode& b);

// What a guide step remembers of its control.
struct RememberedTarget {
  ElementFingerprint fingerprint;
  std::string name;
  std::optional<AxSize> size;
};

// As a guide step's control record carries it: its section, siblings and
// near, its name and the size of its bounds.
RememberedTarget remembered_target_of(const records::Element& element);

// What a candidate is scored by.
struct CandidateDescription {
  ElementFingerprint fingerprint;
  std::optional<std::string> help;
  AxSize size;
};

// The candidate's index with its score, or none when it is rejected.
std::optional<std::pair<std::size_t, double>> score_fingerprint(const RememberedTarget& target,
                                                                const CandidateDescription& candidate,
                                                                std::size_t index);

// Among the scores of the candidates that were not rejected, in candidate
// order: the one left, else the best when it is at least 1.5 and the
// second is at most 0.6 of it (highest first in the total order of
// doubles, earlier first among equals); none when no one wins.
std::optional<std::size_t> clear_winner(std::vector<std::pair<std::size_t, double>> scored);

struct Candidate {
  ElementNode node;
  Box frame;
};

// The node with its frame, when it has a position and a size above zero.
std::optional<Candidate> candidate_with_frame(ElementReader& reader, const ElementNode& node);

// A dialog window or a sheet stands for itself; any other node for its
// children.
std::vector<ElementNode> describe_child_elements(ElementReader& reader, const ElementNode& node);

struct TargetChoice {
  enum class Outcome : std::uint8_t { found, none, ambiguous };
  Outcome outcome = Outcome::none;
  Box frame{};
  std::optional<ElementNode> element;
};

// Where a look at a control stood when its time ran out, kept by the one
// who looks so that the next look goes on from there instead of starting
// again: a large window or list is then read over several short looks,
// none longer than its own time, and what was read once is not read again.
// Each walk of a look has its place here in the order the look starts its
// walks; a walk that finished keeps its answer for the looks after it. A
// look that ends (it answered) leaves nothing kept.
class LookProgress {
 public:
  LookProgress();
  ~LookProgress();
  LookProgress(LookProgress&&) noexcept;
  LookProgress& operator=(LookProgress&&) noexcept;

  // Starts one look. Every look is given one node at least, whatever its
  // stop test says, so that looks on a slow machine still get on.
  void start();
  // The look walks in the window `root`: what was kept of another window
  // is dropped.
  void in_window(const std::optional<ElementNode>& root);
  // Whether a walk of the look started last ran out and kept its place.
  bool unfinished() const { return stopped_; }
  void clear();

  struct Walk;
  // The place of the look's next walk, which looks for `key`; a walk of
  // another key there, and every place after it, is dropped.
  Walk& walk(std::string key);
  // Whether the walk may take `node`: the look's first node, or one its
  // stop test lets through. A walk refused keeps its place.
  bool may_take(const StopTest& stop, const ElementNode& node);

 private:
  std::optional<ElementNode> root_;
  std::vector<std::unique_ptr<Walk>> walks_;
  std::size_t next_ = 0;
  bool stopped_ = false, first_ = false;
};

// Below the roots, every level from 1 to `depth` (1: the roots' children
// alone), at most 500 reads, `stop` asked before each: the one child whose
// role is the one asked (any with none) and whose title compares equal to
// `label`. Titles compare with white space collapsed, trailing ellipses
// dropped and in full lower case. A second match is ambiguous at once; the
// one match counts with a frame above zero. `frames` (when given) gets the
// frames of the matches of an ambiguous answer. With `progress`, a walk
// that is stopped keeps its place there and answers none for now.
TargetChoice find_by_role_and_title(ElementReader& reader, const std::vector<ElementNode>& roots,
                                    const std::optional<std::string>& role, std::string_view label, std::uint32_t depth,
                                    const StopTest& stop, std::vector<Box>* frames = nullptr,
                                    LookProgress* progress = nullptr);

// A row of a list, tree or table found by its label anywhere in the roots:
// such rows lie deeper than the role-and-title search reaches. Among the
// rows showing, a row matches by its title; a second match is ambiguous,
// its frames in `frames`. With `progress`, as the role-and-title search.
TargetChoice find_showing_row(ElementReader& reader, const std::vector<ElementNode>& roots, const std::string& role,
                              std::string_view label, const StopTest& stop, std::vector<Box>& frames,
                              LookProgress* progress = nullptr);

// What is looked for. The matcher travels whole to the tree walk; a
// label matcher is also looked for by role and title.
struct TargetQuery {
  TargetMatcher matcher;
  bool by_role_and_title = false;
  std::optional<std::string> role;
  std::string label;
};
TargetQuery target_query_of(const TargetMatcher& matcher);

// Where the search stands: the target's process, the node it starts from,
// the caller's stop test and, for a look that may go on later, where it
// stands in its walks.
struct SearchContext {
  std::uint32_t process = 0;
  std::optional<ElementNode> start;
  StopTest stop;
  LookProgress* progress = nullptr;
};

// 0 inside a dialog or sheet, 1 in a menu, 2 elsewhere in the window.
enum class SearchMode : std::uint8_t { dialog = 0, menu = 1, window = 2 };

// The one element of the target, told apart from look-alikes by their
// fingerprints. `frames` is emptied, then filled with every candidate's
// frame when the answer is ambiguous. `given` are the open menus of the
// menu mode.
TargetChoice choose_target_element(ElementReader& reader, const SearchContext& context, SearchMode mode,
                                   const std::vector<ElementNode>& given, const TargetQuery& query,
                                   const RememberedTarget& remembered, std::vector<Box>& frames);

}  // namespace recorder::capture::element
