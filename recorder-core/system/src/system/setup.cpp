#include "recorder/system/setup.hpp"

#include "platform/runtime.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/system/appearance.hpp"
#include "recorder/system/capture_exclusion.hpp"

namespace recorder::system {

PanelSpec home_panel_spec() {
  PanelSpec home;
  home.label = "home";
  home.page = "home.html";
  home.title = "Quellmark";
  home.width = 320;
  home.height = 384;
  return home;
}

platform::Status run_setup(platform::shell::Shell& shell, SetupHooks& hooks, std::string_view identifier,
                           StartMode mode) {
  // First, so that whatever asks whether the recorder is ready finds the latch.
  hooks.register_readiness_latch();
  hooks.recover_interrupted_recording();
  hooks.read_remembered_target();
  hooks.app_setup();
  hooks.read_outline_setting();
  settings::read_preferences_file(identifier);
  hooks.warm_up_ocr();
  // From the cache just filled; the small windows built below take it up.
  (void)shell.set_app_theme(shell_theme(settings::appearance_setting()));
  set_start_backgrounds(shell);
  // It touches the start-up entry on disk; the loop must not wait for it.
  platform::process_runtime().spawn_blocking([&hooks] { hooks.refresh_start_at_login(); },
                                             [](const std::string&) {});
  hooks.build_bar_and_flyout();
  // The program works without the Home panel; the tray and Settings still open.
  (void)hooks.build_panel(home_panel_spec());
  hooks.register_shortcuts();
  if (auto tray = hooks.build_tray_menu(); !tray) return tray;
  hooks.present_start_window(mode);
  hooks.app_ready();
  hooks.start_update_worker();
  return platform::done();
}

platform::Status build_panel_window(platform::shell::Shell& shell, const PanelSpec& panel) {
  platform::shell::WindowSpec window_spec;
  window_spec.label = panel.label;
  window_spec.url = panel.page;
  window_spec.title = panel.title;
  window_spec.width = panel.width;
  window_spec.height = panel.height;
  window_spec.visible = false;
  window_spec.always_on_top = true;
  window_spec.resizable = false;
  window_spec.maximizable = false;
  // Small panels of the program's own: no frame, and no entry of their own
  // on the task bar.
  window_spec.decorations = false;
  window_spec.skip_taskbar = true;
  window_spec.focusable = !panel.passive;
  window_spec.focus = !panel.passive;
  window_spec.transparent = panel.background == 2;
  if (auto made = shell.create_window(window_spec); !made) return made;
  exclude_if_guarded(AppHandle{&shell}, panel.label);
  if (panel.background == 0) {
    apply_window_background(shell, panel.label);
  } else if (panel.background == 1) {
    (void)shell.set_background_color(panel.label, kDarkBackground);
    (void)shell.set_view_background_color(panel.label, kDarkBackground);
  }
  return platform::done();
}

}  // namespace recorder::system
