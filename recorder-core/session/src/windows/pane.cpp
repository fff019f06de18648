#include "recorder/program/pane.hpp"

#include "json/value.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"

namespace recorder::windows {

namespace {
constexpr const char* kPaneCard = "pane-card";
}  // namespace

std::string serialize_pane_moment(PaneMoment moment) {
  switch (moment) {
    case PaneMoment::asking: return "\"asking\"";
    case PaneMoment::opened: return "\"opened\"";
    case PaneMoment::ended: return "\"ended\"";
    case PaneMoment::unlisted: return "\"unlisted\"";
  }
  return "\"asking\"";
}

void dismiss_pane_card(dispatch::AppHandle app) {
  if (app.shell->has_window(kPaneCard)) (void)app.shell->hide(kPaneCard);
  panel_neighbours()->start_shortcut_release(app);
}

void return_from_pane(dispatch::AppHandle app) {
  dismiss_pane_card(app);
  (void)pane_generation.bump();
}

bool open_pane_card_window(dispatch::AppHandle, const std::string&) {
  // The pane flow runs on its moments alone: the program makes no card.
  return false;
}

}  // namespace recorder::windows
