#include "libclient/watch.hpp"

namespace libclient {

WatchedStream::WatchedStream(Clock::duration first_allowance, Clock::duration ended_allowance,
                             std::shared_ptr<const std::atomic<bool>> body_ended, Clock::time_point now)
    : first_(first_allowance), ended_(ended_allowance), body_ended_(std::move(body_ended)),
      deadline_(now + first_allowance) {}

bool WatchedStream::stalled(std::uint64_t bytes_sent, std::uint64_t bytes_received, Clock::time_point now) {
  if (bytes_received > received_) {
    received_ = bytes_received;
    phase_ = 0;
    deadline_ = now + first_;
  }
  if (bytes_sent > sent_) {
    sent_ = bytes_sent;
    deadline_ = now + (phase_ == 0 ? first_ : ended_);
  }
  // Waiting for the answer once the body has been handed over: the server
  // may take long to decide. Once the answer's bytes come, the first
  // allowance holds again.
  if (body_ended_ && body_ended_->load()) {
    if (!received_at_end_) received_at_end_ = received_;
    if (phase_ == 0 && received_ == *received_at_end_) {
      phase_ = 1;
      deadline_ = now + ended_;
    }
  }
  return now >= deadline_;
}

}  // namespace libclient
