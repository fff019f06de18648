#pragma once

// Pictures of displays and of single windows, as BGRA.

#include <cstdint>
#include <vector>

#include "platform/desktop/basics.hpp"

namespace platform::desktop {

// A display's picture as the duplication gives it: `format` 87 is BGRA8,
// 91 its sRGB form; anything else is a format the caller cannot read.
struct DisplayFrame {
  std::vector<std::uint8_t> bgra{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_pitch = 0;  // bytes per row, at least 4 × width
  std::uint32_t format = 87;
  std::uint32_t rotation = 0;   // 0, 90, 180 or 270
};

// Why a grab gave no picture. `code` carries the system's 32-bit failure
// code the program's failure sentences are keyed by.
struct GrabError {
  enum class Kind { code, window_gone, not_in_time };
  Kind kind = Kind::code;
  std::uint32_t code = 0;
  friend bool operator==(const GrabError&, const GrabError&) = default;
};

// Common codes.
inline constexpr std::uint32_t kGrabFailed = 0x80004005;         // a failed request
inline constexpr std::uint32_t kGrabNoDisplay = 0x887A0004;      // no connection to a display
inline constexpr std::uint32_t kGrabDeviceRemoved = 0x887A0005;  // the device was lost
inline constexpr std::uint32_t kGrabDeviceReset = 0x887A0007;
inline constexpr std::uint32_t kGrabWaitTimeout = 0x887A0027;    // no new picture in time

struct WindowCapability {
  bool present = false;
  bool borderless_allowed = false;
  friend bool operator==(const WindowCapability&, const WindowCapability&) = default;
};

// One window alone, premultiplied BGRA. The texture may be larger than the
// window's content; rows are `row_pitch` bytes apart.
struct WindowFrame {
  std::vector<std::uint8_t> bgra{};
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
  std::uint32_t row_pitch = 0;
  std::uint32_t content_width = 0;
  std::uint32_t content_height = 0;
};

}  // namespace platform::desktop
