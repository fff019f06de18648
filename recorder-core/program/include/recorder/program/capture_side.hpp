#pragma once

// What the capture targets read of the recording session: whether a
// recording is under way, its pause, the permission latch, and the
// generation the session's watchers compare. The session engine installs
// its own when it starts; until then nothing is under way.

#include <atomic>
#include <cstdint>

namespace recorder::session {

class CaptureSide {
 public:
  struct Readiness {
    bool restart = false;
    bool asked = false;
  };
  virtual ~CaptureSide() = default;
  // Counting down or capturing.
  virtual bool recording_under_way() const { return false; }
  virtual bool paused() const { return false; }
  // Frames are being taken (the countdown is over). Until the engine says
  // otherwise, the same as a recording under way.
  virtual bool capture_running() const { return recording_under_way(); }
  // Reads the latch and clears its asked flag.
  virtual Readiness read_readiness_latch() { return {}; }
  // Sequentially consistent, after the live target is stored.
  virtual void bump_session_generation() { generation_.fetch_add(1); }
  virtual std::uint64_t session_generation() const { return generation_.load(); }

 private:
  std::atomic<std::uint64_t> generation_{0};
};

CaptureSide& capture_side();
// The session engine's, or a test's; none puts the idle one back.
void install_capture_side(CaptureSide* side);

}  // namespace recorder::session
