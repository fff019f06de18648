#include "recorder/capture/targets/outline.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "json/read.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/records/runs/outline_record.hpp"
#include "recorder/records/storage/folders.hpp"

namespace recorder::capture::targets {

namespace fs = std::filesystem;

namespace {

constexpr double kBand = 3;
constexpr double kProbe = 1.5;
constexpr double kLeastAppWindow = 64;

bool box_holds(const Box& b, double x, double y) { return b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height; }

bool any_box_holds(std::span<const Box> displays, double x, double y) {
  return std::any_of(displays.begin(), displays.end(), [&](const Box& d) { return box_holds(d, x, y); });
}

}  // namespace

std::optional<fs::path> outline_setting_path() {
  auto folder = storage::app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / "outline.json";
}

void read_outline_setting(const std::optional<fs::path>& path) {
  if (!path) return;
  bool shown = true;
  std::ifstream file(*path, std::ios::binary);
  if (file) {
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.bad()) {
      if (auto kept = json::read_text(text, [](json::Input& in) { return runs::read_kept(in); })) shown = kept->shown;
    }
  }
  dispatch::flags::outline_shown.store(shown);
}

void read_outline_setting() { read_outline_setting(outline_setting_path()); }

std::optional<Box> area_around_window(const Box& w, std::span<const Box> displays) {
  const double right = w.x + w.width;
  const double bottom = w.y + w.height;
  const double mid_x = w.x + w.width / 2;
  const double mid_y = w.y + w.height / 2;
  double left = w.x, top = w.y, new_right = right, new_bottom = bottom;
  if (any_box_holds(displays, w.x - kProbe, mid_y)) left = w.x - kBand;
  if (any_box_holds(displays, right + kProbe, mid_y)) new_right = right + kBand;
  if (any_box_holds(displays, mid_x, w.y - kProbe)) top = w.y - kBand;
  if (any_box_holds(displays, mid_x, bottom + kProbe)) new_bottom = bottom + kBand;
  const Box area{left, top, new_right - left, new_bottom - top};
  if (!(area.width > 2 * kBand) || !(area.height > 2 * kBand)) return std::nullopt;
  return area;
}

std::vector<Box> outline_areas_for_target(const LiveTarget& target, std::span<const settings::WindowArea> windows,
                                          std::span<const displays::MonitorArea> monitors,
                                          const std::optional<Box>& display) {
  std::vector<Box> rects;
  for (const auto& m : monitors) rects.push_back(m.rect);
  std::vector<Box> areas;
  auto box_of = [](const settings::WindowArea& w) { return Box{w.left, w.top, w.width, w.height}; };
  if (std::holds_alternative<LiveTarget::Display>(target.value)) {
    if (!display) return areas;
    const double cx = display->x + display->width / 2;
    const double cy = display->y + display->height / 2;
    auto found = std::find_if(rects.begin(), rects.end(), [&](const Box& r) { return box_holds(r, cx, cy); });
    if (found != rects.end()) areas.push_back(*found);
  } else if (std::holds_alternative<LiveTarget::WholeScreen>(target.value)) {
    areas = rects;
  } else if (const auto* app = std::get_if<LiveTarget::App>(&target.value)) {
    for (const auto& w : windows) {
      if (w.process != app->pid || w.floating) continue;
      if (!(w.width >= kLeastAppWindow) || !(w.height >= kLeastAppWindow)) continue;
      if (auto area = area_around_window(box_of(w), rects)) areas.push_back(*area);
    }
  } else if (const auto* window = std::get_if<LiveTarget::Window>(&target.value)) {
    for (const auto& w : windows) {
      if (static_cast<std::uint32_t>(w.window) != window->id) continue;
      if (auto area = area_around_window(box_of(w), rects)) {
        areas.push_back(*area);
        break;
      }
    }
  }
  return areas;
}

std::vector<Box> outline_pieces_of_area(const Box& a) {
  const double side = std::max(a.height - 2 * kBand, 0.0);
  return {{a.x, a.y, a.width, kBand},
          {a.x, a.y + a.height - kBand, a.width, kBand},
          {a.x, a.y + kBand, kBand, side},
          {a.x + a.width - kBand, a.y + kBand, kBand, side}};
}

bool same_pieces(const std::vector<Box>& a, const std::vector<Box>& b) {
  // Box's own comparison is exact, and a NaN never equals anything.
  return a == b;
}

platform::threads::Generation& outline_generation() {
  static platform::threads::Generation generation;
  return generation;
}

void follow_outline(const OutlineSide& side, const LiveTarget& target, std::uint64_t generation) {
  auto& family = outline_generation();
  std::vector<Box> last_sent;
  std::optional<Box> display;
  std::optional<std::chrono::steady_clock::time_point> display_read;
  while (family.is_current(generation)) {
    const bool shown = side.shown();
    const bool paused = side.paused();
    Desktop& desk = side.desktop();
    // Only an app's or a window's outline follows windows; a display's and
    // the whole screen's need no listing, which reads the whole window tree.
    const bool around_windows = std::holds_alternative<LiveTarget::App>(target.value) ||
                                std::holds_alternative<LiveTarget::Window>(target.value);
    const auto windows = around_windows ? windows::list_window_areas(desk) : std::vector<settings::WindowArea>{};
    const auto monitors = displays::list_monitors(desk);
    if (const auto* key = std::get_if<LiveTarget::Display>(&target.value)) {
      const auto now = platform::clock().steady_now();
      if (!display_read || now - *display_read >= kDisplayAreaKept) {
        display = displays::display_bounds_by_key(desk, key->key);
        display_read = now;
      }
    }
    std::vector<Box> pieces;
    if (shown && !paused) {
      for (const Box& area : outline_areas_for_target(target, windows, monitors, display)) {
        for (const Box& piece : outline_pieces_of_area(area)) pieces.push_back(piece);
      }
    }
    if (!same_pieces(pieces, last_sent)) {
      // A closed loop takes nothing more; the generation ends the follower soon.
      (void)side.post(generation, pieces);
      last_sent = std::move(pieces);
    }
    platform::sleep_for(kOutlinePass);
  }
}

namespace {

std::mutex& place_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::vector<Box>&)>& placer() {
  static std::function<void(const std::vector<Box>&)> f;
  return f;
}

}  // namespace

void draw_outline_through(std::function<void(const std::vector<Box>&)> place) {
  std::lock_guard lock(place_mutex());
  placer() = std::move(place);
}

OutlineSide program_outline_side() {
  return OutlineSide{
      .desktop = []() -> Desktop& { return platform::desktop::get(); },
      .shown = [] { return dispatch::flags::outline_shown.load(); },
      .paused = [] { return session::capture_side().paused(); },
      .post =
          [](std::uint64_t generation, std::vector<Box> pieces) {
            return platform::shell::post_main_task(outline_generation(), generation, [pieces = std::move(pieces)] {
              std::function<void(const std::vector<Box>&)> place;
              {
                std::lock_guard lock(place_mutex());
                place = placer();
              }
              if (place) place(pieces);
            });
          },
  };
}

void start_outline_follower(const LiveTarget& target, const OutlineSide& side) {
  const std::uint64_t generation = outline_generation().bump();
  // A follower that cannot start leaves the recording without its frame.
  (void)platform::threads::spawn_detached("", [side, target, generation] { follow_outline(side, target, generation); });
}

void clear_outline(const OutlineSide& side) {
  const std::uint64_t generation = outline_generation().bump();
  (void)side.post(generation, {});
}

}  // namespace recorder::capture::targets
