#pragma once

// The pictures part's own state in the simulated desktop: switches, counters and
// whatever it keeps between calls. Guarded by State::mutex unless a member
// says otherwise.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <set>
#include <string>
#include <utility>

#include "model.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/desktop/pictures.hpp"

namespace platform::desktop::sim {

// What a test set for one display's grabs.
struct DisplayGrabSwitches {
  std::uint32_t fail_code = 0;
  int fail_times = 0;
  bool still = false;  // a static screen: no new picture comes
  std::uint32_t format = 87;
  std::uint32_t padding = 0;  // bytes after each row's pixels
  std::uint32_t rotation = 0;
};

struct PictureState {
  std::map<std::string, DisplayGrabSwitches> displays;
  std::map<std::string, int> display_grabs;
  std::set<std::string> display_devices;  // displays holding a device now
  bool window_device = false;              // the window grabs' shared device is made
  int devices_made = 0;

  bool window_probe_fails = false;
  std::map<WindowId, std::pair<std::uint32_t, std::uint32_t>> pools;  // texture width, height
  std::map<WindowId, std::uint32_t> window_failures;
  std::map<WindowId, int> window_grabs;
  bool gate_held = false;
  std::condition_variable gate_opened;  // waited on with State::mutex
  int window_grabs_running = 0;
  int most_window_grabs_at_once = 0;

  // While set, each press keeps every display's picture as it was when the
  // button went down, stamped with the press's time.
  bool keeping_pictures = false;
  std::map<std::string, std::pair<std::uint32_t, DisplayFrame>> kept_pictures;
  int pictures_kept = 0;
  // While set, each press keeps the shown windows of this process as they
  // were when the button went down, front to back, stamped the same way.
  std::optional<std::uint32_t> keeping_windows_of;
  std::optional<std::pair<std::uint32_t, std::vector<KeptWindow>>> kept_windows;
  int window_pictures_kept = 0;

  // Not under State::mutex: held through a whole display grab, so display
  // grabs run one at a time. Taken before State::mutex, never while it is held.
  std::mutex display_grab_turn;
};

}  // namespace platform::desktop::sim
