#pragma once

// What a guided run hears of typing: when the focus moves to another
// element of the process it watches, and when the focused element's text
// or value changes. It reads no keystrokes and, unlike the recording's
// typing watcher, follows any focused element, not only text fields.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"

namespace recorder::steps {

inline constexpr std::chrono::milliseconds kRunTypingPass{100};
inline constexpr std::size_t kRunTypingReports = 64;

// Runs until `stop`. `watched` is the process to follow (0 for none).
// Each report is true when the focus moved to another element of that
// process (the typing there is over), false when the followed element
// changed (typing). A report the run has no room for, or whose receiver
// is gone, is let go. Returns at once when accessibility cannot be
// watched.
void watch_run_typing(platform::desktop::Desktop& desktop, const std::atomic<bool>& stop,
                      const std::atomic<std::uint32_t>& watched, platform::threads::Sender<bool> reports);

// The running watch of a guided run, on the thread "guided-run-typing".
// The run sets the process to follow as it moves from step to step;
// dropping the watch stops the thread and waits for it.
class TypingWatch {
 public:
  TypingWatch(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<std::uint32_t>> watched,
              capture::hooks::Joinable thread);
  TypingWatch(TypingWatch&&) noexcept = default;
  TypingWatch& operator=(TypingWatch&&) = delete;
  ~TypingWatch();

  void watch_process(std::uint32_t process) { watched_->store(process, std::memory_order_release); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<std::uint32_t>> watched_;
  capture::hooks::Joinable thread_;
};

// Starts the watch over the installed desktop; none when its thread cannot
// start (the run goes on without typing reports).
std::optional<TypingWatch> start_typing_watch(platform::threads::Sender<bool> reports);

}  // namespace recorder::steps
