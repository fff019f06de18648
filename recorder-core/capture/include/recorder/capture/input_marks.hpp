#pragma once

// The capture worker's marks of the user's input, which the step checks
// read to tell whether the user is still busy: when the last click or key
// chord came, how many there were, and whether the worker is waiting for
// capture to be allowed again. One set per process; the worker writes
// them, everyone else only reads.

#include <atomic>
#include <cstdint>

namespace recorder::capture {

struct InputMarks {
  // Milliseconds since the Unix epoch of the last click or key chord; 0
  // when the clock reads before the epoch, never negative.
  std::atomic<std::int64_t> last_input_ms{0};
  // Raised by one with every click and key chord, right after the time.
  std::atomic<std::uint64_t> input_counter{0};
  // Set while capture is refused and the worker waits for it.
  std::atomic<bool> waiting{false};
};

inline InputMarks& input_marks() {
  static InputMarks marks;
  return marks;
}

// What the worker's handlers do first with every click and key chord.
inline void note_input(std::int64_t now_ms) {
  auto& marks = input_marks();
  marks.last_input_ms.store(now_ms < 0 ? 0 : now_ms, std::memory_order_release);
  marks.input_counter.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace recorder::capture
