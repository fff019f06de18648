#pragma once

// Apps behind processes and windows: an app's key (its packaged app id,
// else its program's path), its name and version strings, whether clicks
// on it can be seen, and which running process belongs to a key. Every
// answer is read afresh, except the shell's names of packaged apps, which
// are kept for the life of the process.
//
// The keys take the desktop's forms: on X11 a program path is
// /proc/<pid>/exe as read, and a packaged app (flatpak, snap) or a window's
// app is a desktop-entry id with ".desktop".

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::windows {

using platform::desktop::Desktop;
using platform::desktop::WindowId;

// An app id as the desktop gave it, none when blank; kept untrimmed.
std::optional<std::string> usable_app_id(std::optional<std::string> id);

// A window's own app id; none when blank. Answered untrimmed.
std::optional<std::string> window_app_id(const Desktop& desktop, WindowId window);
// A process's packaged app id; none for process 0, a blank id or one of
// 256 UTF-16 units or more.
std::optional<std::string> process_app_user_model_id(const Desktop& desktop, std::uint32_t process);
// A process's program path; none for process 0 or a path of 1024 UTF-16
// units or more.
std::optional<std::string> process_image_path(const Desktop& desktop, std::uint32_t process);
// The app key: the packaged app id, else the program path.
std::optional<std::string> app_identity_of_process(const Desktop& desktop, std::uint32_t process);

// The shell's name of a packaged app, clipped to 120 characters.
std::optional<std::string> shell_item_display_name(Desktop& desktop, std::string_view app_id);

// The shell's names of packaged apps, their absence included, kept for the
// life of the process. The lock is held only to look up and to store, never
// while the shell is asked, so two threads may ask for one id at once and
// the later answer stays.
class AppNameCache {
 public:
  // None on a miss; a stored absence is a present none.
  std::optional<std::optional<std::string>> find(const std::string& app_id) const;
  void store(const std::string& app_id, std::optional<std::string> name);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> names_;
};
AppNameCache& app_name_cache();

// The name of the app a process runs, clipped to 120 characters; none
// without a program path. In order: the file manager's shell name for the
// system's Explorer, the shell name of its packaged app, the program's
// "FileDescription", the program file's stem.
std::optional<std::string> describe_process_app(Desktop& desktop, std::uint32_t process,
                                                AppNameCache& cache = app_name_cache());

// A value of the program's version resource, trimmed; with all
// translations, the listed ones and then US English in the usual code pages,
// else the first listed one only. A blank value tries the next.
std::optional<std::string> read_version_string(const Desktop& desktop, const std::string& path, std::string_view name,
                                               bool all_translations);
// The same value read from a block already in hand, such as a running
// process's (`Desktop::process_version_block`).
std::optional<std::string> version_string_of(const std::optional<platform::desktop::VersionBlock>& block,
                                             std::string_view name, bool all_translations);

// Whether the process runs at a higher integrity level than the program,
// so that its clicks cannot be seen. A process whose level is refused to
// the program counts as above it; one that cannot be opened does not.
bool process_is_elevated_above_us(const Desktop& desktop, std::uint32_t process);

// The process of an app's window: the taskbar's by its class; else the
// foreground process when it owns app windows and has the key, else the
// first process that does. Keys compare ignoring ASCII case.
std::optional<std::uint32_t> find_app_window(Desktop& desktop, std::string_view key);

// The first process owning app windows whose key equals `key` once both
// are fully lower-cased.
std::optional<std::uint32_t> find_app_by_key(Desktop& desktop, std::string_view key);

// The key of the app this computer knows by `name`, for a step stored with
// its app's name alone: the key of a running process with app windows whose
// app has that name, else the program of an installed entry of that name
// when it is a full path to a file. None when no app bears the name.
std::optional<std::string> key_of_app_named(Desktop& desktop, std::string_view name);

struct RunningApp {
  std::string name;
  std::string key;
  std::int32_t pid = 0;
  bool has_app_window = false;
  friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// A process that runs (or refuses to say) and has a name; none otherwise.
std::optional<RunningApp> app_of_running_process(Desktop& desktop, std::int32_t pid);

// The never-record checks' view of the real desktop.
class DesktopWindowLookup final : public settings::WindowLookup {
 public:
  explicit DesktopWindowLookup(Desktop& desktop) : desktop_(desktop) {}
  std::vector<settings::WindowArea> list_visible_windows() const override;
  std::optional<std::string> app_identity_of_process(std::uint32_t process) const override;
  std::optional<std::string> window_app_id(std::uint64_t window) const override;
  std::optional<std::uint64_t> foreground_window() const override;

 private:
  Desktop& desktop_;
};

}  // namespace recorder::capture::windows
