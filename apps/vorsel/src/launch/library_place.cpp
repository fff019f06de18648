#include <filesystem>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/program.hpp"
#include "recorder/storage/place.hpp"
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

std::optional<std::string> stored_library_place() {
  auto folder = recorder::storage::library_folder_from_place();
  if (!folder) return std::nullopt;
  return folder->string();
}

void start_library_watch(AppHandle app, library::Service* library) {
  auto* shell = app.shell;
  std::function<std::optional<std::string>()> place = stored_library_place;
  if (library) {
    place = [library, app] {
      std::optional<std::string> chosen;
      (void)recorder::startup::call_owner(library,
                                          [&](library::Service& l) { chosen = l.library_folder_from_place(app); });
      return chosen;
    };
  }
  (void)platform::threads::spawn_detached("library-place",
                                          [shell, place = std::move(place)] { watch_library_changes(*shell, place); });
}

}  // namespace vorsel::launch
