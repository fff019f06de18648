#pragma once

// What the Home panel receives about recording targets: the lists to
// choose from, the target in force with why it cannot be recorded now, the
// six texts of a target that cannot be recorded, and the chosen display and
// app as target.json keeps them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "recorder/capture/target_records.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::answers {

using capture::ChosenApp;
using capture::ChosenDisplay;
using capture::TargetKind;

struct DisplayEntry {
  std::uint32_t key = 0;
  std::string name;
  std::optional<std::string> sub;
  records::Rect place;
  bool operator==(const DisplayEntry&) const = default;
};

struct AppEntry {
  std::int32_t pid = 0;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const AppEntry&) const = default;
};

struct WindowEntry {
  std::uint32_t id = 0;
  std::int32_t pid = 0;
  std::string app;
  // None: the page names the window after its app.
  std::optional<std::string> title;
  bool operator==(const WindowEntry&) const = default;
};

// The answer of recording_targets, each list in the target code's order.
struct RecordingTargets {
  std::vector<DisplayEntry> displays;
  std::vector<AppEntry> apps;
  std::vector<WindowEntry> windows;
  bool operator==(const RecordingTargets&) const = default;
};

// The answer of current_target, switch_target and choose_target.
struct CurrentTarget {
  TargetKind kind = TargetKind::screen;
  std::optional<std::string> name;
  std::optional<std::string> sub;
  std::uint64_t displays = 0;
  std::optional<std::uint32_t> display;
  std::optional<std::string> app;
  std::optional<std::int32_t> pid;
  std::optional<std::uint32_t> window;
  std::optional<std::string> icon;
  // A target text (below) when the target cannot be recorded now.
  std::optional<std::string> unready;
  bool screenOnly = false;
  bool operator==(const CurrentTarget&) const = default;
};

json::Ordered build_message(const DisplayEntry& entry);
json::Ordered build_message(const AppEntry& entry);
json::Ordered build_message(const WindowEntry& entry);
json::Ordered build_message(const RecordingTargets& targets);
json::Ordered build_message(const CurrentTarget& target);

std::string write_recording_targets_json(const RecordingTargets& targets);
std::string write_current_target_json(const CurrentTarget& target);

// target.json's forms: `identity`; `bundle` (left out when none) then `name`.
json::Ordered build_chosen_display(const ChosenDisplay& display);
json::Ordered build_chosen_app(const ChosenApp& app);

// Why a target cannot be recorded, numbered as the target code gives it.
enum class TargetProblem { displayNotConnected, noApp, appNotOpen, noWindow, windowClosed };

// Each text is looked up once, in the language of the process at its first
// use, and kept unchanged for the rest of the process.
const std::string& target_problem_text(TargetProblem problem);
const std::string& run_in_the_way_text();

}  // namespace recorder::answers
