#pragma once

// The thin frame around what is being recorded: the setting read at start,
// the areas to frame for each live target, the bands of one area, and the
// follower that keeps the bands in step with the screen. Drawing happens on
// the main thread; a batch is drawn only while the outline generation it
// carries is still the current one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/threads.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::targets {

inline constexpr std::chrono::milliseconds kOutlinePass{33};
inline constexpr std::chrono::milliseconds kDisplayAreaKept{500};

// Where outline.json lies; none when the data folder cannot be resolved.
std::optional<std::filesystem::path> outline_setting_path();
// Missing, unreadable or invalid means shown; no path leaves the flag alone.
void read_outline_setting(const std::optional<std::filesystem::path>& path);
void read_outline_setting();

std::optional<Box> area_around_window(const Box& window, std::span<const Box> displays);
std::vector<Box> outline_areas_for_target(const LiveTarget& target, std::span<const settings::WindowArea> windows,
                                          std::span<const displays::MonitorArea> monitors,
                                          const std::optional<Box>& display);
std::vector<Box> outline_pieces_of_area(const Box& area);

// Exactly equal rectangles; a NaN never compares equal.
bool same_pieces(const std::vector<Box>& a, const std::vector<Box>& b);

// What the follower reads and where its batches go.
struct OutlineSide {
  std::function<Desktop&()> desktop;
  std::function<bool()> shown;
  std::function<bool()> paused;
  // Hands a batch to the main thread with its generation; false when the
  // loop no longer takes tasks.
  std::function<bool(std::uint64_t generation, std::vector<Box> pieces)> post;
};

platform::threads::Generation& outline_generation();

// Passes every 33 ms while `generation` is the outline generation.
void follow_outline(const OutlineSide& side, const LiveTarget& target, std::uint64_t generation);

// The program's side: the installed desktop, the outline flag, the session's
// pause, and the main thread, where the outline windows place the bands.
OutlineSide program_outline_side();
// The outline windows' placing, run on the main thread; until they exist the
// batches reach no window.
void draw_outline_through(std::function<void(const std::vector<Box>&)> place);

void start_outline_follower(const LiveTarget& target, const OutlineSide& side = program_outline_side());
void clear_outline(const OutlineSide& side = program_outline_side());

}  // namespace recorder::capture::targets
