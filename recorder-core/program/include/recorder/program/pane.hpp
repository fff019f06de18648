#pragma once

// The privacy-pane flow's window side: what a page hears about its pane
// request, the generation that ends the current pane request's watcher,
// and the pane card, which this program never makes.

#include <cstdint>
#include <string>

#include "platform/threads.hpp"
#include "recorder/program/command.hpp"

namespace recorder::windows {

// What the page hears about a pane request, in this order.
enum class PaneMoment : std::uint8_t { asking = 0, opened = 1, ended = 2, unlisted = 3 };

// The moment as a JSON string: "asking", "opened", "ended", "unlisted".
std::string serialize_pane_moment(PaneMoment moment);

// Bumped when the page is done with a pane; the watcher of the current
// pane request ends at its next look.
inline platform::threads::Generation pane_generation;

// Hides the pane card when there is one, then gives back its claim on the
// one-key shortcut.
void dismiss_pane_card(dispatch::AppHandle app);
// The page is done with the pane: the card goes and the watcher ends.
void return_from_pane(dispatch::AppHandle app);
// Whether a pane card was opened beside the window `origin`. No `pane-card`
// window is ever made, so no card opens, and nothing else happens.
bool open_pane_card_window(dispatch::AppHandle app, const std::string& origin);

}  // namespace recorder::windows
