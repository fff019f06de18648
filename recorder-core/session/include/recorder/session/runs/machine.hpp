#pragma once

// The step machine of a guided run: which step is current and what the run
// does with it. Everything that happens in a run reaches it as an event;
// applying one never blocks, reads nothing and owns no thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/records/marks.hpp"
#include "recorder/session/answers/run_card.hpp"
#include "recorder/session/runs/journey.hpp"

namespace recorder::runs {

using RunInstant = std::chrono::steady_clock::time_point;

enum class RunStepPhase : std::uint8_t {
  loading,
  looking,
  showing,
  notFound,
  closed,
  away,
  absent,
  told,
  keysPressed,
  waiting,
  done,
  stopped,
};

inline constexpr std::uint8_t kNoOutcome = 255;

struct RunStepFlags {
  bool typing = false;
  bool told = false;
  // 0 dialog, 1 window, 2 menu, 255 none.
  std::uint8_t outcome = kNoOutcome;
  bool operator==(const RunStepFlags&) const = default;
};

struct RunStepMachine {
  std::vector<RunStepFlags> flags;
  std::optional<RunInstant> lastTyped;
  RunStepPhase phase = RunStepPhase::loading;
  std::uint8_t expected = kNoOutcome;
  std::uint64_t step = 0;
  // The control's rectangle while showing.
  records::Rect shown{};
  // When the phase's timer started, in the other phases.
  RunInstant since{};
  bool paused = false;
  bool lastWasAway = false;
};

enum class RunEventTag : std::uint8_t {
  start,
  found,
  notSeen,
  away,
  keepLooking,
  closed,
  absent,
  tick,
  click,
  keysPressed,
  targetClicked,
  typed,
  typingEnded,
  outcomeSeen,
  back,
  next,
  pause,
  resume,
  stop,
};

struct RunEvent {
  RunEventTag tag = RunEventTag::tick;
  // found: the control's rectangle; click: the point in x and y.
  records::Rect rect{};

  RunEvent() = default;
  RunEvent(RunEventTag t) : tag(t) {}  // NOLINT: events read as their tags
  static RunEvent found(const records::Rect& r) {
    RunEvent e(RunEventTag::found);
    e.rect = r;
    return e;
  }
  static RunEvent click(double x, double y) {
    RunEvent e(RunEventTag::click);
    e.rect = records::Rect{x, y, 0, 0};
    return e;
  }
};

// One record per step, from its kind and outcome.
std::vector<RunStepFlags> run_step_flags(const std::vector<JourneyPayload>& steps);
RunStepMachine make_run_step_machine(const std::vector<JourneyPayload>& steps);

void advance_run_step(RunStepMachine& machine, const RunEvent& event, RunInstant now);

// looking through waiting: a step is current.
bool is_step_phase(RunStepPhase phase);
// The phase as the card names it: keysPressed shows as told, stopped as
// done.
answers::RunPhase card_phase_of(RunStepPhase phase);

// Saturating: a `since` after `now` counts as no time.
std::chrono::nanoseconds elapsed_since(RunInstant since, RunInstant now);

// Whether (x, y) lies inside `r` grown by `slack` on every side, bounds
// included.
bool inside_grown(const records::Rect& r, double x, double y, double slack);

}  // namespace recorder::runs
