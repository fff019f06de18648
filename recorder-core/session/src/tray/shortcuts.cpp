#include "recorder/session/tray/shortcuts.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/clock.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/session/tray/neighbours.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/settings/store.hpp"

namespace recorder::tray {

namespace {

using platform::shell::ShortcutKeys;

struct Slot {
  std::optional<std::string> keys;
  std::optional<ShortcutKeys> parsed;
  bool registered = false;
  // The text the shell holds the grab under, so that a slot given another
  // spelling of the same shortcut can still let go of it.
  std::string plugin_text;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable filled;
  Slot record;
  Slot pause;
  Slot& slot(Which which) { return which == Which::record ? record : pause; }
  Slot& other(Which which) { return which == Which::record ? pause : record; }
};

Registry& registry() {
  static auto& r = *new Registry;
  return r;
}

settings::ShortcutWhich setting_of(Which which) {
  return which == Which::record ? settings::ShortcutWhich::record : settings::ShortcutWhich::pause;
}

std::string default_keys(Which which) { return settings::shortcut_keys_setting(setting_of(which)).second; }

session::ShortcutState state_of(const Slot& slot, Which which) {
  return {slot.keys.value_or(default_keys(which)), slot.keys.has_value() && slot.registered};
}

bool matches(const Slot& slot, const ShortcutKeys& keys) { return slot.parsed && *slot.parsed == keys; }

}  // namespace

std::optional<ShortcutKeys> shortcut_of(std::string_view text) {
  auto keys = platform::shell::parse_shortcut(text);
  if (!keys || !platform::shell::has_command_modifier(*keys)) return std::nullopt;
  return keys;
}

void register_shortcuts(AppHandle app) {
  auto& r = registry();
  for (Which which : {Which::record, Which::pause}) {
    auto [stored, fallback] = settings::shortcut_keys_setting(setting_of(which));
    std::string text = stored.empty() ? fallback : stored;
    auto parsed = shortcut_of(text);
    if (!parsed) {
      text = fallback;
      parsed = shortcut_of(text);
    }
    if (!parsed) {
      std::fprintf(stderr, "the default keys parse\n");
      std::fflush(stderr);
      std::abort();
    }
    const bool registered = app.shell && app.shell->global_shortcuts().register_shortcut(text).ok();
    std::lock_guard lock(r.mutex);
    Slot& slot = r.slot(which);
    slot.keys = text;
    slot.parsed = parsed;
    slot.registered = registered;
    slot.plugin_text = registered ? text : std::string();
  }
  r.filled.notify_all();
}

ShortcutStates shortcut_texts() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return {state_of(r.record, Which::record), state_of(r.pause, Which::pause)};
}

ShortcutStates shortcut_texts_after_registration(std::chrono::milliseconds longest) {
  auto& r = registry();
  auto& clock = platform::clock();
  const bool fake = dynamic_cast<platform::FakeClock*>(&clock) != nullptr;
  const auto deadline = clock.steady_now() + longest;
  {
    std::unique_lock lock(r.mutex);
    while (!(r.record.keys && r.pause.keys)) {
      const auto now = clock.steady_now();
      if (now >= deadline) break;
      // A fake clock moves without telling the condition variable: look at
      // it again after a short real wait.
      if (fake) {
        r.filled.wait_for(lock, std::chrono::milliseconds(5));
      } else {
        r.filled.wait_for(lock, deadline - now);
      }
    }
  }
  return shortcut_texts();
}

dispatch::Outcome<ShortcutStates, ShortcutRefusal> change_shortcut(AppHandle app, Which which,
                                                                   const std::string& keys) {
  auto parsed = platform::shell::parse_shortcut(keys);
  if (!parsed) return ShortcutRefusal::notAShortcut;
  if (!platform::shell::has_command_modifier(*parsed)) {
    return ShortcutRefusal::needsAModifier;
  }
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (matches(r.other(which), *parsed)) return ShortcutRefusal::theOtherOne;
    Slot& slot = r.slot(which);
    if (!(matches(slot, *parsed) && slot.registered)) {
      if (!app.shell || !app.shell->global_shortcuts().register_shortcut(keys)) {
        return ShortcutRefusal::taken;
      }
      if (slot.registered && !slot.plugin_text.empty()) {
        app.shell->global_shortcuts().unregister_shortcut(slot.plugin_text);
      }
      slot.plugin_text = keys;
    }
    slot.keys = keys;
    slot.parsed = parsed;
    slot.registered = true;
  }
  (void)settings::set_shortcut_keys_preference(tray_neighbours()->identifier(), setting_of(which), keys);
  post_refresh_tray(app);
  return shortcut_texts();
}

std::optional<std::string> registered_shortcut_text(Which which) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const Slot& slot = r.slot(which);
  if (!slot.registered) return std::nullopt;
  return slot.keys;
}

bool is_registered_chord(const records::Held& held, std::string_view key) {
  std::string text;
  if (held.control) text += "Ctrl+";
  if (held.option) text += "Alt+";
  if (held.shift) text += "Shift+";
  if (held.command) text += "Cmd+";
  text += key;
  auto keys = shortcut_of(text);
  if (!keys) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return matches(r.record, *keys) || matches(r.pause, *keys);
}

void on_shortcut_pressed(AppHandle app, const std::string& accelerator,
                         platform::shell::GlobalShortcuts::State state) {
  if (state != platform::shell::GlobalShortcuts::State::Pressed) return;
  if (dispatch::flags::capturing.load()) return;
  auto keys = platform::shell::parse_shortcut(accelerator);
  if (!keys) return;
  bool record = false;
  bool pause = false;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    record = matches(r.record, *keys);
    pause = !record && matches(r.pause, *keys);
  }
  if (record) toggle_recording(app, false);
  if (pause) toggle_pause(app);
}

void reset_shortcuts_for_tests() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.record = {};
  r.pause = {};
}

}  // namespace recorder::tray
