#include "recorder/session/windows/panel_neighbours.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "recorder/program/windows/tray_icon_rect.hpp"

namespace recorder::windows {

namespace {

std::mutex neighbours_mutex;
std::shared_ptr<PanelNeighbours> installed_neighbours;

std::mutex tray_mutex;
std::optional<TrayIconRect> tray_rect;
std::array<std::uint64_t, 8> host_uses{};
std::size_t next_use = 0;

}  // namespace

void install_panel_neighbours(std::shared_ptr<PanelNeighbours> neighbours) {
  std::lock_guard lock(neighbours_mutex);
  installed_neighbours = std::move(neighbours);
}

std::shared_ptr<PanelNeighbours> panel_neighbours() {
  // Never destroyed: a thread may still ask while the process ends.
  static auto& fallback = *new std::shared_ptr<PanelNeighbours>(std::make_shared<PanelNeighbours>());
  std::lock_guard lock(neighbours_mutex);
  return installed_neighbours ? installed_neighbours : fallback;
}

void store_tray_icon_rect(std::optional<TrayIconRect> rect) {
  std::lock_guard lock(tray_mutex);
  tray_rect = rect;
}

std::optional<TrayIconRect> tray_icon_rect() {
  std::lock_guard lock(tray_mutex);
  return tray_rect;
}

void note_tray_host_use(std::uint64_t at_ms) {
  std::lock_guard lock(tray_mutex);
  host_uses[next_use] = at_ms;
  next_use = (next_use + 1) % host_uses.size();
}

bool tray_host_used_around(std::uint64_t click_ms, std::uint64_t before_ms, std::uint64_t after_ms) {
  std::lock_guard lock(tray_mutex);
  return std::any_of(host_uses.begin(), host_uses.end(), [&](std::uint64_t used) {
    return used != 0 && used + before_ms >= click_ms && used <= click_ms + after_ms;
  });
}

}  // namespace recorder::windows
