#pragma once

// Apps that are never recorded: how an app key or a window's app id is
// recognised as one of the `neverRecord` entries. Texts match when they are
// equal after turning ASCII A to Z into a to z, on equal byte lengths only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/settings/never_app.hpp"

namespace recorder::settings {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

// The forms of a key on this system:
// - a program path holds a slash or a backslash;
// - a desktop-entry id ends in ".desktop", and a packaged app's id holds `!`;
// - a bare program name holds none of `!`, slash and backslash and ends in
//   ".exe" in any letter case or holds no "." at all. It names every program
//   whose file name equals it, a trailing ".exe" of the name ignored, so
//   `KeePassXC.exe` names /usr/bin/keepassxc;
// - any other text is an app id, compared with windows' app ids.
bool is_bare_program_name(std::string_view text);
// An entry matched against a window's app id too: none of `!`, backslash,
// slash, and no bare program name.
bool is_app_id_entry(std::string_view bundle);
// The other keys a built-in entry's app goes by on this system: its program
// file names and the ids its flatpak and snap packages give it. Empty for
// any other entry.
std::span<const std::string_view> default_app_aliases(std::string_view bundle);

// Whether two keys name the same app: equal ignoring ASCII case, two bare
// program names of the same program, or a built-in entry and one of its
// aliases.
bool same_never_recorded_key(std::string_view a, std::string_view b);

bool matches_never_recorded_entry(std::span<const NeverApp> entries, std::string_view text);

// Adds one picked app: an entry with the same key keeps its bundle and
// name and becomes chosen when either is; otherwise the app is appended.
void add_never_recorded_app(std::vector<NeverApp>& list, const NeverApp& app);
// Removes every entry with the same key; the rest keep their order.
void remove_never_recorded_app(std::vector<NeverApp>& list, std::string_view bundle);

// Over the cached list (the defaults before it is read); each check takes
// the cache lock on its own.
bool never_recorded_list_empty();
bool never_recorded_has_app_names();
bool is_never_recorded_program(std::string_view key);

// What the checks ask of the windows on screen. The capture side gives the
// real desktop; tests give a stack of their own.
struct WindowArea {
  std::uint64_t window = 0;
  std::optional<std::uint32_t> process;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  // Top-most or a tool window: it floats over the windows of its app.
  bool floating = false;
  // Drawn with a title bar along its top; a menu, a tooltip or a drop-down
  // list has none.
  bool title_bar = true;
  friend bool operator==(const WindowArea&, const WindowArea&) = default;
};
class WindowLookup {
 public:
  virtual ~WindowLookup() = default;
  // Visible top-level windows of other processes, front to back.
  virtual std::vector<WindowArea> list_visible_windows() const = 0;
  // A process's app key: its application user model id, else its program path.
  virtual std::optional<std::string> app_identity_of_process(std::uint32_t process) const = 0;
  // The application user model id a window carries, if any.
  virtual std::optional<std::string> window_app_id(std::uint64_t window) const = 0;
  virtual std::optional<std::uint64_t> foreground_window() const = 0;
};

// Whether the program of `process` is never recorded.
bool process_never_recorded(const WindowLookup& lookup, std::uint32_t process);
bool window_app_never_recorded(const WindowLookup& lookup, std::uint64_t window);
bool foreground_app_never_recorded(const WindowLookup& lookup);
// Whether a click at (x, y), made in `process` when known, belongs to a
// never-recorded app.
bool click_hits_never_recorded_window(const WindowLookup& lookup, double x, double y,
                                      std::optional<std::uint32_t> process);

}  // namespace recorder::settings
