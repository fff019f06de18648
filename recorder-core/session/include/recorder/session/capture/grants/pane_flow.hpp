#pragma once

// The privacy-pane flow: a page asks for a grant's pane and then hears on
// its channel how that went ("opened", "unlisted" or "ended"). No pane and
// no card opens on this system; one watcher per request decides which
// moment the page hears, and a newer request or the page's return ends the
// older watcher through the pane generation.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "recorder/capture/service.hpp"
#include "recorder/program/pane.hpp"

namespace recorder::capture::grants {

// The grant's address in the other system's privacy settings. Nothing on
// this system opens it; the watcher is handed it all the same.
std::string_view settings_address_of(Grant grant);

// What one pane request's watcher works from.
struct PaneRequest {
  Channel phases;
  Grant grant = Grant::screenRecording;
  std::string address;
  // Wait before reporting the pane opened, and count a pane that does not
  // open in time as unlisted.
  bool wait = false;
  bool unlisted = false;
  std::uint64_t generation = 0;
  // The grant's reset mark as the request found it; the watcher clears it
  // when it is done.
  bool mark = false;
};

inline constexpr std::chrono::milliseconds kPanePass{100};

// Sends the moment on the channel; a channel that is gone drops it.
void send_moment(const Channel& phases, recorder::windows::PaneMoment moment);

// The body of `open_privacy_pane`, on the main thread; it never waits.
void send_pane_moment(AppHandle app, const std::string& window, Grant grant, Channel phases);
// Takes the grant's mark and the next pane generation and starts the
// request's watcher on an unnamed thread.
void start_pane_watch(AppHandle app, Grant grant, Channel phases);
// The watcher's body, on the calling thread: a pass at once, then one every
// 100 ms until it has its answer.
void pane_watch_thread(AppHandle app, std::shared_ptr<const PaneRequest> request);

// Gives the pane card's claim on the one-key shortcut back, on a one-shot
// unnamed thread, so it never runs on the main thread.
void release_pane_shortcut(AppHandle app);

}  // namespace recorder::capture::grants
