#pragma once

// What the panels need of parts of the program that own it elsewhere: the
// session's armed single-step capture, the tray's icon rectangle, handing
// the foreground back at start, the outline of the recorded area and the
// pane card's shortcut release. Each owner installs its side when it is
// built; until then the default does nothing and answers no.

#include <memory>

#include "recorder/program/command.hpp"

namespace recorder::windows {

class PanelNeighbours {
 public:
  virtual ~PanelNeighbours() = default;
  // The session: a single-step capture is armed.
  virtual bool single_capture_armed() const { return false; }
  // The tray: refreshes the stored tray-icon rectangle.
  virtual void remember_tray_icon_rect(dispatch::AppHandle) {}
  // The input hooks: gives the window that had the foreground at start
  // its foreground back, when one of ours took it unseen.
  virtual void return_foreground_to_start_window() {}
  // The outline of the recorded area goes.
  virtual void clear_outline(dispatch::AppHandle) {}
  // The privacy panes: gives back the pane card's claim on the one-key
  // shortcut, on a thread of its own.
  virtual void start_shortcut_release(dispatch::AppHandle) {}
};

// Replaces what was installed; none goes back to the default. Before the
// loop runs, or from tests.
void install_panel_neighbours(std::shared_ptr<PanelNeighbours> neighbours);
// Held by the caller for the call, so a replacement cannot pull it away.
std::shared_ptr<PanelNeighbours> panel_neighbours();

}  // namespace recorder::windows
