#pragma once

// The frame of a click on a screen or display target: the whole display
// holding the point, as tight RGBA rows with never-recorded windows painted
// out, brought to one pixel per point unless full-resolution frames are on.
// Every grab path ends in `finish_frame`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/capture/grab_failure.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture {

// The picture of one click, owned by its receiver. The window lists, the
// filter and the offsets are the capture pipeline's to fill; a grab leaves
// them empty, accepting and zero.
struct CapturedFrame {
  std::vector<std::uint8_t> pixels;  // RGBA, no padding, alpha 255
  std::vector<settings::WindowArea> target_windows;
  std::vector<settings::WindowArea> visible_windows;
  std::function<bool(const settings::WindowArea&)> window_filter = [](const settings::WindowArea&) { return true; };
  Box area;          // what the frame shows, in points
  double scale = 1;  // pixel width ÷ area width
  // The display's own pixels per point, also when the picture was made
  // smaller than what was grabbed.
  double display_scale = 1;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using FrameOutcome = platform::Result<CapturedFrame, GrabFailure>;

// Frames are kept at full resolution while this is set. The session copies
// the user's setting into it when a recording starts; every frame reads it.
extern std::atomic<bool> full_resolution_frames;

// A tight RGBA copy of `height` rows of `width` pixels taken `row_pitch`
// bytes apart, with blue and red swapped unless the source is RGBA and
// every alpha 255. None when a row is wider than its pitch, a size
// overflows or the source is shorter than pitch × height.
std::optional<std::vector<std::uint8_t>> rgba_from_rows(std::span<const std::uint8_t> source, std::uint32_t row_pitch,
                                                        std::uint32_t width, std::uint32_t height,
                                                        bool source_is_rgba);
// The same, converting the rows where they lie: a grab's buffer becomes the
// frame's without a second picture's worth of memory.
std::optional<std::vector<std::uint8_t>> rgba_from_rows(std::vector<std::uint8_t>&& rows, std::uint32_t row_pitch,
                                                        std::uint32_t width, std::uint32_t height,
                                                        bool source_is_rgba);

// The last step of every grab: the picture shrunk to the area's size in
// points when it is larger along both sides (and full resolution is off),
// checked against the area's shape.
FrameOutcome finish_frame(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                          const Box& area);

// The whole display holding (x, y) in points, on the installed desktop.
// Blocks up to about a second.
// With `pressed_at` (a press's millisecond count, as input events carry
// it) the display's kept picture from at or before the press is taken when
// there is one: the app under the press may have changed the screen since.
FrameOutcome display_capture_open(double x, double y, std::optional<std::uint32_t> pressed_at = std::nullopt);
// The same grab, as the recording's warm-up and a click's frame take it.
FrameOutcome grab_display_frame_at(double x, double y, std::optional<std::uint32_t> pressed_at = std::nullopt);

}  // namespace recorder::capture
