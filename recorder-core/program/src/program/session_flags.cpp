#include "recorder/program/session_flags.hpp"

namespace recorder::session {

void SessionFlags::zero_counters() {
  dropped_total.store(0, std::memory_order_release);
  for (auto& count : drop_counts) count.store(0, std::memory_order_release);
  ignored_total.store(0, std::memory_order_release);
  bytes_total.store(0, std::memory_order_release);
  consecutive_failures.store(0, std::memory_order_release);
}

manifest::DropCounts SessionFlags::drop_counts_now() const {
  manifest::DropCounts counts;
  using manifest::DropReason;
  const DropReason order[] = {DropReason::behind,       DropReason::noScreenshot, DropReason::notRedacted,
                              DropReason::redactionBehind, DropReason::notSaved, DropReason::afterStop,
                              DropReason::notAllowed,   DropReason::asAdministrator};
  for (std::size_t i = 0; i < 8; ++i) manifest::count_of(counts, order[i]) = drop_counts[i].load();
  return counts;
}

SessionFlags& session_flags() {
  static SessionFlags flags;
  return flags;
}

}  // namespace recorder::session
