#include "recorder/system/watch_threads.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/updates_service.hpp"

namespace recorder::system {


// ------------------------------------------------------------ update timer

void update_check_thread(AppHandle app, updates::Service& updates) {
  platform::sleep_for(kFirstUpdateCheckAfter);
  for (;;) {
    updates.check_updates_when_due(app);
    platform::sleep_for(kUpdateCheckEvery);
  }
}

platform::Status spawn_update_schedule(AppHandle app, updates::Service& updates) {
  return platform::threads::spawn_detached(kUpdateScheduleThread, [app, &updates] {
    // A failure that escapes the updater ends this thread only.
    try {
      update_check_thread(app, updates);
    } catch (...) {
      platform::threads::report_crash(kUpdateScheduleThread, platform::threads::describe_current_exception());
    }
  });
}

// ----------------------------------------------------------- theme watcher

std::uint32_t system_theme_colour() {
  using platform::system::Hive;
  using platform::system::ValueType;
  if (!platform::system::installed()) return kTrayOnDark;
  auto value = platform::system::get().read_value(Hive::current_user, platform::system::kPersonalizeKey,
                                                  "SystemUsesLightTheme");
  if (!value || value->type != ValueType::dword || value->bytes.size() != 4) return kTrayOnDark;
  const auto& b = value->bytes;
  const std::uint32_t number = static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8 |
                               static_cast<std::uint8_t>(b[2]) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3])) << 24;
  return number == 1 ? kTrayOnLight : kTrayOnDark;
}

void theme_watch_thread(AppHandle app, RefreshTray refresh_tray) {
  if (!platform::system::installed() || !app.shell) return;
  auto watch = platform::system::get().watch_key(platform::system::Hive::current_user,
                                                  platform::system::kPersonalizeKey);
  if (!watch) return;
  std::uint32_t colour = system_theme_colour();
  while ((*watch)->wait()) {
    const std::uint32_t now = system_theme_colour();
    // Other values live under the same key; only the tray's colour matters.
    if (now == colour) continue;
    colour = now;
    // Kept even when the loop has closed and the task was dropped.
    (void)app.shell->post([app, refresh_tray] {
      if (refresh_tray) refresh_tray(app);
    });
  }
}

// ---------------------------------------------------------- value changes

void value_change_proc(const platform::desktop::ValueChange& change, const PushValueNotice& push) {
  if (!change.own_object || change.child != 0 || change.window == 0 || !push) return;
  platform::desktop::Desktop& desktop = platform::desktop::get();
  auto root = desktop.window_root(change.window);
  auto front = desktop.foreground_window();
  if (!root || !front || *root != *front) return;
  push(ValueNotice{0, true, change.window});
}

platform::Result<ValuesThread> win_event_hook_thread(PushValueNotice push) {
  // Made and dropped on the hook thread itself.
  auto subscription = std::make_shared<std::unique_ptr<platform::desktop::Subscription>>();
  return ValuesThread::start(
      std::string(kValuesThread),
      [subscription, push = std::move(push)] {
        if (!platform::desktop::installed()) return false;
        auto made = platform::desktop::get().watch_value_changes(
            [push](const platform::desktop::ValueChange& change) { value_change_proc(change, push); });
        if (!made) return false;
        *subscription = std::move(*made);
        return true;
      },
      [](std::monostate&) {}, [subscription] { subscription->reset(); });
}

}  // namespace recorder::system
