#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace recorder::runs {

class RunSource;

// The process-wide slot between run_guide and the start of the run. A put
// drops what was pending; a take empties it.
class PendingRunSlot {
 public:
  PendingRunSlot();
  ~PendingRunSlot();
  PendingRunSlot(const PendingRunSlot&) = delete;
  PendingRunSlot& operator=(const PendingRunSlot&) = delete;

  // Answers the put's ticket, which names this source for `take_back`
  // (an address could be reused by a later source once this one is gone).
  std::uint64_t put(std::unique_ptr<RunSource> source);
  // What was pending, or none.
  std::unique_ptr<RunSource> take();
  // Empties the slot only while it still holds the source of `ticket` (a
  // start that did not take it leaves nothing stale behind); answers
  // whether it did.
  bool take_back(std::uint64_t ticket);

 private:
  std::mutex mutex_;
  std::unique_ptr<RunSource> pending_;
  std::uint64_t ticket_ = 0;
  std::uint64_t last_ticket_ = 0;
};

PendingRunSlot& pending_run_slot();

}  // namespace recorder::runs
