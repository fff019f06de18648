#pragma once

// The process-wide notifier on which the library-server sync task waits.
// Waking it makes the task sync at once instead of at its next round.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorsel::dispatch {

class LibrarySyncNotifier {
 public:
  // Any thread. A wake with nobody waiting is kept for the next wait.
  void wake();
  // Waits until woken or until `timeout` passes on the process clock; true
  // when woken. Takes the wake, so the next wait waits again.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

// Made on first use and kept until exit.
LibrarySyncNotifier& library_sync_notifier();

}  // namespace vorsel::dispatch
