#include "recorder/session/windows/recording_bar.hpp"

#include "recorder/program/flags.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/session/answers/page_answers.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/system/setup.hpp"

namespace recorder::windows {

namespace {

constexpr const char* kBar = "overlay";
constexpr const char* kFlyout = "flyout";
constexpr double kBarWidth = 44;
constexpr double kBarHeight = 204;
constexpr double kFlyoutWidth = 232;
constexpr double kFlyoutHeight = 304;

system::PanelSpec dark_panel(const char* label, const std::string& title, double width, double height) {
  system::PanelSpec panel;
  panel.label = label;
  panel.page = std::string(label) + ".html";
  panel.title = title;
  panel.width = width;
  panel.height = height;
  panel.background = 1;
  panel.passive = true;
  return panel;
}

}  // namespace

void build_bar_and_flyout(AppHandle app) {
  if (system::build_panel_window(*app.shell, dark_panel(kBar, words::recording_window_title(), kBarWidth, kBarHeight))) {
    bar_made.store(true);
  }
  if (system::build_panel_window(*app.shell,
                                 dark_panel(kFlyout, words::steps_window_title(), kFlyoutWidth, kFlyoutHeight))) {
    flyout_made.store(true);
  }
}

void show_recording_bar(AppHandle app) {
  // From the cache: the main thread reads no file here.
  if (!settings::rail_shown_setting()) return;
  if (!app.shell->has_window(kBar)) return;
  // The display's full bounds: the bar stands at the screen's edge, over a
  // dock if there is one.
  const auto display = pointer_monitor();
  double bar_x = 0, bar_y = 0;
  if (display) {
    const double s = display->scale > 0 ? display->scale : 1.0;
    const double x = display->bounds.x / s, y = display->bounds.y / s;
    const double w = display->bounds.width / s, h = display->bounds.height / s;
    bar_x = x + w - kBarWidth - 12;
    bar_y = y + (h - kBarHeight) / 2;
    place_window_logical(app, kBar, bar_x, bar_y, kBarWidth, kBarHeight);
  }
  (void)app.shell->show(kBar);
  if (!app.shell->has_window(kFlyout)) return;
  if (display) place_window_logical(app, kFlyout, bar_x - 8 - kFlyoutWidth, bar_y - 50, kFlyoutWidth, kFlyoutHeight);
  if (dispatch::flags::steps_open.load() || steps_with_bar.load()) (void)app.shell->show(kFlyout);
}

void hide_steps_flyout(AppHandle app) {
  steps_with_bar.store(false);
  if (app.shell->has_window(kFlyout)) (void)app.shell->hide(kFlyout);
}

void hide_recording_bar(AppHandle app) {
  if (app.shell->has_window(kBar)) (void)app.shell->hide(kBar);
  hide_steps_flyout(app);
  panel_neighbours()->clear_outline(app);
}

bool toggle_steps_flyout(AppHandle app, bool open) {
  open = open && flyout_made.load();
  dispatch::flags::steps_open.store(open);
  if (app.shell->has_window(kFlyout)) {
    if (!open) {
      (void)app.shell->hide(kFlyout);
    } else if (app.shell->has_window(kBar)) {
      auto bar_shown = app.shell->is_visible(kBar);
      if (bar_shown && *bar_shown) (void)app.shell->show(kFlyout);
    }
  }
  app.shell->emit_all("panel://steps", json::Value::parse(answers::message_json(answers::StepsPanelState{open})));
  return open;
}

void announce_countdown(AppHandle app) {
  app.shell->emit_all("session://countdown", json::Value::parse(answers::message_json(answers::Countdown{3000})));
  show_recording_bar(app);
}

}  // namespace recorder::windows
