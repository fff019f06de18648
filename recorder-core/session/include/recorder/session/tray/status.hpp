#pragma once

// The one sentence that says what the recorder is doing: the tray menu's
// first line and, shortened, the tray icon's tooltip.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::tray {

enum class Phase : std::uint8_t { idle, recording, stopped };

// What the tray reads of the session's view.
struct TrayView {
  Phase phase = Phase::idle;
  bool paused = false;
  std::uint64_t step_count = 0;
  bool waiting_for_system = false;
  bool damaged = false;
  std::optional<manifest::EndReason> ended_because;
  // Clicks and typing that did not become steps, in all and by reason in
  // the order of the drop reasons.
  std::uint64_t dropped = 0;
  std::array<std::uint64_t, 8> dropped_by{};
  // While a finish waits for the steps of the clicks made before it.
  std::optional<std::uint64_t> finishing_left;
  bool operator==(const TrayView&) const = default;
};

// From the session view as the session writes it; an unreadable view is idle.
TrayView tray_view_of(const json::Value& view);

// Why the recording ended by itself, in the words the tray, the bar,
// Review and Home share: screenshots that failed say whether they could
// not be taken or not be masked.
std::string end_word(const TrayView& view, manifest::EndReason reason, words::UiLanguage language);
// How many clicks were lost and why, each reason its own words; a reason
// the end word already tells is not told again. Empty when none was lost.
std::string loss_text(const TrayView& view, words::UiLanguage language);

// a, then " " when a ends with "." or ". " otherwise, then b.
std::string join_status(std::string_view a, std::string_view b);

std::string tray_status_text(const TrayView& view, const std::optional<std::string>& refusal, bool panel_made,
                             bool start_under_way, words::UiLanguage language);

// The status as it fits a tooltip: under 128 UTF-16 units unchanged, else
// cut at the last space within 126 units and ended with "…".
std::string tray_tooltip_text(std::string_view status);

// A refused start shows until the phase it was made in is left.
bool refusal_shown(Phase phase, bool made_while_stopped);

// The step count while recording, else empty.
std::string tray_title_text(Phase phase, std::uint64_t step_count);

}  // namespace recorder::tray
