// The session's side of the review edits that need its locks and files:
// the recapture undo and retake, the cover boxes, the text search over every
// step, and removing a step while the recording runs.

#include <filesystem>

#include "recorder/session/engine.hpp"

namespace recorder::session {

std::optional<review::EditRefusal> Engine::edit_gate_locked() const {
  if (session_.upload.guideId || session_.saving_mark) return review::EditRefusal::uploaded;
  if (session_.armed_request) return review::EditRefusal::nothingToEdit;
  return std::nullopt;
}

review::Edited Engine::keep_recapture_in_session() {
  std::vector<storage::DraftStep> steps;
  {
    auto lock = lock_session();
    if (auto refusal = edit_gate_locked()) return *refusal;
    settle_pending_recapture(session_, [this](const std::string& url) { n_->release_frame_url(url); });
    if (!session_.draft) return review::EditRefusal::nothingToEdit;
    steps = session_.draft->steps;
  }
  return step_list_values(steps);
}

review::Edited Engine::undo_recapture_in_session() { dispatch::unwired(); }

manifest::SessionAnswer Engine::retake_recapture_in_session(AppHandle app) { return discard(app); }

Outcome<CoverAnswer, review::EditRefusal> Engine::apply_cover_edit(const review::CoverEdit&) { dispatch::unwired(); }

Outcome<std::vector<review::TextPlace>, review::EditRefusal> Engine::find_text_everywhere_in_session(
    const std::string&, std::uint64_t, const capture::ocr::TextRecognizer&) {
  dispatch::unwired();
}

review::Edited Engine::remove_recorded_step(std::uint64_t seq) {
  std::vector<storage::DraftStep> steps;
  {
    auto lock = lock_session();
    auto& s = session_;
    if (s.live.phase != SessionPhase::recording || s.armed_request || !s.folder)
      return review::EditRefusal::nothingToEdit;
    const RecordedStep* step = nullptr;
    for (const auto& recorded : s.live.recorded_steps)
      if (recorded.seq == seq) step = &recorded;
    if (!step) return review::EditRefusal::noSuchStep;
    std::error_code error;
    const auto size = std::filesystem::file_size(step->framePath, error);
    const std::uint64_t noted = error ? 0 : static_cast<std::uint64_t>(size);
    if (!storage::delete_recording_frame(s.folder->dir, step->framePath)) return review::EditRefusal::frameNotDeleted;
    n_->release_frame_url(step->frame);
    // The capture worker adds to the total without the session lock.
    auto total = flags_.bytes_total.load(std::memory_order_acquire);
    while (!flags_.bytes_total.compare_exchange_weak(total, total > noted ? total - noted : 0,
                                                     std::memory_order_acq_rel)) {
    }
    (void)remove_live_step(s.live, seq);
    steps = session_step_list(s);
  }
  return step_list_values(steps);
}

}  // namespace recorder::session
