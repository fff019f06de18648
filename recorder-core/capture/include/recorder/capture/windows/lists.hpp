#pragma once

// One-pass list operations of the capture side: valid and scaled
// rectangles, the display entries of the target picker, key chord parts,
// the boxes of waiting clicks and the displays the program's own windows
// stand on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recorder/capture/answers/targets.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::capture::windows {

// Up to `n` rectangles whose four numbers are finite and whose sides are
// not negative, in order, and whether `n` were found.
std::pair<std::vector<Box>, bool> take_valid_rects(std::span<const Box> rects, std::size_t n);

// Every present rectangle's x and width times `horizontal`, y and height
// times `vertical`; absent ones stay absent.
std::vector<std::vector<std::optional<Box>>> scale_present_rects(
    const std::vector<std::vector<std::optional<Box>>>& items, double horizontal, double vertical);

// The key the picker gives a display: the 32-bit FNV-1a hash of its
// identity text, the same in every listing.
std::uint32_t display_key(std::string_view identity);

// Per display, "Display " and its position from 1 when another display has
// exactly the same name; none otherwise.
std::vector<std::optional<std::string>> display_second_lines(std::span<const std::string> names);

// A display entry with the identity a later choice is matched by (never
// sent to the page).
struct ListedDisplay {
  answers::DisplayEntry entry;
  std::string identity;
};

// One entry per display, as many as the shortest list.
std::vector<ListedDisplay> display_entries(std::span<const std::string> identities,
                                           std::span<const std::string> names,
                                           std::span<const std::optional<std::string>> second_lines,
                                           std::span<const records::Rect> tiles);

std::vector<std::uint32_t> present_numbers(std::span<const std::optional<std::uint32_t>> entries);

// The boxes a waiting click carries.
struct ClickBoxes {
  Box main;
  std::optional<Box> second;
};

// Per waiting click that has its record: its main box, then its second.
std::vector<Box> present_boxes(std::span<const std::optional<ClickBoxes>> clicks);

// One of the program's own windows, as the main thread read it.
struct OwnWindow {
  bool visible = false;
  bool minimized = false;
  std::optional<Box> geometry;  // position and size; none when unread
};

// The display under each shown window that has a geometry, in order;
// windows on no display are passed over.
template <class Display>
std::vector<Display> displays_of_own_windows(std::span<const OwnWindow> windows,
                                             const std::function<std::optional<Display>(const Box&)>& display_at) {
  std::vector<Display> displays;
  for (const OwnWindow& window : windows) {
    if (!window.visible || window.minimized || !window.geometry) continue;
    if (auto display = display_at(*window.geometry)) displays.push_back(std::move(*display));
  }
  return displays;
}

}  // namespace recorder::capture::windows
