#include "recorder/session/runs/pending.hpp"

#include <utility>

#include "recorder/session/runs/frame.hpp"

namespace recorder::runs {

PendingRunSlot::PendingRunSlot() = default;
PendingRunSlot::~PendingRunSlot() = default;

std::uint64_t PendingRunSlot::put(std::unique_ptr<RunSource> source) {
  std::unique_ptr<RunSource> dropped;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    dropped = std::exchange(pending_, std::move(source));
    ticket = ++last_ticket_;
    ticket_ = pending_ ? ticket : 0;
  }
  return ticket;
}

std::unique_ptr<RunSource> PendingRunSlot::take() {
  std::lock_guard lock(mutex_);
  ticket_ = 0;
  return std::move(pending_);
}

bool PendingRunSlot::take_back(std::uint64_t ticket) {
  std::unique_ptr<RunSource> dropped;
  {
    std::lock_guard lock(mutex_);
    if (ticket == 0 || ticket_ != ticket) return false;
    dropped = std::move(pending_);
    ticket_ = 0;
  }
  return true;
}

PendingRunSlot& pending_run_slot() {
  static PendingRunSlot slot;
  return slot;
}

}  // namespace recorder::runs
