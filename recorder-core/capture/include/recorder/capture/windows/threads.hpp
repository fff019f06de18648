#pragma once

// One thread per window while windows are photographed or previewed. The
// threads start through the program's one thread starter and are joined
// before their caller goes on, so their bodies may borrow the caller's
// data. A window whose thread cannot start, or whose body throws, gets a
// failure of its own; the other windows go on and the program keeps
// running, however many windows an app has.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"
#include "platform/threads.hpp"
#include "recorder/records/capture/grab_failure.hpp"

namespace recorder::capture::windows {

inline constexpr std::string_view kPictureThreadFailed = "a picture's thread failed";

inline GrabFailure picture_thread_failure() { return {GrabFailureKind::Failed, std::string(kPictureThreadFailed)}; }

// A photograph of one window, or why there is none.
template <class Picture>
using PictureOutcome = platform::Result<Picture, GrabFailure>;

// A started thread with its answer to come. Dropping it waits for the
// thread, so no body outlives the scope that started it.
template <class T>
class ScopedThread {
 public:
  ScopedThread() = default;  // a thread that never started
  explicit ScopedThread(std::future<T> done) : done_(std::move(done)) {}
  ScopedThread(ScopedThread&&) noexcept = default;
  ScopedThread& operator=(ScopedThread&& other) noexcept {
    wait();
    done_ = std::move(other.done_);
    return *this;
  }
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;
  ~ScopedThread() { wait(); }

  bool started() const { return done_.valid(); }
  // The body's answer; none when the thread never started or its body threw.
  std::optional<T> join() {
    if (!done_.valid()) return std::nullopt;
    try {
      return done_.get();
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  void wait() {
    if (done_.valid()) done_.wait();
  }
  std::future<T> done_;
};

// Runs `body` on a new unnamed thread of the default stack size. What the
// body holds is let go before its answer is given.
template <class T, class Body>
ScopedThread<T> start_scoped_thread(Body body) {
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> done = answer->get_future();
  auto started = platform::threads::spawn_detached("", [answer, body = std::move(body)]() mutable {
    std::optional<T> value;
    std::exception_ptr failure;
    try {
      Body run = std::move(body);
      value.emplace(run());
    } catch (...) {
      failure = std::current_exception();
    }
    if (value) {
      answer->set_value(std::move(*value));
    } else {
      answer->set_exception(failure);
    }
  });
  if (!started) return ScopedThread<T>();
  return ScopedThread<T>(std::move(done));
}

// One thread per window, in order, each photographing its window with
// `photograph` (which may borrow the caller's shared capture state).
template <class Picture, class Window>
std::vector<ScopedThread<PictureOutcome<Picture>>> spawn_window_capture_threads(
    std::span<const Window> windows, std::function<PictureOutcome<Picture>(const Window&)> photograph) {
  std::vector<ScopedThread<PictureOutcome<Picture>>> threads;
  threads.reserve(windows.size());
  for (const Window& window : windows) {
    threads.push_back(start_scoped_thread<PictureOutcome<Picture>>(
        [photograph, window]() { return photograph(window); }));
  }
  return threads;
}

// Joins the threads in order: each answer as its body gave it, and the
// thread failure for a thread that never started or threw.
template <class Picture>
std::vector<PictureOutcome<Picture>> collect_picture_results(std::vector<ScopedThread<PictureOutcome<Picture>>> threads) {
  std::vector<PictureOutcome<Picture>> results;
  results.reserve(threads.size());
  for (auto& thread : threads) {
    std::optional<PictureOutcome<Picture>> answer = thread.join();
    if (answer) {
      results.push_back(std::move(*answer));
    } else {
      results.push_back(PictureOutcome<Picture>(picture_thread_failure()));
    }
  }
  return results;
}

// One thread per window, each with its own sending end of the caller's
// channel, photographing its window and sending the result with `preview`.
// A window whose thread cannot start, or whose body throws, has `failed`
// sent for it instead.
template <class Msg>
std::vector<ScopedThread<platform::Done>> spawn_window_preview_threads(
    std::span<const platform::desktop::WindowId> windows, const platform::threads::Sender<Msg>& sender,
    std::function<void(platform::desktop::WindowId, const platform::threads::Sender<Msg>&)> preview,
    std::function<Msg(platform::desktop::WindowId, GrabFailure)> failed) {
  std::vector<ScopedThread<platform::Done>> threads;
  threads.reserve(windows.size());
  for (platform::desktop::WindowId window : windows) {
    auto thread = start_scoped_thread<platform::Done>([preview, failed, window, own = sender]() {
      try {
        preview(window, own);
      } catch (...) {
        own.send(failed(window, picture_thread_failure()));
      }
      return platform::Done{};
    });
    if (!thread.started()) sender.send(failed(window, picture_thread_failure()));
    threads.push_back(std::move(thread));
  }
  return threads;
}

}  // namespace recorder::capture::windows
