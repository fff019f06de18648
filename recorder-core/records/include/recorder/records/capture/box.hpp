#pragma once

// The four-number box of the capture side: screen points for elements and
// targets, frame pixels for recognised text.

namespace recorder::capture {

struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

}  // namespace recorder::capture
