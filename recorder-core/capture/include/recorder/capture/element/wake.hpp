#pragma once

// The wake-up of an app's accessibility tree: Chromium-class windows build
// their tree only once something walks it.

#include <cstddef>
#include <cstdint>

#include "platform/desktop/automation.hpp"
#include "platform/desktop/basics.hpp"

namespace recorder::capture::element {

// The most elements one window's walk takes.
inline constexpr std::size_t kWakeWalkLimit = 200;

// Walks one window's tree breadth-first from its element, asking each
// element taken for its children, until `kWakeWalkLimit` elements have been
// taken; children that cannot be fetched are skipped. Answers how many
// elements were taken (0 without an element for the window).
std::size_t wake_window_tree(platform::desktop::Automation& automation, platform::desktop::WindowId window);

// Body of the wake-up thread, run and joined by its starter: with the
// automation apartment joined and per-monitor awareness set (both put back
// before it answers, on every path), walks each visible Chromium-class
// window of process `pid`. True when there was such a window and the walk
// ran; false otherwise, also when anything failed on the way.
bool accessibility_wake_thread(std::uint32_t pid);

}  // namespace recorder::capture::element
