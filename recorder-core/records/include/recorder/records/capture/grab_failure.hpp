#pragma once

// Why a grab of the screen gave no frame. The numbers are the codes the
// capture pipeline tests; some kinds carry a sentence for the log.

#include <cstdint>
#include <string>

namespace recorder::capture {

enum class GrabFailureKind : std::uint8_t {
  NoDisplay = 0,
  NoSize = 1,
  Failed = 2,
  NotInTime = 4,
  // The window is gone, hidden or has no size.
  WindowGone = 8,
  // The system offers no window capture.
  WindowCaptureUnavailable = 9,
};

struct GrabFailure {
  GrabFailureKind kind = GrabFailureKind::Failed;
  std::string sentence;  // empty for the kinds that carry none
  friend bool operator==(const GrabFailure&, const GrabFailure&) = default;
};

// The failure a grab's failed system call stands for, by its 32-bit code.
GrabFailure capture_failure_text(std::uint32_t code);

}  // namespace recorder::capture
