#pragma once

// A guide as a guided run takes it: the journey, one record per step with
// what the run needs to find the step's control, to say what to do and to
// notice that it was done. A library guide is written as a journey
// document and read back with the one reader, so that every journey, from
// wherever it comes, passes the same checks. A journey never changes once
// read; the run's threads share it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/result.hpp"
#include "recorder/capture/element/target_search.hpp"
#include "recorder/records/step_values.hpp"
#include "recorder/session/answers/run_card.hpp"
#include "recorder/wording/capture/naming/key_chords.hpp"

namespace recorder::runs {

using answers::RunProblem;
using capture::element::TargetMatcher;

enum class JourneyStepKind { click, typing, told };
enum class StepSurface { dialog, menu };
enum class TargetState { off, on };

// How a control is recognised, and the label matcher to fall back on when
// the first is by identifier.
struct StepTarget {
  TargetMatcher target;
  std::optional<TargetMatcher> fallback;
  bool operator==(const StepTarget&) const = default;
};

// Where a control sits: its section, the fingerprints of its siblings (at
// most 8) and of the text near it.
inline constexpr std::size_t kContextSiblings = 8;
struct StepContext {
  std::optional<std::string> section;
  std::vector<std::string> siblings;
  std::optional<std::string> near;
  bool operator==(const StepContext&) const = default;
};

// Shared by every step of one app and never changed.
struct AppIcon {
  std::string bytes;
  std::string content_type;
};

struct JourneySize {
  double width = 0;
  double height = 0;
  bool operator==(const JourneySize&) const = default;
};
struct JourneyRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const JourneyRect&) const = default;
};
struct JourneyPoint {
  double x = 0;
  double y = 0;
  bool operator==(const JourneyPoint&) const = default;
};

// A control to click first, on the way to the step's control.
struct RevealTarget {
  StepTarget target;
  StepContext context;
  std::optional<std::string> name;
  bool operator==(const RevealTarget&) const = default;
};

// A fix the user made for the step in an earlier run.
struct StepRepair {
  StepTarget target;
  StepContext context;
  std::optional<JourneySize> size;
  std::vector<RevealTarget> reveal;
  bool operator==(const StepRepair&) const = default;
};

struct JourneyPayload {
  JourneyStepKind kind = JourneyStepKind::told;
  std::string id;
  std::string title;
  std::string description;
  std::string app_key;
  std::string app_name;
  std::shared_ptr<const AppIcon> icon;
  std::optional<capture::naming::KeyChord> key_chord;
  std::optional<TargetMatcher> target;
  std::optional<TargetMatcher> fallback_target;
  std::optional<std::string> field_role;
  std::optional<StepSurface> surface;
  std::optional<records::Outcome> outcome;
  std::optional<TargetState> target_state;
  std::optional<std::string> screenshot;
  StepContext context;
  std::optional<JourneySize> target_size;
  std::optional<JourneyRect> target_rect;
  std::optional<JourneyPoint> click_point;
  // What the step's picture shows, in desktop points as it was recorded:
  // the window (or display) the click was made in.
  std::optional<JourneyRect> shot_area;
  // Recorded without its control: the target, if any, is the name its
  // title quotes, and the place its picture shows stands in for the rest.
  bool unrecorded = false;
  std::optional<StepRepair> repair;
};

struct Journey {
  std::string guide_id;
  std::string title;
  std::vector<JourneyPayload> steps;
};
using JourneyShare = std::shared_ptr<const Journey>;

struct RunPayload {
  std::filesystem::path store;
  JourneyShare journey;
};

using JourneyRead = platform::Result<JourneyShare, RunProblem>;
using PayloadBuilt = platform::Result<RunPayload, RunProblem>;

// The problem as a JSON string.
std::string write_run_problem(RunProblem problem);

// The one reader of journey documents: "unreadable" or "notRunnable", else
// the journey. A single rejected step makes the whole document unreadable.
JourneyRead read_journey(std::string_view document, std::string_view expected_id);
// One step object; none when the step is rejected.
std::optional<JourneyPayload> build_journey_payload(const json::Value& step);
// Hands every step of an app without an icon the icon an earlier step of
// the same app key (exact bytes; the empty key counts) carries.
void share_app_icons(std::vector<JourneyPayload>& steps);
StepContext read_step_context(const json::Value* value);

// The journey of the library guide `id` under `store`, written as a
// journey document in memory and read back. Blocking; writes nothing.
// `this_system` is the running desktop's system name.
PayloadBuilt build_run_payload(const std::filesystem::path& store, std::string_view id,
                               std::string_view this_system);
// Over the installed desktop.
PayloadBuilt build_run_payload(const std::filesystem::path& store, std::string_view id);

}  // namespace recorder::runs
