#pragma once

// Leaving excluded windows out of a display picture, with what the server
// holds: the root's stacking, the windows' off-screen pictures and the
// desktop's background picture.

#include <cstdint>
#include <set>

#include "connection.hpp"
#include "grab.hpp"
#include "platform/desktop/basics.hpp"

namespace platform::desktop::x11 {

// Paints every mapped excluded window in `grab` (root coordinates) out of
// `pixels`, the picture of that area in BGRA rows `row_pitch` bytes apart.
// Windows are named as the callers name them (a client inside a manager's
// frame stands for its frame). A window that vanishes meanwhile is left
// unpainted, which is what the screen then shows too. Where a window's
// picture is one of its `unpainted` parts, black shows instead.
void compose_out(const Connection& c, const Rect& grab, const std::set<WindowId>& excluded, const UnpaintedParts& unpainted,
                 std::uint8_t* pixels, std::uint32_t row_pitch);

}  // namespace platform::desktop::x11
