#pragma once

// The stall guard of one exchange: it fails the exchange when no byte has
// moved for the first allowance while the request is still being produced,
// or for the ended allowance once the body has been handed over and the
// exchange waits for the answer. Every received byte goes back to the first
// allowance. An exchange whose bytes keep moving has no time bound.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace libclient {

class WatchedStream {
 public:
  using Clock = std::chrono::steady_clock;

  WatchedStream(Clock::duration first_allowance, Clock::duration ended_allowance,
                std::shared_ptr<const std::atomic<bool>> body_ended, Clock::time_point now);

  // The byte counters of the transfer, as they stand at `now`; then true
  // when the timer has run out.
  bool stalled(std::uint64_t bytes_sent, std::uint64_t bytes_received, Clock::time_point now);
  Clock::time_point deadline() const { return deadline_; }
  int phase() const { return phase_; }

 private:
  Clock::duration first_;
  Clock::duration ended_;
  std::shared_ptr<const std::atomic<bool>> body_ended_;
  Clock::time_point deadline_;
  int phase_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> received_at_end_;
};

}  // namespace libclient
