#pragma once

// The recording session's values that are read without its lock, by the
// capture pipeline and text recognition as well as by the session engine.

#include <array>
#include <atomic>
#include <cstdint>

#include "recorder/records/manifest/end.hpp"

namespace recorder::session {

// Paused is a mark inside recording, not a phase of its own.
enum class SessionPhase : std::uint8_t { idle = 0, recording = 1, stopped = 2 };

// Values read without the session lock. The counters belong to the current
// recording and go back to 0 at every start and discard.
struct SessionFlags {
  std::atomic<std::uint64_t> dropped_total{0};
  std::array<std::atomic<std::uint64_t>, 8> drop_counts{};
  std::atomic<std::uint64_t> ignored_total{0};
  std::atomic<std::uint64_t> bytes_total{0};
  std::atomic<std::uint64_t> consecutive_failures{0};
  std::atomic<bool> end_requested{false};
  std::atomic<std::uint8_t> capture_phase{0};
  std::atomic<bool> capture_paused{false};
  std::atomic<bool> start_under_way{false};
  std::atomic<bool> armed_flag{false};
  std::atomic<std::uint64_t> target_generation{0};
  std::atomic<std::uint64_t> recording_epoch{0};
  std::atomic<bool> changes_mark{false};
  std::atomic<bool> waiting_for_system{false};
  std::atomic<bool> stopping_flag{false};
  // While a finish waits for the steps of the clicks made before it: how
  // many are left of how many (0 of 0 when none are).
  std::atomic<std::uint64_t> finishing_left{0};
  std::atomic<std::uint64_t> finishing_total{0};
  // A discard asked for while a finish waits: the finish lets go at once.
  std::atomic<bool> discard_requested{false};
  // A wake of the manifest saver waits for its save.
  std::atomic<bool> save_pending{false};
  // What the capture pipeline keeps of the settings at the start.
  std::atomic<std::uint16_t> unblurred{0};
  std::atomic<bool> full_resolution{false};
  // A guided run is under way: set when begin_run lets one start, cleared
  // when its run thread ends (or could not start).
  std::atomic<bool> run_under_way{false};

  void zero_counters();
  manifest::DropCounts drop_counts_now() const;
};

// The process's values.
SessionFlags& session_flags();

}  // namespace recorder::session
