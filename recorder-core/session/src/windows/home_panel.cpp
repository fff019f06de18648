#include "recorder/session/windows/home_panel.hpp"

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/settings/service.hpp"

namespace recorder::windows {

namespace {

using platform::desktop::Edge;
using startup::call_owner;
using namespace std::chrono_literals;

constexpr const char* kHome = "home";

std::atomic<bool> card_flag{false};
// Wall-clock milliseconds of the last show and the last hide; 0 for never.
std::atomic<std::uint64_t> shown_at{0};
std::atomic<std::uint64_t> hidden_at{0};

std::uint64_t now_ms() {
  const std::int64_t now = platform::clock().now_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

startup::AppEvents* app_events() { return startup::app_hooks_record().events.get(); }

void show_settings_instead(AppHandle app) {
  (void)call_owner(startup::program().owners.settings,
                   [&](settings::Service& s) { s.show_settings_window(app); });
}

bool visible(AppHandle app, const char* label) {
  auto shown = app.shell->is_visible(label);
  return shown && *shown;
}

// Shows the panel where it was last placed.
void reveal_home(AppHandle app) {
  shown_at.store(now_ms(), std::memory_order_release);
  style_home_window(app, kHome);
  (void)app.shell->focus(kHome);
}

// The start's one decision: a launch request waiting, or a start that
// brought its own window, keeps the panel back.
void decide_at_start(AppHandle app, std::uint8_t starter, bool has_home) {
  std::optional<std::uint8_t> waiting;
  if (auto* events = app_events()) waiting = events->take_pending_launch();
  const bool keep_back = waiting ? (*waiting == 1 || *waiting == 2) : starter != 0;
  if (keep_back) {
    panel_neighbours()->return_foreground_to_start_window();
  } else if (has_home) {
    reveal_home(app);
  } else {
    show_settings_instead(app);
  }
}

bool on_tray_icon(const LogicalPoint& cursor, const TrayIconRect& tray) {
  return tray.x - 2 <= cursor.x && cursor.x <= tray.x + tray.width + 2 && tray.y - 2 <= cursor.y &&
         cursor.y <= tray.y + tray.height + 2;
}

// Milliseconds from `then` to now; none when the clock reads before it.
std::optional<std::uint64_t> since(std::uint64_t then) {
  const std::uint64_t now = now_ms();
  if (now < then) return std::nullopt;
  return now - then;
}

}  // namespace

HomePlacement home_placement(const LogicalArea& work, const std::optional<TrayIconRect>& tray,
                             std::optional<Edge> edge, double h) {
  const double x0 = work.x, y0 = work.y, w = work.width, hh = work.height;
  const bool usable = tray && tray->width > 0 && tray->height > 0;
  const TrayIconRect t = tray.value_or(TrayIconRect{});
  HomePlacement p;
  switch (edge.value_or(Edge::bottom)) {
    case Edge::top:
      p.anchored = usable && y0 > t.y;
      p = p.anchored ? HomePlacement{t.x + t.width / 2 - 160, std::min(t.y + t.height, y0) + 6, true}
                     : HomePlacement{x0 + w - 328, y0 + 6, false};
      break;
    case Edge::left:
      p.anchored = usable && x0 > t.x;
      p = p.anchored ? HomePlacement{t.x + t.width + 6, t.y + t.height / 2 - h / 2, true}
                     : HomePlacement{x0 + 8, y0 + hh - h - 8, false};
      break;
    case Edge::right:
      p.anchored = usable && t.x >= x0 + w;
      p = p.anchored ? HomePlacement{t.x - 326, t.y + t.height / 2 - h / 2, true}
                     : HomePlacement{x0 + w - 328, y0 + hh - h - 8, false};
      break;
    case Edge::bottom:
      p.anchored = usable && t.y >= y0 + hh;
      p = p.anchored ? HomePlacement{t.x + t.width / 2 - 160, t.y - 6 - h, true}
                     : HomePlacement{x0 + w - 328, y0 + hh - h - 8, false};
      break;
  }
  p.x = std::clamp(p.x, x0 + 8, std::max(x0 + w - 328, x0 + 8));
  p.y = std::clamp(p.y, y0, std::max(y0 + hh - h - 8, y0));
  return p;
}

bool home_card() { return card_flag.load(std::memory_order_acquire); }
void set_home_card(bool card) { card_flag.store(card, std::memory_order_release); }

double home_panel_height(bool card) {
  session::Activity activity;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { activity = s.activity(); });
  const bool idle = !activity.starting && !activity.recording;
  return idle && (card || panel_neighbours()->single_capture_armed()) ? kHomeHeightWithCard : kHomeHeight;
}

bool place_home_panel(AppHandle app) {
  auto display = pointer_monitor();
  if (!display) return false;
  const double s = display->scale > 0 ? display->scale : 1.0;
  const auto& area = display->work_area;
  const LogicalArea work{area.x / s, area.y / s, area.width / s, area.height / s};
  const auto edge = platform::desktop::get().taskbar_edge();
  const double h = home_panel_height(home_card());
  const HomePlacement at = home_placement(work, tray_icon_rect(), edge, h);
  place_window_logical(app, kHome, at.x, at.y, kHomeWidth, h);
  return at.anchored;
}

void show_home_window(AppHandle app) {
  if (!app.shell->has_window(kHome)) {
    show_settings_instead(app);
    return;
  }
  panel_neighbours()->remember_tray_icon_rect(app);
  if (auto* events = app_events()) set_home_card(events->home_shows_card());
  (void)place_home_panel(app);
  reveal_home(app);
}

void hide_home_window(AppHandle app) {
  if (!app.shell->has_window(kHome)) return;
  hidden_at.store(now_ms(), std::memory_order_release);
  (void)app.shell->hide(kHome);
}

void toggle_home_window(AppHandle app) {
  if (!app.shell->has_window(kHome)) {
    show_settings_instead(app);
    return;
  }
  auto shown = app.shell->is_visible(kHome);
  const bool open = shown && *shown;
  const std::uint64_t hidden = hidden_at.load(std::memory_order_acquire);
  bool show = false;
  if (hidden == 0) {
    show = !open;
  } else {
    // The click that took the focus from the open panel hid it a moment
    // ago; the same click must not open it again.
    const auto gone = since(hidden);
    show = !open && gone && *gone >= 250;
  }
  if (show) {
    show_home_window(app);
  } else {
    hide_home_window(app);
  }
}

void home_window_event(AppHandle app, const platform::shell::WindowEvent& event) {
  if (event.kind != platform::shell::WindowEventKind::Blurred || event.label != kHome) return;
  const std::uint64_t shown = shown_at.load(std::memory_order_acquire);
  if (shown == 0) return;
  // A press on the tray icon takes the focus first; the click that follows
  // toggles the panel itself.
  const auto cursor = cursor_position_logical();
  const auto tray = tray_icon_rect();
  if (cursor && tray && on_tray_icon(*cursor, *tray)) return;
  // Focus changes right after showing are the window manager's, not the user's.
  if (const auto open_for = since(shown); open_for && *open_for >= 120) hide_home_window(app);
}

bool post_home_resize(AppHandle app) {
  if (!app.shell->has_window(kHome) || !visible(app, kHome)) return false;
  return app.shell->post([app] { (void)place_home_panel(app); });
}

void emit_home_choose_target(AppHandle app, std::uint8_t kind) {
  if (kind != 1 && kind != 2) return;
  (void)app.shell->emit_to(kHome, "home://choose-target", json::Value(kind == 1 ? "app" : "window"));
  (void)app.shell->post([app] { show_home_window(app); });
}

void answer_home_start(AppHandle app, const json::Value& answer) {
  if (answer.is_object() && answer.value("outcome", std::string()) == "started") return;
  (void)app.shell->emit_to(kHome, "home://start-answered", answer);
  (void)app.shell->post([app] { show_home_window(app); });
}

void prepare_home_at_start(AppHandle app, const ReadinessCell& cell, bool late, std::uint8_t starter) {
  // Tasks queued behind the one that finished find nothing left to do.
  if (cell->load() == 2) return;
  if (!app.shell->has_window(kHome)) {
    cell->store(2);
    decide_at_start(app, starter, false);
    return;
  }
  if (cell->load() == 0) {
    panel_neighbours()->remember_tray_icon_rect(app);
    if (auto* events = app_events()) set_home_card(events->home_shows_card());
    const bool anchored = place_home_panel(app);
    if (late || anchored) cell->store(1);
    return;
  }
  decide_at_start(app, starter, true);
  cell->store(2);
}

void run_home_readiness(AppHandle app, std::uint8_t starter, const PostTask& post) {
  const auto start = platform::clock().steady_now();
  auto cell = std::make_shared<std::atomic<std::uint8_t>>(0);
  while (cell->load() != 2) {
    const auto elapsed = platform::clock().steady_now() - start;
    if (elapsed >= 3s) break;
    const bool late = elapsed >= 1500ms;
    if (!post([app, cell, late, starter] { prepare_home_at_start(app, cell, late, starter); })) break;
    platform::sleep_for(25ms);
  }
  // The panel never got ready: the launch requests' mark must not outlive the start.
  if (cell->load() != 2) {
    if (auto* events = app_events()) (void)events->take_pending_launch();
  }
}

void show_home_when_ready(AppHandle app, std::uint8_t starter) {
  auto started = platform::threads::spawn_detached("", [app, starter] {
    run_home_readiness(app, starter, [app](platform::shell::MainTask task) { return app.shell->post(std::move(task)); });
  });
  (void)started;
}

void reset_home_panel_for_tests() {
  card_flag.store(false);
  shown_at.store(0);
  hidden_at.store(0);
}

}  // namespace recorder::windows
