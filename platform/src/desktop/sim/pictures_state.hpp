#pragma once

// The pictures part's own state in the simulated desktop: switches, counters and
// whatever it keeps between calls. Guarded by State::mutex unless a member
// says otherwise.

#include "model.hpp"

namespace platform::desktop::sim {

struct PictureState {};

}  // namespace platform::desktop::sim
