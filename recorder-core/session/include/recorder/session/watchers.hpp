#pragma once

// The threads that watch a recording from the side: the target watcher,
// which ends the recording when its display, app or window goes away, and
// the opening picture, which shows the recogniser the recorded screen once,
// half a second in.

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/source/warm_up.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/records/manifest/end.hpp"

namespace recorder::session {

using capture::targets::LiveTarget;

// What one look at the recorded target found. A target with nothing to
// look at reports everything there.
struct TargetAlive {
  capture::displays::Presence display = capture::displays::Presence::present;
  bool process_runs = true;
  bool window_exists = true;
  bool operator==(const TargetAlive&) const = default;
};

TargetAlive check_target_alive(platform::desktop::Desktop& desktop, const LiveTarget& target);

// One check's verdict. `misses` counts the checks in a row that found the
// display missing; a pause sets it back to 0, an undecided look leaves it.
std::optional<manifest::EndReason> judge_target_check(const LiveTarget& target, const TargetAlive& alive, bool paused,
                                                      std::uint32_t& misses);

inline constexpr std::chrono::milliseconds kTargetCheckPause{500};
inline constexpr std::uint32_t kMissingDisplayChecks = 3;

// Where the opening picture is taken for this target.
capture::source::WarmUpTarget opening_picture_target(platform::desktop::Desktop& desktop, const LiveTarget& target);

}  // namespace recorder::session
