#pragma once

// Finding a guide step's control on the live screen: whether its app runs,
// is in front and can be read, where to look (a dialog, the open menus or
// the window), and which control it is. Guided runs and their look-ahead
// call it on their own threads with a short deadline and a stop test of
// their own, which every walk asks before each node.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recorder/capture/element/choice.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/target_search.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::capture::element {

struct RolePair {
  std::string role;
  std::optional<std::string> subrole;
  friend bool operator==(const RolePair&, const RolePair&) = default;
};

// None when AXRole is not a text.
std::optional<RolePair> role_pair_of_node(ElementReader& reader, const ElementNode& node);
// AXChildren when it is a list, else nothing.
std::vector<ElementNode> children_of_node(ElementReader& reader, const ElementNode& node);
// A dialog window (AXDialog or AXSystemDialog) or a sheet.
bool is_dialog_or_sheet(ElementReader& reader, const ElementNode& node);
// A dialog window or a sheet stands for itself; otherwise its sheet
// children.
std::vector<ElementNode> modal_layers_of(ElementReader& reader, const ElementNode& node);

// The menus the app shows now: its pop-up menus, the menus of its menu bar
// items that are dropped down, else the menu found around the pointer (in
// points; none without one).
std::vector<ElementNode> open_menus_of_app(ElementReader& reader, std::uint32_t process,
                                           const std::optional<AxPoint>& pointer, const StopTest& stop);

// An item that has to be opened first (a menu, a tab) for the control to
// show.
struct RevealItem {
  std::optional<TargetMatcher> matcher;
  std::optional<TargetMatcher> alternative;
};

// What a guide step tells of its control.
struct LocateStep {
  std::string app_key;
  std::uint8_t place = kPlacementElsewhere;
  std::optional<TargetMatcher> primary;
  std::optional<TargetMatcher> primary_alternative;
  std::optional<TargetMatcher> secondary;
  std::optional<TargetMatcher> secondary_alternative;
  std::optional<std::string> wanted_role;
  std::vector<RevealItem> reveal;
  RememberedTarget remembered;
};

// What the search answers.
inline constexpr std::uint8_t kLocatedFound = 0, kLocatedFoundInArea = 1, kLocatedCanStart = 2,
                              kLocatedAppMissing = 3, kLocatedNotInFront = 4, kLocatedWait = 5,
                              kLocatedNothing = 6, kLocatedSeveral = 7, kLocatedFoundOther = 8;
inline bool is_located(std::uint8_t code) {
  return code == kLocatedFound || code == kLocatedFoundInArea || code == kLocatedFoundOther;
}

struct LocatedControl {
  std::uint8_t code = kLocatedNothing;
  std::optional<std::uint32_t> process;
  std::optional<Box> search_area;
  std::vector<ElementNode> open_menus;
  // When found: the element and its frame; with a reveal item, its place
  // in the step's list.
  std::optional<ElementNode> element;
  Box frame{};
  std::optional<std::size_t> reveal_item;
  // When several match: their frames.
  std::vector<Box> candidates;
  // When the app's tree was switched on just now: how long to wait.
  std::optional<std::chrono::nanoseconds> wait;
  // The look ran out of its time and kept its place to go on from: it has
  // no answer yet.
  bool unfinished = false;
};

// One search's answer before it becomes the outcome.
struct SearchAnswer {
  TargetChoice choice;
  std::vector<Box> candidates;
  std::optional<std::size_t> reveal_item;
};

LocatedControl classify_located_target(SearchAnswer answer, std::uint32_t process, std::optional<Box> search_area,
                                       std::vector<ElementNode> open_menus);

// The target search of one matcher in the mode of the step's place.
TargetChoice search_for_target(ElementReader& reader, SearchMode mode, const std::optional<ElementNode>& root,
                               const std::vector<ElementNode>& open_menus, const TargetMatcher& matcher,
                               std::uint32_t process, const RememberedTarget& remembered, const StopTest& stop,
                               std::vector<Box>& candidates, LookProgress* progress = nullptr);

struct LocateServices {
  platform::desktop::Desktop& desktop;
  AutomationRoot& root;
  const system::CaptureServices& capture;
  system::InspectionServices& inspection;
};

// With `progress`, a look whose walks run out of time keeps its place there
// and answers unfinished; the next look with the same progress at the same
// step goes on from that place. Any answer leaves the progress empty.
LocatedControl locate_recorded_control(const LocateServices& services, const LocateStep& step, const StopTest& stop,
                                       Instant deadline, LookProgress* progress = nullptr);
// Over the installed desktop, on the caller's thread.
LocatedControl locate_recorded_control(const LocateStep& step, const StopTest& stop, Instant deadline,
                                       LookProgress* progress = nullptr);

}  // namespace recorder::capture::element
