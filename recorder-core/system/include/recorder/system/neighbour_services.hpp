#pragma once

// What the system facts, the presence checks, the geometry and the assist
// operations need of capture (windows, apps, the recording target, the
// displays and the grab failures) and of element inspection (the app
// windows on screen and the accessibility request). Each side installs its
// implementation when it is built; tests hand in fakes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/capture/grab_failure.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::system {

using platform::desktop::WindowId;
using ProcessId = std::uint32_t;

class CaptureServices {
 public:
  virtual ~CaptureServices() = default;
  // The process of the app that owns a top-level window; for a frame
  // window of a packaged app, the process of the app it hosts. None for
  // process 0 or when nothing is found.
  virtual std::optional<ProcessId> app_process_of_window(WindowId window) const = 0;
  // The packaged app's model id of a process, else the full path of its
  // program; none when the process cannot be asked.
  virtual std::optional<std::string> app_identity_of_process(ProcessId process) const = 0;
  // The shell's display name of an installed packaged app, by model id.
  virtual std::optional<std::string> shell_item_display_name(std::string_view model_id) const = 0;
  // Whether the process lies within the live recording target.
  virtual bool click_in_target(ProcessId process) const = 0;
  // A rectangle in physical pixels converted by the display that holds its
  // corner, else its centre; none when no display holds either.
  virtual std::optional<records::Rect> display_at_point(const records::Rect& physical) const = 0;
  // The failure a grab's failed system call stands for, by its code.
  virtual capture::GrabFailure capture_failure_text(std::uint32_t code) const = 0;
};

// The program's, over the installed desktop and the live recording target.
const CaptureServices& capture_services();

class InspectionServices {
 public:
  virtual ~InspectionServices() = default;
  // Asks an app process to expose its accessibility tree; answers how long
  // to wait before reading it, none when there is nothing to wait for.
  virtual std::optional<std::chrono::nanoseconds> enable_app_accessibility(ProcessId process, int mode) = 0;
  // The processes with a visible app window on screen, each once, in the
  // order first met front to back.
  virtual std::vector<ProcessId> list_app_windows() const = 0;
};

}  // namespace recorder::system
