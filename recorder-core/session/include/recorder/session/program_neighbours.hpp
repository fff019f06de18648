#pragma once

// The program's session engine joined to the parts around it, both ways:
// the engine's neighbours are the panels, the click hook and typing thread,
// the capture targets and their outline, the frames' warm-up, text
// recognition and the accessibility requests; and the capture targets and
// the element side read the recording from the engine. Parts not built yet
// keep the engine's idle bodies.

#include <memory>

#include "recorder/capture/element/accessibility.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::session {

// The neighbours the program's engine runs with. Window work is posted to
// the main thread, as the engine calls from the blocking pool.
std::shared_ptr<SessionNeighbours> program_session_neighbours();

// What the capture targets read of an engine.
class EngineCaptureSide final : public CaptureSide {
 public:
  explicit EngineCaptureSide(Engine& engine, SessionFlags& flags = session_flags()) : engine_(engine), flags_(flags) {}
  bool recording_under_way() const override { return engine_.recording_under_way(); }
  bool paused() const override { return flags_.capture_paused.load(); }
  Readiness read_readiness_latch() override;
  void bump_session_generation() override { flags_.target_generation.fetch_add(1); }
  std::uint64_t session_generation() const override { return flags_.target_generation.load(); }

 private:
  Engine& engine_;
  SessionFlags& flags_;
};

// The element side's gate: capture runs while the engine records.
class EngineCaptureGate final : public capture::element::CaptureGate {
 public:
  explicit EngineCaptureGate(const Engine& engine, const SessionFlags& flags = session_flags())
      : engine_(engine), flags_(flags) {}
  // The kept frames' generation belongs to the capture pipeline.
  std::uint64_t capture_generation() const override;
  bool capture_running() const override { return engine_.capture_running(); }
  // A run asks apps for their accessibility as a recording does.
  bool guided_run_active() const override { return flags_.run_under_way.load(); }

 private:
  const Engine& engine_;
  const SessionFlags& flags_;
};

// Installs all of it around `session_service()`. Before the loop runs.
void join_session_engine();

}  // namespace recorder::session
