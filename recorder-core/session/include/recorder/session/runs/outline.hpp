#pragma once

// The outline's switch and windows, and the recording bar's rail switch.
// The frame round what is recorded is a few solid-colour windows of the
// shell that let every press through and are kept out of every grab; the
// follower of the recorded target hands them their bars on the main
// thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/session/windows/panel_place.hpp"

namespace recorder::runs {

using capture::Box;
using capture::displays::MonitorSample;

inline constexpr platform::shell::Rgb kOutlineColour{43, 179, 160};
inline constexpr const char* kOutlineTitle = "Quellmark outline";

// Writes {"shown":…} through "outline.json.partial" beside `path`, then
// renames it over `path`; missing folders are made first.
platform::Status write_outline_setting(const std::filesystem::path& path, bool shown);

// Sets the outline flag at once, then keeps the choice in outline.json;
// a write that fails changes nothing else.
void set_outline_shown(bool shown);
// Keeps the rail setting; while a recording captures, shows the recording
// bar or hides it with the steps flyout. Any thread.
void set_rail_shown(AppHandle app, std::string_view identifier, bool shown);

using PixelPlace = windows::PhysicalRect;
// Where a bar's window goes: on the first monitor that holds the bar's
// top-left corner in points, at least 1 pixel each way; none when no
// monitor holds the corner.
std::optional<PixelPlace> place_of_bar(const Box& bar, std::span<const MonitorSample> monitors);

// The outline's windows, made on demand, reused, hidden and never
// destroyed. Main thread.
class OutlineWindows {
 public:
  // Shows one window per bar at its place and hides the rest. A window
  // that cannot be made leaves fewer bars.
  void place(platform::shell::Shell& shell, platform::desktop::Desktop& desktop, const std::vector<Box>& bars);
  std::size_t count() const { return windows_.size(); }

 private:
  std::vector<platform::shell::SolidWindowId> windows_;
};

// The program's outline windows placing `bars`. Main thread.
void place_outline_windows(const std::vector<Box>& bars);
// Hands the outline follower's batches to `place_outline_windows`.
void install_outline_windows();
// Tests: a new shell holds none of the windows made before.
void forget_outline_windows_for_tests();

// The runs owner's side of the recorder commands built so far.
class OutlineService : public Service {
 public:
  void set_outline_shown(AppHandle, bool shown) override;
};
OutlineService& outline_service();

}  // namespace recorder::runs
