#pragma once

// The description of one control, as a recorded click gets it, the
// readers it is made from, and the lookup of the control under a point.
// Every reader goes through an element reader's attribute requests and
// counts a failed read as a missing value; none reports an error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recorder/capture/element/labels.hpp"
#include "recorder/capture/element/reader.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/wording/capture/naming/element.hpp"
#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::capture::element {

enum class ToggleAnswer : std::uint8_t { off, on, cannot_tell };

// Where an element sits: 0 inside a dialog, sheet or popover, 1 inside a
// menu, 2 elsewhere.
inline constexpr std::uint8_t kPlacementDialog = 0, kPlacementMenu = 1, kPlacementElsewhere = 2;

struct ElementFacts {
  std::optional<Box> bounds;
  std::string role;
  std::optional<std::string> subrole;
  naming::ElementKind kind = naming::ElementKind::unknown;
  bool secure = false;
  // What the label rules chose, before screening, and which text gave it.
  std::optional<std::string> label;
  std::uint8_t label_source = kNoLabelSource;
  // The label after screening, on one line.
  std::optional<std::string> shown_label;
  std::optional<std::string> identifier;  // screened
  std::optional<std::string> description;
  std::optional<std::string> placeholder;
  std::optional<std::string> help;
  std::optional<std::string> raw_identifier;
  naming::MenuContext menu;
  std::uint8_t placement = kPlacementElsewhere;
  std::optional<std::string> surface_phrase;
  bool recent_document = false;
  bool inside_link = false;
  ToggleAnswer switch_state = ToggleAnswer::cannot_tell;
  // The state a click turned the switch to; set by the step pipeline.
  std::optional<ToggleAnswer> switched;
  bool plain_target = false;
  // Filled around the clicked element: fingerprints of its labelled
  // siblings of its role (itself included), the text that labels it, and
  // the fingerprint of the static text before it.
  std::vector<std::string> sibling_fingerprints;
  std::optional<std::string> title_label;
  std::optional<std::string> near_fingerprint;
  // What naming also reads: the value (never a text entry's), the roles of
  // the nearest ancestors and whether the element sits in an editable area.
  std::optional<std::string> value;
  std::vector<masking::AncestorRole> ancestor_roles;
  bool editable_ancestor = false;
};

// How the described element was reached from the element hit: the number
// of elements looked at below it (0 for the element or its parent), and
// the two marks of the descendant search.
struct ElementChoice {
  std::uint32_t search_count = 0;
  bool stopped = false;
  bool text_input_met = false;
};

struct ElementLookup {
  std::optional<ElementFacts> facts;
  std::optional<std::string> app_name;
  std::optional<std::int32_t> app_pid;
  // "Shell_TrayWnd" when the answer stands for the task bar.
  std::optional<std::string> window_class;
  // The top-level window under the point when the element was looked up.
  std::optional<std::uint64_t> window;
};

using Instant = std::chrono::steady_clock::time_point;

// The lookup's clock (the process clock's monotonic time) and the deadline
// test: passed once now is at or after it.
Instant lookup_now();
bool deadline_passed(Instant deadline);
// A stop test that fires once the deadline has passed.
StopTest stop_at(Instant deadline);

// ------------------------------------------------------------ small readers

// The role pairs of the element and its ancestors, nearest first, at most
// 4, ending at a text entry and before an application or window; none
// when the stop test fired.
std::optional<std::vector<masking::AncestorRole>> ancestor_roles(ElementReader& reader, const ElementNode& node,
                                                                 const StopTest& stop);
std::optional<std::string> value_text(ElementReader& reader, const ElementNode& node);
ToggleAnswer toggle_state(ElementReader& reader, const ElementNode& node, std::string_view role,
                          const std::optional<std::string>& subrole);
ToggleAnswer toggle_state_of_node(ElementReader& reader, const ElementNode& node);
// Left and top edges in, right and bottom out.
bool element_contains_point(ElementReader& reader, const ElementNode& node, double x, double y);

// The one-line caption an element shows; none for fields, secure fields,
// windows, web areas, documents in the dock and text inside a field.
std::optional<std::string> read_caption(ElementReader& reader, const ElementNode& node, const StopTest& stop);
std::optional<std::string> read_node_help(ElementReader& reader, const ElementNode& node);
std::optional<Box> read_node_frame(ElementReader& reader, const ElementNode& node);

enum class TextEntryAnswer : std::uint8_t { no, yes, undecided };
bool has_text_entry_role(ElementReader& reader, const ElementNode& node);
TextEntryAnswer is_inside_text_entry(ElementReader& reader, const ElementNode& node, const StopTest& stop);
// A window (role AXWindow) whose position and size are each within 1 of
// the frame.
bool is_window_with_frame(ElementReader& reader, const std::optional<Box>& frame,
                          const std::optional<ElementNode>& element);
// A static text whose span holds its window's top + 14.
bool is_window_title_text(ElementReader& reader, std::string_view role, const std::optional<Box>& bounds,
                          const std::optional<ElementNode>& window);
// The other children of a leaf's parent, among its first 16, lying where
// the leaf lies.
std::vector<ElementHandle> same_frame_siblings(ElementReader& reader, const ElementHandle& element,
                                               const std::optional<Box>& frame, std::size_t& reads,
                                               const StopTest& stop);
// The file name a row or cell shows; no child ever answers one, so the
// bounded walk ends in none.
std::optional<std::string> find_child_file_name(ElementReader& reader, const ElementNode& node, int depth,
                                                std::size_t& examined, const StopTest& stop);
// The text of a row's or a cell's children.
std::optional<std::string> row_label_text(ElementReader& reader, const ElementNode& node, const StopTest& stop);

// ---------------------------------------------------------- description

// Whether one of the last `count` children, from the end, is the item that
// clears a menu of recent documents.
bool has_clear_recent_documents(ElementReader& reader, const std::vector<ElementHandle>& children, std::size_t count);

// The description of one element; none when its role cannot be read. With
// `no_values` no value is read at all. The stop test bounds the walks
// up the tree and the label readers.
std::optional<ElementFacts> element_attributes(ElementReader& reader, const ElementHandle& element, bool no_values,
                                               const StopTest& stop);

}  // namespace recorder::capture::element
