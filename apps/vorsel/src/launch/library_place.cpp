#include <filesystem>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/startup/program.hpp"
#include "vorsel/launch.hpp"

namespace vorsel::launch {

namespace {
using namespace std::chrono_literals;
constexpr auto kCheckEvery = 2s;
}  // namespace

bool folder_library_away(const std::optional<std::string>& place) {
  if (!place) return false;
  std::error_code ec;
  // A folder that cannot be asked about (a share that does not answer) is
  // as away as one that is gone.
  return !std::filesystem::is_directory(*place, ec);
}

void watch_library_changes(platform::shell::Shell& shell, const std::function<std::optional<std::string>()>& place,
                           const std::atomic<bool>* stop) {
  bool away = folder_library_away(place());
  for (;;) {
    // From the end of one check: a share that is slow to answer never has
    // two checks waiting on it.
    platform::sleep_for(kCheckEvery);
    if (stop && stop->load()) return;
    const bool now = folder_library_away(place());
    if (now == away) continue;
    away = now;
    shell.emit_all("library://changed", nullptr);
  }
}

void start_library_watch(AppHandle app, library::Service* library) {
  if (!library) return;
  auto* shell = app.shell;
  (void)platform::threads::spawn_detached("library-place", [shell, library, app] {
    watch_library_changes(*shell, [library, app] {
      std::optional<std::string> place;
      (void)recorder::startup::call_owner(library, [&](library::Service& l) { place = l.library_folder_from_place(app); });
      return place;
    });
  });
}

}  // namespace vorsel::launch
