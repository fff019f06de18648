#include "vorsel/dispatch/library_sync.hpp"

namespace vorsel::dispatch {

void LibrarySyncNotifier::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_all();
}

bool LibrarySyncNotifier::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const bool woken = woken_.wait_for(lock, timeout, [this] { return pending_; });
  pending_ = false;
  return woken;
}

LibrarySyncNotifier& library_sync_notifier() {
  // Kept until exit on purpose: the sync task may still wait on it then.
  static auto* notifier = new LibrarySyncNotifier();
  return *notifier;
}

}  // namespace vorsel::dispatch
