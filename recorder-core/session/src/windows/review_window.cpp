#include "recorder/session/windows/review_window.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/desktop/desktop.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/windows/registry.hpp"

namespace recorder::windows {

namespace {

using platform::shell::Geometry;
using platform::shell::Shell;
using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;
using startup::call_owner;

const std::string kMain = "main";

constexpr double kCompactWidth = 360, kCompactHeight = 300;
constexpr double kMinWidth = 640, kMinHeight = 480;
constexpr double kNormalWidth = 900, kNormalHeight = 680;

// 2 normal, 0 compact from a window that was not maximized, 1 compact from
// a maximized one; and the size the window had before. One lock, so that a
// fit and its remembered size are one step.
struct Fit {
  std::mutex mutex;
  std::uint8_t state = 2;
  double width = 0;
  double height = 0;
};
// A title bar's height as window managers draw one, in logical pixels.
constexpr double kTitleBarAllowance = 32;

Fit& fit() {
  static Fit f;
  return f;
}

// The display holding the centre of the window's frame, among those whose
// scale can be read.
std::optional<platform::desktop::Display> display_of(const Shell& shell, const std::string& label) {
  if (!platform::desktop::installed()) return std::nullopt;
  auto frame = shell.outer_frame(label);
  if (!frame) return std::nullopt;
  const double cx = frame->x + frame->width / 2;
  const double cy = frame->y + frame->height / 2;
  for (const auto& display : platform::desktop::get().displays()) {
    if (!(display.scale > 0) || !std::isfinite(display.scale)) continue;
    const auto& b = display.bounds;
    if (cx >= b.x && cy >= b.y && cx < double(b.x) + b.width && cy < double(b.y) + b.height) return display;
  }
  return std::nullopt;
}

// The window's size changed where it stands.
void set_size(Shell& shell, const std::string& label, double width, double height) {
  auto now = shell.geometry(label);
  Geometry g = now ? *now : Geometry{};
  g.width = width;
  g.height = height;
  (void)shell.set_geometry(label, g);
}

// The display a window opens on: the one holding the centre of its frame,
// else the primary one, else the first; only displays whose scale reads.
std::optional<platform::desktop::Display> opening_display(const Shell& shell, const std::string& label) {
  if (auto on = display_of(shell, label)) return on;
  if (!platform::desktop::installed()) return std::nullopt;
  std::optional<platform::desktop::Display> chosen;
  for (const auto& display : platform::desktop::get().displays()) {
    if (!(display.scale > 0) || !std::isfinite(display.scale) || display.work_area.width <= 0 ||
        display.work_area.height <= 0) {
      continue;
    }
    if (!chosen || (display.primary && !chosen->primary)) chosen = display;
  }
  return chosen;
}

}  // namespace

// Keeps a window about to be shown inside the work area of the display it
// opens on, frame and all: made smaller when it is larger, then moved in;
// its first showing centres it there. Left to itself the window manager
// may place a window made at start wherever it likes, its lower part below
// the screen.
// Answers whether there was a display to keep it on.
bool keep_inside_work_area(Shell& shell, const std::string& label, bool first) {
  auto display = opening_display(shell, label);
  auto now = shell.geometry(label);
  if (!display || !now) return false;
  const double s = display->scale;
  const double left = display->work_area.x / s, top = display->work_area.y / s;
  const double area_width = display->work_area.width / s, area_height = display->work_area.height / s;
  // What the frame adds round the page, in logical pixels. Before the
  // window was first mapped the manager has not told its frame yet: room
  // is left for a title bar, so the frame it then gets fits all the same.
  double extra_width = 0, extra_height = 0;
  if (auto frame = shell.outer_frame(label)) {
    extra_width = std::max(frame->width / s - now->width, 0.0);
    extra_height = std::max(frame->height / s - now->height, 0.0);
  }
  if (extra_height == 0) extra_height = kTitleBarAllowance;
  Geometry fitted = *now;
  fitted.width = std::max(std::min(now->width, area_width - extra_width), 1.0);
  fitted.height = std::max(std::min(now->height, area_height - extra_height), 1.0);
  if (first) {
    fitted.x = left + std::max((area_width - fitted.width - extra_width) / 2, 0.0);
    fitted.y = top + std::max((area_height - fitted.height - extra_height) / 2, 0.0);
  }
  fitted.x = std::clamp(fitted.x, left, std::max(left, left + area_width - fitted.width - extra_width));
  fitted.y = std::clamp(fitted.y, top, std::max(top, top + area_height - fitted.height - extra_height));
  if (fitted != *now) (void)shell.set_geometry(label, fitted);
  return true;
}

void show_main_window(AppHandle app) {
  Shell& shell = *app.shell;
  if (!shell.has_window(kMain)) return;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { s.cancel_armed_capture(app); });
  forget_hidden_window(kMain);
  (void)shell.unminimize(kMain);
  {
    static std::mutex placing;
    static bool placed = false;
    std::lock_guard lock(placing);
    placed = keep_inside_work_area(shell, kMain, !placed) || placed;
  }
  (void)shell.show(kMain);
  (void)shell.focus(kMain);
}

void hide_main_window(AppHandle app) {
  Shell& shell = *app.shell;
  if (!shell.has_window(kMain)) return;
  (void)shell.hide(kMain);
  remember_hidden_window(kMain);
}

void main_window_event(AppHandle app, WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested || event.label != kMain) return;
  event.prevent_close();
  hide_main_window(app);
  // The recording under review is kept for the Home panel's "Last
  // recording"; only a guide opened for editing and left untouched goes.
  auto* session = startup::program().owners.session;
  startup::background_runtime().spawn_blocking(
      [session, app] {
        (void)call_owner(session, [&](session::Service& s) { s.drop_untouched_editing_session(app); });
      },
      [](const std::string&) {});
}

void centre_on_display(AppHandle app, const std::string& label, double width, double height) {
  Shell& shell = *app.shell;
  auto display = display_of(shell, label);
  if (!display) {
    (void)shell.center(label);
    return;
  }
  // The work area's corner and size in logical pixels of that display.
  const double s = display->scale;
  const auto& area = display->work_area;
  const double x = area.x / s + std::max((area.width / s - width) / 2, 0.0);
  const double y = area.y / s + std::max((area.height / s - height) / 2, 0.0);
  (void)shell.set_geometry(label, Geometry{x, y, width, height});
}

void fit_review_window(AppHandle app, bool sent) {
  Shell& shell = *app.shell;
  Fit& f = fit();
  std::lock_guard lock(f.mutex);
  if (!shell.has_window(kMain)) return;
  if (sent && f.state == 2) {
    auto maximized_now = shell.is_maximized(kMain);
    const bool maximized = maximized_now.ok() && *maximized_now;
    // The shell gives the size in logical pixels already, so the window's
    // scale is not needed to remember it.
    auto size = shell.geometry(kMain);
    if (maximized || !size) {
      f.width = kNormalWidth;
      f.height = kNormalHeight;
    } else {
      f.width = size->width;
      f.height = size->height;
    }
    f.state = maximized ? 1 : 0;
    (void)shell.unmaximize(kMain);
    (void)shell.set_resizable(kMain, false);
    (void)shell.set_maximizable(kMain, false);
    (void)shell.set_min_size(kMain, kCompactWidth, kCompactHeight);
    set_size(shell, kMain, kCompactWidth, kCompactHeight);
    centre_on_display(app, kMain, kCompactWidth, kCompactHeight);
  } else if (!sent && f.state != 2) {
    const bool was_maximized = f.state == 1;
    f.state = 2;
    (void)shell.set_resizable(kMain, true);
    (void)shell.set_maximizable(kMain, true);
    (void)shell.set_min_size(kMain, kMinWidth, kMinHeight);
    double width = std::max(f.width, kMinWidth);
    double height = std::max(f.height, kMinHeight);
    if (auto display = display_of(shell, kMain)) {
      width = std::min(width, display->work_area.width / display->scale);
      height = std::min(height, display->work_area.height / display->scale);
    }
    set_size(shell, kMain, width, height);
    centre_on_display(app, kMain, width, height);
    if (was_maximized) (void)shell.maximize(kMain);
  }
}

void reset_review_fit_for_tests() {
  Fit& f = fit();
  std::lock_guard lock(f.mutex);
  f.state = 2;
  f.width = 0;
  f.height = 0;
}

}  // namespace recorder::windows
