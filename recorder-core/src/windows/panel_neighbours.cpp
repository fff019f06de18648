#include "recorder/windows/panel_neighbours.hpp"

#include <mutex>

#include "recorder/windows/tray_icon_rect.hpp"

namespace recorder::windows {

namespace {

std::mutex neighbours_mutex;
std::shared_ptr<PanelNeighbours> installed_neighbours;

std::mutex tray_mutex;
std::optional<TrayIconRect> tray_rect;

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

}  // namespace recorder::windows
