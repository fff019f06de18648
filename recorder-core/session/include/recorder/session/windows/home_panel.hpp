#pragma once

// The Home panel: the small front window that opens beside the tray icon.
// It is placed on the display under the pointer, faded in, hidden when it
// loses the focus, toggled by the tray icon, and at start shown once it is
// ready unless a launch request waits. Main thread, unless said.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

inline constexpr double kHomeWidth = 320;
inline constexpr double kHomeHeight = 384;
inline constexpr double kHomeHeightWithCard = 452;

// Where the panel goes on a work area (logical pixels) with the tray icon
// where it was last seen and the task bar on `edge` (none: the bottom).
struct HomePlacement {
  double x = 0;
  double y = 0;
  // Beside the tray icon, rather than in the work area's corner.
  bool anchored = false;
};
using LogicalArea = platform::shell::Geometry;
HomePlacement home_placement(const LogicalArea& work, const std::optional<TrayIconRect>& tray,
                             std::optional<platform::desktop::Edge> edge, double height);

// The card flag: whether the panel makes room for the app's card. Any thread.
bool home_card();
void set_home_card(bool card);
// 452 when no start counts down, nothing records and the card flag given
// is set or a single-step capture is armed; else 384. Any thread.
double home_panel_height(bool card);

// Sizes and places the panel; answers whether it went beside the tray icon.
bool place_home_panel(AppHandle app);
void show_home_window(AppHandle app);
void hide_home_window(AppHandle app);
// A click on the tray icon.
void toggle_home_window(AppHandle app);
// The panel's share of the window events: it hides when it loses the focus.
void home_window_event(AppHandle app, const platform::shell::WindowEvent& event);
// Asks the main thread to place the panel again when it is shown; false
// when it is not, or the task could not be posted. Any thread.
bool post_home_resize(AppHandle app);

// The tray asked to choose an app (1) or a window (2) to record.
void emit_home_choose_target(AppHandle app, std::uint8_t kind);
// A start made outside the panel ended: every outcome but `started` goes to
// the panel, which then shows.
void answer_home_start(AppHandle app, const json::Value& answer);

// At start: 0 not begun, 1 placed and ready, 2 done.
using ReadinessCell = std::shared_ptr<std::atomic<std::uint8_t>>;
// One pass of the start-up preparation, as the readiness poster posts it.
void prepare_home_at_start(AppHandle app, const ReadinessCell& cell, bool late, std::uint8_t starter);
// The readiness poster's loop on the calling thread: posts a preparation
// every 25 ms through `post` until one has finished or 3 s have passed.
using PostTask = std::function<bool(platform::shell::MainTask)>;
void run_home_readiness(AppHandle app, std::uint8_t starter, const PostTask& post);
// The same on a thread of its own, posting to the shell. Any thread.
void show_home_when_ready(AppHandle app, std::uint8_t starter);

// Tests: the card flag and the show and hide times back to 0.
void reset_home_panel_for_tests();

}  // namespace recorder::windows
