#include "recorder/program/recording_epoch.hpp"

#include "recorder/program/session_flags.hpp"

namespace recorder::session {

// The program's session counts its ended recordings in its own flags.
std::atomic<std::uint64_t>& recording_epoch() { return session_flags().recording_epoch; }

}  // namespace recorder::session
