#pragma once

// Whether windows can be photographed one by one, and whether that may be
// done without the border the system would draw round them. Each is asked
// of the desktop once per process, on first need, and then kept: the
// answer does not change while the program runs, and asking costs a trip
// through the system's capture service.

#include <mutex>

#include "platform/desktop/desktop.hpp"

namespace recorder::capture::window_grab {

// The two answers, each computed once. Concurrent first callers wait for
// the one probe; a failed probe answers false.
class WindowCaptureProbe {
 public:
  // Window capture is there.
  bool supported(platform::desktop::Desktop& desktop);
  // It is there and may go without a border; asks `supported` first.
  bool allowed(platform::desktop::Desktop& desktop);

 private:
  std::once_flag supported_once_;
  std::once_flag allowed_once_;
  bool supported_ = false;
  bool allowed_ = false;
};

// The process's answers over the installed desktop; false without one.
bool window_capture_supported();
bool window_capture_allowed();

}  // namespace recorder::capture::window_grab
