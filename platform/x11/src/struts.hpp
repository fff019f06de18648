#pragma once

// The room docks reserve at the screen's edges, and what it leaves of a
// monitor.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/desktop.hpp"

namespace platform::desktop::x11 {

// _NET_WM_STRUT_PARTIAL's twelve values: left, right, top, bottom widths
// from the root's edges, then each band's start and end (inclusive):
// left_start_y, left_end_y, right_start_y, right_end_y, top_start_x,
// top_end_x, bottom_start_x, bottom_end_x.
struct Strut {
  std::array<std::uint32_t, 12> v{};
};

// A strut from _NET_WM_STRUT_PARTIAL (12 values) or the older
// _NET_WM_STRUT (4 values, each band along the whole edge); nothing for
// any other length.
std::optional<Strut> strut_from(std::span<const std::uint32_t> values, std::int32_t root_width,
                                std::int32_t root_height);

// The monitor less the bands of the struts that touch it.
Rect work_area(const Rect& monitor, std::span<const Strut> struts, std::int32_t root_width, std::int32_t root_height);

// The edge of the largest band that touches the monitor; nothing when none does.
std::optional<Edge> largest_strut_edge(const Rect& monitor, std::span<const Strut> struts, std::int32_t root_width,
                                       std::int32_t root_height);

}  // namespace platform::desktop::x11
