#include "vorsel/dispatch/library_sync.hpp"

#include <algorithm>

#include "platform/clock.hpp"

namespace vorsel::dispatch {

void LibrarySyncNotifier::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_all();
}

bool LibrarySyncNotifier::wait_for(std::chrono::milliseconds timeout) {
  // The time runs on the process clock, so a test's fake clock ends the
  // wait; the real wait looks at it again every few milliseconds.
  const auto end = platform::clock().steady_now() + timeout;
  std::unique_lock lock(mutex_);
  while (!pending_) {
    const auto now = platform::clock().steady_now();
    if (now >= end) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    woken_.wait_for(lock, std::min(left, std::chrono::milliseconds{20}));
  }
  pending_ = false;
  return true;
}

LibrarySyncNotifier& library_sync_notifier() {
  // Kept until exit on purpose: the sync task may still wait on it then.
  static auto* notifier = new LibrarySyncNotifier();
  return *notifier;
}

}  // namespace vorsel::dispatch
