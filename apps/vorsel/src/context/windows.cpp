#include <vector>

#include "vorsel/context.hpp"

namespace vorsel {

namespace {

WindowSpec row(std::string label, std::string page, std::string title, double w, double h) {
  WindowSpec r;
  r.label = std::move(label);
  r.page = std::move(page);
  r.title = std::move(title);
  r.width = w;
  r.height = h;
  r.visible = false;  // every window of the table starts hidden
  return r;
}

WindowSpec with_minimum(WindowSpec r, double w, double h) {
  r.min_width = w;
  r.min_height = h;
  return r;
}

// A window that may not be maximised is not resizable either.
WindowSpec fixed_size(WindowSpec r) {
  r.resizable = false;
  r.maximisable = false;
  return r;
}

WindowSpec later(WindowSpec r, bool centred) {
  r.made_at_start = false;
  r.centred = centred;
  return r;
}

std::vector<WindowSpec> make_table() {
  return {
      with_minimum(row("main", "index.html", std::string(kProductName), 900, 680), 640, 480),
      fixed_size(row("settings", "settings.html", "Settings", 800, 580)),
      later(fixed_size(row("setup", "setup.html", "Set up Quellmark Vorsel", 560, 540)), false),
      later(fixed_size(row("update", "update.html", "Software Update", 440, 204)), true),
      later(with_minimum(row("library", "library.html", "Library", 960, 640), 640, 420), true),
      later(with_minimum(row("viewer", "viewer.html", "Viewer", 1000, 700), 640, 480), true),
  };
}

}  // namespace

std::span<const WindowSpec> window_table() {
  static const std::vector<WindowSpec> table = make_table();
  return table;
}

const WindowSpec* find_window_row(std::string_view label) {
  for (const auto& r : window_table()) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

platform::shell::WindowSpec shell_window_spec(const WindowSpec& row) {
  platform::shell::WindowSpec s;
  s.label = row.label;
  s.url = row.page;
  s.title = row.title;
  s.width = row.width;
  s.height = row.height;
  s.min_width = row.min_width;
  s.min_height = row.min_height;
  s.x = row.x;
  s.y = row.y;
  s.center = row.centred;
  s.resizable = row.resizable;
  s.maximizable = row.maximisable;
  s.decorations = row.decorated;
  s.always_on_top = row.always_on_top;
  s.visible = row.visible;
  s.skip_taskbar = row.skip_taskbar;
  s.transparent = row.transparent;
  s.focus = row.takes_focus;
  s.minimizable = row.minimisable;
  s.closable = row.closable;
  s.focusable = row.focusable;
  s.shadow = row.shadow;
  s.file_drop = row.file_drop;
  if (row.theme) {
    s.theme = *row.theme == RowTheme::Dark ? platform::shell::Theme::Dark : platform::shell::Theme::Light;
  }
  return s;
}

}  // namespace vorsel
