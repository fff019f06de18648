// The session owner's answers for first-run setup and the global
// shortcuts: the tray's side keeps them.

#include "recorder/session/engine.hpp"
#include "recorder/session/tray/first_run.hpp"
#include "recorder/session/tray/shortcuts.hpp"

namespace recorder::session {

Outcome<Nothing, FinishRefusal> Engine::finish_setup(AppHandle app) { return tray::finish_setup(app); }
void Engine::open_setup_window(AppHandle app) { tray::open_setup_window(app); }
void Engine::clear_setup_marker(AppHandle) { tray::clear_setup_marker(); }
void Engine::setup_window_event(AppHandle app, platform::shell::WindowEvent& event) {
  tray::setup_window_event(app, event);
}
void Engine::shortcut_pressed(AppHandle app, const std::string& accelerator,
                              platform::shell::GlobalShortcuts::State state) {
  tray::on_shortcut_pressed(app, accelerator, state);
}
bool Engine::is_registered_chord(const records::Held& held, std::string_view key) const {
  return tray::is_registered_chord(held, key);
}
ShortcutStates Engine::shortcuts(AppHandle) { return tray::shortcut_texts_after_registration(); }
Outcome<ShortcutStates, ShortcutRefusal> Engine::set_shortcut(AppHandle app, Which which, const std::string& keys) {
  return tray::change_shortcut(app, which, keys);
}

}  // namespace recorder::session
