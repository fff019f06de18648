#pragma once

// Request bodies: none, bytes held in memory, or a stream of a declared
// length read in frames of at most 65,536 bytes. Every body knows its exact
// length, so every request carries a Content-Length and none is chunked.
// An upload's body can wait behind a continue gate for the server's
// "100 Continue", at most 2 s from the first ask for data.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace libclient {

inline constexpr std::size_t kLargestBodyFrame = 65'536;
inline constexpr std::chrono::milliseconds kContinueWait{2'000};

class ContinueGate {
 public:
  using Clock = std::chrono::steady_clock;

  // The first ask for data starts the 2 s; later asks keep that start.
  void asked(Clock::time_point now);
  // Open, or 2 s have passed since the first ask.
  bool passable(Clock::time_point now) const;
  // When an unopened gate gives way by itself; none before the first ask.
  std::optional<Clock::time_point> gives_way_at() const;
  bool opened() const;
  // Called when the wait ends early, from whichever thread opens the gate.
  void set_waker(std::function<void()> waker);

 private:
  friend void open_continue_gate(ContinueGate& gate);
  mutable std::mutex mutex_;
  bool opened_ = false;
  std::optional<Clock::time_point> first_ask_;
  std::function<void()> waker_;
};

// Sets the gate open and wakes the waiting body.
void open_continue_gate(ContinueGate& gate);

// A stream that ends before its declared length.
std::error_code unexpected_end_of_file();

// Reads at most buffer.size() bytes; 0 is the end of the source.
using BodyReader = std::function<std::size_t(std::span<std::uint8_t> buffer, std::error_code& error)>;

struct RequestBody {
  // Set when the body gives its last frame; the exchange's stall guard
  // reads it. A body without data never sets it.
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const std::string> bytes;  // memory content, or none
  std::shared_ptr<const std::string> held;   // memory content already handed over
  BodyReader reader;                         // stream content, or none
  std::uint64_t remaining = 0;               // what the stream still owes
  std::string buffer;                        // the stream's last frame
  std::shared_ptr<ContinueGate> gate;
};

RequestBody make_empty_body();
// An empty byte string is no content, like make_empty_body.
RequestBody make_bytes_body(std::string bytes);
// Shares bytes the caller keeps, without a copy.
RequestBody make_shared_bytes_body(std::shared_ptr<const std::string> bytes);
RequestBody make_stream_body(BodyReader reader, std::uint64_t length);
// A fresh closed gate, replacing any earlier one.
void attach_continue_gate(RequestBody& body);

bool body_is_end(const RequestBody& body);
std::uint64_t body_size_hint(const RequestBody& body);

struct BodyFrame {
  enum class State { data, pending, end, failed };
  State state = State::end;
  std::string_view data;  // valid until the next poll
  std::error_code error;  // failed: the reader's error, or "unexpected end of file"
};

// The next frame. Pending while a closed gate has not given way.
BodyFrame poll_body_frame(RequestBody& body, std::chrono::steady_clock::time_point now);

}  // namespace libclient
