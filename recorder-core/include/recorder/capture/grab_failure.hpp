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
};

struct GrabFailure {
  GrabFailureKind kind = GrabFailureKind::Failed;
  std::string sentence;  // empty for the kinds that carry none
  friend bool operator==(const GrabFailure&, const GrabFailure&) = default;
};

}  // namespace recorder::capture
