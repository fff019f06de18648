#pragma once

// The process-wide count of recordings that have ended, however they ended.
// The session engine adds one each time a recording ends; text recognition
// only reads it, and empties its cache of line readings when it moved on.

#include <atomic>
#include <cstdint>

namespace recorder::session {

std::atomic<std::uint64_t>& recording_epoch();

}  // namespace recorder::session
