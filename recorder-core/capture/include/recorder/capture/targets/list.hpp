#pragma once

// What the chooser offers: the displays in their arrangement, the apps
// with windows on screen and those windows, front to back. The list is
// built afresh for every call, and a pick is checked against the list its
// own call builds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recorder/capture/answers/targets.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace recorder::capture::targets {

struct DisplayOffer {
  answers::DisplayEntry entry;
  std::string identity;  // kept for a pick, never sent
};

// One listed window with the text read for it.
struct ListedWindow {
  windows::WindowEntry window;
  std::optional<std::string> text;
};

struct TargetList {
  answers::RecordingTargets answer;
  std::vector<std::string> display_identities;  // one per display offer
  std::vector<windows::RunningApp> identities;   // of every process owning a listed window

  PickList pick_list() const;
};

std::vector<std::optional<std::string>> display_subtitles(std::span<const std::string> names);
std::vector<DisplayOffer> offer_displays(std::span<const displays::DisplaySummary> summaries);
void offer_apps_and_windows(std::span<const ListedWindow> windows, std::span<const windows::RunningApp> identities,
                            std::uint32_t own, answers::RecordingTargets& into);
// Words joined by single spaces, the first 120 characters; none when empty.
std::optional<std::string> clean_window_title(const std::optional<std::string>& text);

TargetList list_targets(Desktop& desktop);
// The offered windows as (window id, process id), front to back.
std::vector<std::pair<std::uint32_t, std::uint32_t>> offered_window_ids(Desktop& desktop);

}  // namespace recorder::capture::targets
