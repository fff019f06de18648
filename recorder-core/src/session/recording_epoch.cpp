#include "recorder/session/recording_epoch.hpp"

namespace recorder::session {

std::atomic<std::uint64_t>& recording_epoch() {
  static std::atomic<std::uint64_t> epoch{0};
  return epoch;
}

}  // namespace recorder::session
