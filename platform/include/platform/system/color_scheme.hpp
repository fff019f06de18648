#pragma once

// The desktop's light or dark preference. It comes from the desktop portal's
// appearance setting when a portal answers, else from GNOME's interface
// setting when its schema is installed.

#include <functional>
#include <memory>
#include <optional>

namespace platform::system {

enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// Read afresh on every call; none when neither source is there. A portal
// that does not answer within a fraction of a second counts as absent.
std::optional<ColorScheme> read_color_scheme();

// Whether the desktop's panel, where the tray icons sit, is drawn dark or
// light when it says so itself (Xfce's panel has a dark mode of its own,
// apart from the colour scheme of the apps); none when no panel says.
std::optional<bool> read_panel_dark();

// Calls `changed` whenever either source reports a new colour scheme (read
// it again with read_color_scheme). Create it on the thread that runs the
// main context the callback is to run on (the GTK main thread); the
// callback runs there and never after the watch is destroyed there.
class ColorSchemeWatch {
 public:
  explicit ColorSchemeWatch(std::function<void()> changed);
  ~ColorSchemeWatch();
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

  // Whether a source can still report a change: GNOME's setting is there,
  // or the portal's bus is still connected.
  bool watching() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::system
