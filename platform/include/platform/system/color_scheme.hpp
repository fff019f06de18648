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
