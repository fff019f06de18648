#include "recorder/capture/windows/lists.hpp"

#include <algorithm>
#include <cmath>

#include "json/hash.hpp"

namespace recorder::capture::windows {

std::pair<std::vector<Box>, bool> take_valid_rects(std::span<const Box> rects, std::size_t n) {
  std::vector<Box> valid;
  for (const Box& r : rects) {
    if (valid.size() == n) break;
    bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    if (finite && r.width >= 0 && r.height >= 0) valid.push_back(r);
  }
  bool found = valid.size() == n;
  return {std::move(valid), found};
}

std::vector<std::vector<std::optional<Box>>> scale_present_rects(
    const std::vector<std::vector<std::optional<Box>>>& items, double horizontal, double vertical) {
  std::vector<std::vector<std::optional<Box>>> scaled = items;
  for (auto& item : scaled) {
    for (auto& rect : item) {
      if (!rect) continue;
      rect->x *= horizontal;
      rect->width *= horizontal;
      rect->y *= vertical;
      rect->height *= vertical;
    }
  }
  return scaled;
}

std::uint32_t display_key(std::string_view identity) { return json::fnv1a_32(identity); }

std::vector<std::optional<std::string>> display_second_lines(std::span<const std::string> names) {
  std::vector<std::optional<std::string>> lines;
  lines.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool shared = std::count(names.begin(), names.end(), names[i]) > 1;
    lines.push_back(shared ? std::optional("Display " + std::to_string(i + 1)) : std::nullopt);
  }
  return lines;
}

std::vector<ListedDisplay> display_entries(std::span<const std::string> identities,
                                           std::span<const std::string> names,
                                           std::span<const std::optional<std::string>> second_lines,
                                           std::span<const records::Rect> tiles) {
  std::size_t n = std::min({identities.size(), names.size(), second_lines.size(), tiles.size()});
  std::vector<ListedDisplay> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    entries.push_back({{display_key(identities[i]), names[i], second_lines[i], tiles[i]}, identities[i]});
  }
  return entries;
}

std::vector<std::uint32_t> present_numbers(std::span<const std::optional<std::uint32_t>> entries) {
  std::vector<std::uint32_t> numbers;
  for (const auto& entry : entries) {
    if (entry) numbers.push_back(*entry);
  }
  return numbers;
}

std::vector<Box> present_boxes(std::span<const std::optional<ClickBoxes>> clicks) {
  std::vector<Box> boxes;
  for (const auto& click : clicks) {
    if (!click) continue;
    boxes.push_back(click->main);
    if (click->second) boxes.push_back(*click->second);
  }
  return boxes;
}

}  // namespace recorder::capture::windows
