#pragma once

// The control that stands for a click: the element the automation reports
// under the point is often a text run, a whole menu or a pane; these
// searches find the item, the child or the descendant the user meant,
// describe it and add the labels around it. `element_at_point` is the one
// entry point of a click; it may run on any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/wording/capture/naming/element.hpp"

namespace recorder::capture::element {

// ------------------------------------------------------- point searches

struct SearchCandidate {
  std::optional<std::size_t> parent;  // index of the candidate it was found under
  std::string role;
  ElementHandle element;
  std::uint64_t depth = 0;  // 1 for the start element's children
  double area = 0;
  bool has_label = false;
  bool is_text_input = false;
};

struct PointSearchResult {
  std::optional<ElementFacts> description;
  std::optional<std::uint64_t> depth;
  std::uint64_t examined = 0;
  bool searched = true;
  bool stopped = false;
  bool text_input_met = false;
};

// Whether a candidate of the search is worth describing.
bool keep_search_candidate(const std::vector<SearchCandidate>& candidates, std::size_t index);

struct PickedCandidate {
  ElementFacts description;
  std::uint64_t depth = 0;
};
// Describes the candidates in the order given, one unit of `budget` each,
// and answers the first whose description is accepted.
std::optional<PickedCandidate> pick_described_candidate(ElementReader& reader, const std::vector<std::size_t>& order,
                                                        const std::vector<SearchCandidate>& candidates,
                                                        std::size_t budget, const StopTest& stop, bool& stopped);

// Breadth first below `start`: 40 levels, 95 children read in all, a
// one-point margin around each frame, never into a text input.
PointSearchResult search_subtree_at_point(ElementReader& reader, const ElementHandle& start, double x, double y,
                                          Instant deadline, const StopTest& stop);
// The rows of a table are not answered by the readers, so this answers
// none; it only checks the deadline and the stop test first.
std::optional<PointSearchResult> find_table_cell_at_point(ElementReader& reader, const ElementHandle& element, double x,
                                                          double y, Instant deadline, const StopTest& stop);

struct PointCandidates {
  std::vector<ElementHandle> elements;
  std::uint32_t examined = 0;
};
// The container's children (at most 64) whose frame, widened by one point,
// holds the point, in child order.
PointCandidates candidates_at_point(ElementReader& reader, const ElementHandle& container, double x, double y,
                                    Instant outer);

// ---------------------------------------------------- under a click

struct DescribedHit {
  ElementFacts facts;
  ElementChoice choice;
};

// The element that stands for a click on `hit`, described.
std::optional<DescribedHit> describe_hit_element(ElementReader& reader, const ElementHandle& hit, double x, double y,
                                                 Instant inner, Instant outer, bool nested);

// The title label, the sibling fingerprints and the near fingerprint of the
// described element, when it is the element hit.
void add_label_context(ElementReader& reader, const ElementHandle& hit, std::optional<ElementFacts>& facts,
                       const ElementChoice& choice, Instant outer);

// Naming's view of a description.
naming::ClickedElement clicked_element_of(const ElementFacts& facts);

// What a lookup asks beyond the automation: the app accessibility request
// (how long to wait before reading the app's tree again) and app names.
struct LookupServices {
  std::function<std::optional<std::chrono::nanoseconds>(std::int32_t pid, int mode)> enable_app_accessibility;
  std::function<std::optional<std::string>(std::int32_t pid)> app_name;
};
// The program's own: the process-wide accessibility request and the
// app names of the installed desktop.
LookupServices production_lookup_services(Desktop& desktop);

struct WindowFacts {
  bool taskbar = false;
  std::optional<std::int32_t> root_app;
};

ElementLookup describe_element_with_app(AutomationRoot& root, const ElementHandle& hit, double x, double y,
                                        std::optional<std::int32_t> element_pid,
                                        std::optional<std::int32_t> app_process, Instant outer,
                                        const LookupServices& services);
ElementLookup describe_element_at_point(AutomationRoot& root, const ElementHandle& hit, double x, double y,
                                        const WindowFacts& window, std::optional<std::int32_t> element_pid,
                                        std::optional<std::int32_t> app_process, Instant outer,
                                        const LookupServices& services);

// The control under a point, within one second; nothing for the program's
// own windows. `app_given` says the caller knows the clicked app.
ElementLookup element_at_point(Desktop& desktop, const LookupServices& services, double x, double y, bool app_given,
                               std::int32_t app_pid);
ElementLookup element_at_point(double x, double y, bool app_given, std::int32_t app_pid);

// An element at hand described again, without its value.
ElementLookup element_frame_at_point(AutomationRoot& root, const ElementHandle& handle,
                                     const LookupServices& services);

}  // namespace recorder::capture::element
