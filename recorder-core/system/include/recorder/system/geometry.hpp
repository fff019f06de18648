#pragma once

// Display work areas and the program's own window rectangles in the
// coordinates the windows and pages use: a display keeps its top-left
// corner at its physical position and every distance inside it is divided
// by its scale.

#include <optional>
#include <string>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace platform::shell {
class Shell;
}  // namespace platform::shell

namespace recorder::system {

struct DisplayArea {
  bool primary = false;
  double x = 0;  // the physical corner, unchanged
  double y = 0;
  double width = 0;
  double height = 0;
  double work_x = 0;
  double work_y = 0;
  double work_width = 0;
  double work_height = 0;
  friend bool operator==(const DisplayArea&, const DisplayArea&) = default;
};

// The display's size and work area, from the system's record of it. None
// when the record cannot be read, or when the work area lies off the
// display (neither its corner nor its centre on it).
std::optional<DisplayArea> display_work_area(const platform::desktop::Display& display,
                                             const platform::desktop::Desktop& desktop);

// Where one of the program's windows is; none when it is hidden,
// minimised, on no display, or when the shell cannot say.
std::optional<records::Rect> own_window_rect(const platform::shell::Shell& shell, const std::string& label,
                                             const CaptureServices& capture);

}  // namespace recorder::system
