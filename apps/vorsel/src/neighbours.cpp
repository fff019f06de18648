// The one place where the program's parts are joined through the objects
// they install for one another. Each install line names what it joins; an
// owner whose side is not built yet leaves its default in place.

#include "vorsel/neighbours.hpp"

#include <memory>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/outcome/watch.hpp"
#include "recorder/capture/source/warm_up.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/session/capture/grants/pane_flow.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/program_neighbours.hpp"
#include "recorder/session/runs/outline.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/capture_worker.hpp"

namespace vorsel {

namespace {

// What the panels ask of the session, the input hooks and the outline.
class PanelSides final : public recorder::windows::PanelNeighbours {
 public:
  bool single_capture_armed() const override { return recorder::session::session_flags().armed_flag.load(); }
  void return_foreground_to_start_window() override { recorder::capture::hooks::return_foreground_to_start_window(); }
  void clear_outline(recorder::dispatch::AppHandle) override { recorder::capture::targets::clear_outline(); }
  // The tray: Home's placement asks where the icon is.
  void remember_tray_icon_rect(recorder::dispatch::AppHandle app) override { recorder::tray::remember_tray_icon_rect(app); }
  // The privacy panes: the pane card's claim on Escape goes back off the main thread.
  void start_shortcut_release(recorder::dispatch::AppHandle app) override {
    recorder::capture::grants::release_pane_shortcut(app);
  }
};

}  // namespace

void install_program_neighbours() {
  // The recording's warm-up frame primes the one text recogniser.
  recorder::capture::source::install_ocr_primer([](const recorder::capture::RgbaPicture& picture) {
    recorder::capture::ocr::prefetch_ocr({picture.pixels, picture.width, picture.height});
  });
  // The hooks' clicks, chords and typing reach the capture pipeline; closing a folder clears its kept frames.
  recorder::steps::install_capture_pipeline();
  // The session engine among the panels, hooks, targets, frames and
  // recognition; the targets and the element side read the recording back.
  recorder::session::join_session_engine();
  // The panels' questions to the session, the hooks and the outline.
  recorder::windows::install_panel_neighbours(std::make_shared<PanelSides>());
  // What a click opened: a pop-up holding a menu or a list counts as a menu.
  recorder::capture::outcome::set_outcome_tree_rule([](platform::desktop::WindowId window) {
    auto root = recorder::capture::element::AutomationRoot::build(platform::desktop::get());
    return root && recorder::capture::element::popup_holds_menu_or_list(*root, window);
  });
  // The library store's conversion of imported guides' steps and its step metadata writer.
  recorder::capture::step_records::install_step_records();
  // The outline follower's bars reach the outline's own windows.
  recorder::runs::install_outline_windows();
}

}  // namespace vorsel
