// What the capture worker keeps between clicks (its generation, the last
// frames and the shape slot), and the wait for its work to drain.

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "recorder/steps/capture_worker.hpp"

namespace recorder::steps {

namespace {

using namespace std::chrono_literals;

constexpr auto kSyncLimit = 30s;
constexpr auto kSyncStall = 8s;
constexpr auto kSyncRetry = 20ms;
constexpr auto kSyncSlice = 100ms;

}  // namespace

// ------------------------------------------------------------- capture state

std::uint64_t CaptureWorker::generation() const {
  std::lock_guard lock(state_mutex_);
  return generation_;
}

void CaptureWorker::clear_kept_frames() {
  std::lock_guard lock(state_mutex_);
  kept_.clear();
  ++generation_;
  shape_.reset();
}

CaptureWorker::Keep CaptureWorker::keep_step_frame(std::string frame_id, std::shared_ptr<const std::string> webp,
                                                   std::uint64_t generation, bool has_marks) {
  if (!has_marks) return Keep::nothing;
  std::lock_guard lock(state_mutex_);
  if (generation != generation_) return Keep::stale;
  kept_.emplace_back(std::move(frame_id), std::move(webp));
  while (kept_.size() > kKeptFrames) kept_.pop_front();
  return Keep::kept;
}

std::optional<std::string> CaptureWorker::kept_frame(std::string_view frame_id) const {
  std::lock_guard lock(state_mutex_);
  for (const auto& [id, bytes] : kept_) {
    if (id == frame_id) return *bytes;
  }
  return std::nullopt;
}

bool CaptureWorker::forget_kept_frame(std::string_view frame_id) {
  std::lock_guard lock(state_mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first == frame_id) {
      kept_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> CaptureWorker::kept_ids_for_tests() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> ids;
  for (const auto& kept : kept_) ids.push_back(kept.first);
  return ids;
}

ShapeSlot CaptureWorker::shape_slot() {
  return ShapeSlot{
      [this](std::uint64_t stamp) -> std::optional<FrameShape> {
        std::lock_guard lock(state_mutex_);
        if (stamp != generation_) return std::nullopt;
        return shape_;
      },
      [this](std::uint64_t stamp, FrameShape shape) {
        std::lock_guard lock(state_mutex_);
        if (stamp == generation_ && !shape_) shape_ = shape;
      }};
}

// ------------------------------------------------------------- sync

bool CaptureWorker::sync_and_tell() {
  if (!capture_worker_.started()) return true;
  auto tx = capture_worker_.sender();
  if (!tx) return true;
  auto& clock = platform::clock();
  const auto start = clock.steady_now();
  auto [reply_tx, reply_rx] = platform::threads::bounded_channel<bool>(1);
  for (;;) {
    const auto offered = tx->try_send(CaptureMessage{SyncMessage{reply_tx}});
    if (offered == Offer::sent) break;
    if (offered == Offer::closed) return true;
    if (clock.steady_now() - start >= kSyncLimit) return false;
    platform::sleep_for(kSyncRetry);
  }
  // Only the queued copy may answer, so a worker that drops it is heard.
  reply_tx = platform::threads::Sender<bool>();
  auto seen = processed_.load(std::memory_order_acquire);
  auto progress = clock.steady_now();
  for (;;) {
    const auto now = clock.steady_now();
    if (now - start >= kSyncLimit || now - progress >= kSyncStall) return false;
    const auto slice = std::min({std::chrono::steady_clock::duration(kSyncSlice), start + kSyncLimit - now,
                                 progress + kSyncStall - now});
    std::optional<bool> answer;
    if (wait_for_reply(reply_rx, now + slice, answer) != Heard::late) return true;
    const auto count = processed_.load(std::memory_order_acquire);
    if (count != seen) {
      seen = count;
      progress = clock.steady_now();
    }
  }
}

bool CaptureWorker::finish_taken_work(const std::function<void(FinishProgress)>& progress,
                                      const std::function<bool()>& cancelled) {
  auto& clock = platform::clock();
  FinishProgress told{work_in_flight(), work_in_flight()};
  if (progress) progress(told);
  if (!capture_worker_.started()) return true;
  auto tx = capture_worker_.sender();
  if (!tx) return true;
  auto [reply_tx, reply_rx] = platform::threads::bounded_channel<bool>(1);
  auto seen = processed_.load(std::memory_order_acquire);
  auto moved_at = clock.steady_now();
  // Moving on is a message handled or a piece of work done with; only a
  // pipeline that does neither for the whole stall is given up on.
  auto still_moving = [&] {
    const auto count = processed_.load(std::memory_order_acquire);
    const auto left = work_in_flight();
    if (count != seen || left != told.left) {
      seen = count;
      moved_at = clock.steady_now();
    }
    if (left != told.left) {
      told = FinishProgress{left, std::max(told.total, left)};
      if (progress) progress(told);
    }
    return clock.steady_now() - moved_at < kFinishStall;
  };
  for (;;) {
    if (cancelled && cancelled()) return false;
    const auto offered = tx->try_send(CaptureMessage{SyncMessage{reply_tx}});
    if (offered == Offer::sent) break;
    if (offered == Offer::closed) return true;
    if (!still_moving()) return false;
    platform::sleep_for(kSyncRetry);
  }
  reply_tx = platform::threads::Sender<bool>();
  for (;;) {
    if (cancelled && cancelled()) return false;
    std::optional<bool> answer;
    if (wait_for_reply(reply_rx, clock.steady_now() + kSyncSlice, answer) != Heard::late) {
      (void)still_moving();
      return true;
    }
    if (!still_moving()) return false;
  }
}

}  // namespace recorder::steps
