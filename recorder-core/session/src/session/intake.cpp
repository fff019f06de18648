// The hand-over from the capture worker: captures become numbered frames
// and steps under the three ceilings, and clicks that cannot become steps
// are counted.

#include <cerrno>

#include "platform/clock.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::session {

using manifest::DropReason;
using manifest::EndReason;

namespace {

std::size_t slot_of(DropReason reason) { return static_cast<std::size_t>(reason); }

}  // namespace

EndReason storage_end_reason(const storage::StorageError& error) {
  const bool carries_system_error =
      error.kind == storage::StorageKind::ScreenshotNotSaved || error.kind == storage::StorageKind::StepsNotSaved;
  const int code = error.source.code.value();
  const bool generic = error.source.code.category() == std::generic_category() ||
                       error.source.code.category() == std::system_category();
  if (carries_system_error && generic && (code == ENOSPC || code == EDQUOT)) return EndReason::diskFull;
  return EndReason::saveFailed;
}

std::optional<EndReason> ceiling_reached(std::uint64_t index, std::uint64_t bytes_before, std::uint64_t length,
                                         std::optional<std::uint64_t> free) {
  if (index >= kStepCeiling - 1) return EndReason::stepCeiling;
  if (bytes_before + length > kSizeCeiling) return EndReason::sizeCeiling;
  if (free && *free < kLeastFreeWhileRecording) return EndReason::diskFull;
  return std::nullopt;
}

std::optional<std::uint64_t> append_recorded_step(RecordingSession& session, const storage::GuideStep& capture,
                                                  const std::filesystem::path& frame) {
  auto& live = session.live;
  if (live.phase != SessionPhase::recording) return std::nullopt;
  RecordedStep step;
  static_cast<storage::GuideStep&>(step) = capture;
  step.index = live.recorded_steps.size();
  step.seq = live.next_seq++;
  step.framePath = frame;
  live.recorded_steps.push_back(std::move(step));
  return live.recorded_steps.back().index;
}

void Engine::take_captured_step(AppHandle app, const storage::GuideStep& capture, std::string_view picture) {
  enum class Outcome { nothing, afterStop, notRedacted, notSaved, appended } outcome = Outcome::nothing;
  std::optional<EndReason> end;
  std::optional<RecordedStep> announced;
  {
    auto lock = lock_session();
    auto& s = session_;
    if (!s.folder || s.live.phase == SessionPhase::idle) {
      outcome = Outcome::nothing;
    } else if (s.live.phase != SessionPhase::recording) {
      outcome = Outcome::afterStop;
    } else if (!capture.redactions) {
      outcome = Outcome::notRedacted;
    } else {
      auto saved = storage::save_step_frame(*s.folder, s.live.next_seq, picture);
      if (!saved) {
        outcome = Outcome::notSaved;
        end = storage_end_reason(saved.error());
      } else if (!*saved) {
        outcome = Outcome::nothing;
      } else if (!append_recorded_step(s, capture, **saved)) {
        outcome = Outcome::afterStop;
      } else {
        outcome = Outcome::appended;
        announced = s.live.recorded_steps.back();
        if (auto changed = apply_parked_reports(s, platform::wall_ms_since_epoch())) announced = std::move(changed);
        const auto before = flags_.bytes_total.fetch_add(picture.size(), std::memory_order_acq_rel);
        const auto free = storage::free_disk_bytes(*s.folder);
        end = ceiling_reached(announced->index, before, picture.size(), free);
        // The step counts once the manifest lists it: written now rather
        // than by the saver a moment later, so that a kill never leaves a
        // finished frame that no manifest names.
        const auto listed = save_session_manifest_locked();
        if (const auto* failed = std::get_if<storage::StorageError>(&listed); failed && !end)
          end = storage_end_reason(*failed);
        if (!end && (s.armed_request || (s.linked && s.linked->recapture))) end = EndReason::recaptured;
      }
    }
  }
  switch (outcome) {
    case Outcome::nothing:
      return;
    case Outcome::appended: {
      flags_.consecutive_failures.store(0, std::memory_order_release);
      announce_step(app, *announced);
      break;
    }
    // Typing and key steps are lost as clicks are, and counted alike.
    case Outcome::afterStop:
      if (flags_.capture_phase.load() != 0) count_drop(app, DropReason::afterStop);
      break;
    case Outcome::notRedacted:
      count_dropped_click(app, DropReason::notRedacted, 1);
      break;
    case Outcome::notSaved:
      if (flags_.capture_phase.load() != 0) count_drop(app, DropReason::notSaved);
      break;
  }
  if (end) request_end(app, *end);
}

// Counts one drop, announces it and wakes the saver; no end of its own.
std::uint64_t Engine::count_drop(AppHandle app, DropReason reason, std::uint64_t count) {
  const auto total = flags_.dropped_total.fetch_add(count, std::memory_order_acq_rel) + count;
  flags_.drop_counts[slot_of(reason)].fetch_add(count, std::memory_order_acq_rel);
  json::Ordered event;
  event["reason"] = std::string(manifest::name_of(reason));
  event["droppedClicks"] = total;
  event["ignoredClicks"] = flags_.ignored_total.load();
  // The counts by reason, so that the bar can say why without a view.
  event["droppedBy"] = manifest::build_json<json::Ordered>(flags_.drop_counts_now());
  n_->emit(app, "session://dropped", json::Value::parse(event.dump()));
  wake_manifest_saver(app);
  // Review and Home read the count from the view, which a drop after the
  // stop would otherwise leave behind.
  if (flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::stopped)) announce_session_state(app);
  return total;
}

void Engine::count_dropped_click(AppHandle app, DropReason reason, std::uint64_t count) {
  if (count == 0 || flags_.capture_phase.load() == 0) return;
  std::optional<EndReason> end;
  if (reason == DropReason::noScreenshot || reason == DropReason::notRedacted) {
    const auto run = flags_.consecutive_failures.fetch_add(count, std::memory_order_acq_rel) + count;
    if (run > 2) end = EndReason::screenshotsFailing;
  } else if (reason == DropReason::behind) {
    end = EndReason::fellBehind;
  }
  (void)count_drop(app, reason, count);
  if (end) request_end(app, *end);
}

bool Engine::capture_running() const {
  return flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::recording) &&
         !flags_.capture_paused.load();
}

bool Engine::recording_under_way() const {
  return flags_.start_under_way.load() || flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::recording);
}

}  // namespace recorder::session
