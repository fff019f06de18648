#include "recorder/capture/display_grab/display_grab.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/resolution/resample.hpp"
#include "recorder/capture/windows/cover.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace recorder::capture {

std::atomic<bool> full_resolution_frames{false};

namespace {

using platform::desktop::DisplayFrame;
using platform::desktop::GrabError;

constexpr std::uint32_t kFormatBgra = 87;
constexpr std::uint32_t kFormatBgraSrgb = 91;

constexpr std::string_view kProtectedDesktop =
    "Windows is showing a desktop no app may photograph, such as the sign-in or a permission prompt";

GrabFailure failed(std::string sentence) { return {GrabFailureKind::Failed, std::move(sentence)}; }

// One display grab at a time: the desktop's devices and their contexts are
// shared by every grab, whichever thread asks.
std::mutex& display_grab_lock() {
  static std::mutex lock;
  return lock;
}

bool holds(const Box& area, double x, double y) {
  return area.x <= x && x < area.x + area.width && area.y <= y && y < area.y + area.height;
}

bool rounds_to_side(double length) {
  const double rounded = std::round(length);
  return rounded >= 1 && rounded <= 4294967295.0;
}

}  // namespace

GrabFailure capture_failure_text(std::uint32_t code) {
  switch (code) {
    case 0x887A002B:
    case 0x80070005:
      return failed(std::string(kProtectedDesktop));
    case 0x887A0004:
      return failed("this display cannot be photographed here");
    case 0x887A0005:
      return failed("the graphics device was reset");
    case 0x887A0022:
      return failed("too many apps are photographing this display");
    case 0x887A0026:
      return failed("the display changed as it was photographed: its mode, a full-screen app, or another desktop");
    case 0x887A0027:
      return {GrabFailureKind::NotInTime, {}};
    case 0x887A0028:
      return failed("the session is disconnected");
    default: {
      char hex[11];
      std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
      return failed(std::string("the display was not photographed (") + hex + ")");
    }
  }
}

namespace {

// Row sizes of a conversion; none when a row is wider than its pitch, a
// size overflows or the source is shorter than pitch × height.
struct RowSizes {
  std::size_t row_bytes = 0;
  std::size_t tight = 0;
};

std::optional<RowSizes> row_sizes(std::size_t length, std::uint32_t row_pitch, std::uint32_t width,
                                  std::uint32_t height) {
  const std::uint64_t row_bytes = std::uint64_t(width) * 4;
  if (row_bytes > row_pitch) return std::nullopt;
  std::size_t total = 0;
  std::size_t tight = 0;
  if (__builtin_mul_overflow(std::size_t(row_pitch), std::size_t(height), &total) ||
      __builtin_mul_overflow(std::size_t(row_bytes), std::size_t(height), &tight)) {
    return std::nullopt;
  }
  if (length < total) return std::nullopt;
  return RowSizes{std::size_t(row_bytes), tight};
}

// One row's pixels from `from` to `to`, which may be the same place or lie
// before it.
void convert_row(const std::uint8_t* from, std::uint8_t* to, std::size_t row_bytes, bool source_is_rgba) {
  for (std::size_t i = 0; i < row_bytes; i += 4) {
    const std::uint8_t b = from[i], g = from[i + 1], r = from[i + 2];
    to[i] = source_is_rgba ? b : r;
    to[i + 1] = g;
    to[i + 2] = source_is_rgba ? r : b;
    to[i + 3] = 255;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rgba_from_rows(std::span<const std::uint8_t> source, std::uint32_t row_pitch,
                                                        std::uint32_t width, std::uint32_t height,
                                                        bool source_is_rgba) {
  auto sizes = row_sizes(source.size(), row_pitch, width, height);
  if (!sizes) return std::nullopt;
  std::vector<std::uint8_t> out(sizes->tight);
  for (std::size_t y = 0; y < height; ++y) {
    convert_row(source.data() + y * row_pitch, out.data() + y * sizes->row_bytes, sizes->row_bytes, source_is_rgba);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> rgba_from_rows(std::vector<std::uint8_t>&& rows, std::uint32_t row_pitch,
                                                        std::uint32_t width, std::uint32_t height,
                                                        bool source_is_rgba) {
  auto sizes = row_sizes(rows.size(), row_pitch, width, height);
  if (!sizes) return std::nullopt;
  // Each tight row starts at or before its padded one, so rows are moved
  // front to back without overwriting what is still to be read.
  for (std::size_t y = 0; y < height; ++y) {
    convert_row(rows.data() + y * row_pitch, rows.data() + y * sizes->row_bytes, sizes->row_bytes, source_is_rgba);
  }
  rows.resize(sizes->tight);
  return std::move(rows);
}

FrameOutcome finish_frame(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                          const Box& area) {
  if (!rounds_to_side(area.width) || !rounds_to_side(area.height)) {
    return GrabFailure{GrabFailureKind::NoSize, "the display reports no size"};
  }
  if (pixels.size() < std::uint64_t(width) * height * 4) return failed("the picture is shorter than its size");
  const double display_scale = width / area.width;
  const auto area_width = static_cast<std::uint32_t>(std::round(area.width));
  const auto area_height = static_cast<std::uint32_t>(std::round(area.height));
  if (area_height < height && area_width < width && !full_resolution_frames.load()) {
    pixels = resolution::resample_rgba(pixels, width, height, area_width, area_height);
    width = area_width;
    height = area_height;
  }
  if (width == 0 || height == 0 || std::fabs(height - area.height * (width / area.width)) > 1) {
    return failed("the picture is not the display's shape");
  }
  CapturedFrame frame;
  frame.pixels = std::move(pixels);
  frame.area = area;
  frame.scale = width / area.width;
  frame.display_scale = display_scale;
  frame.width = width;
  frame.height = height;
  return frame;
}

FrameOutcome display_capture_open(double x, double y, std::optional<std::uint32_t> pressed_at) {
  if (!platform::desktop::installed()) return GrabFailure{GrabFailureKind::NoDisplay, {}};
  platform::desktop::Desktop& desktop = platform::desktop::get();
  const bool nothing_to_cover = settings::never_recorded_list_empty();
  displays::PerMonitorAwareness aware(desktop);

  const auto monitors = displays::monitor_samples(desktop);
  const displays::MonitorSample* monitor = nullptr;
  for (const auto& m : monitors) {
    if (holds(displays::logical_rect(m), x, y)) {
      monitor = &m;
      break;
    }
  }
  if (monitor == nullptr) return GrabFailure{GrabFailureKind::NoDisplay, {}};

  // Windows are listed only when some app is never recorded: the list costs
  // a walk over every window, and nothing would be painted.
  std::vector<settings::WindowArea> windows;
  if (!nothing_to_cover) windows = windows::list_window_areas(desktop);

  DisplayFrame grabbed;
  std::optional<DisplayFrame> kept;
  if (pressed_at) kept = desktop.kept_display_picture(monitor->display, *pressed_at);
  if (kept) {
    grabbed = std::move(*kept);
  } else {
    std::lock_guard lock(display_grab_lock());
    auto frame = desktop.display_grab(monitor->display);
    if (!frame) {
      const GrabError& error = frame.error();
      if (error.kind == GrabError::Kind::not_in_time) return GrabFailure{GrabFailureKind::NotInTime, {}};
      if (error.kind == GrabError::Kind::window_gone) return GrabFailure{GrabFailureKind::WindowGone, {}};
      return capture_failure_text(error.code);
    }
    grabbed = std::move(*frame);
  }
  if (grabbed.rotation != 0) return failed("a turned display is not photographed yet");
  if (grabbed.format != kFormatBgra && grabbed.format != kFormatBgraSrgb) {
    return failed("the display gives pictures in a format this does not read");
  }
  auto rgba = rgba_from_rows(std::move(grabbed.bgra), grabbed.row_pitch, grabbed.width, grabbed.height, false);
  if (!rgba) return failed("the picture is shorter than its size");
  if (!windows.empty()) {
    windows::DesktopWindowLookup lookup(desktop);
    windows::cover_never_recorded_windows(*rgba, grabbed.width, grabbed.height,
                                          {monitor->scale, monitor->left, monitor->top}, windows, lookup);
  }
  return finish_frame(std::move(*rgba), grabbed.width, grabbed.height, displays::logical_rect(*monitor));
}

FrameOutcome grab_display_frame_at(double x, double y, std::optional<std::uint32_t> pressed_at) {
  return display_capture_open(x, y, pressed_at);
}

}  // namespace recorder::capture
