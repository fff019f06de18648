// The session's side of the review edits that need its locks and files:
// the recapture undo and retake, the cover boxes, the text search over every
// step, and removing a step while the recording runs.

#include <filesystem>

#include "recorder/session/engine.hpp"
#include "recorder/session/review/covers.hpp"
#include "recorder/session/review/draft_edits.hpp"
#include "recorder/session/review/search.hpp"

namespace recorder::session {

std::optional<review::EditRefusal> Engine::edit_gate_locked() const {
  if (session_.upload.guideId || session_.saving_mark) return review::EditRefusal::uploaded;
  if (session_.armed_request) return review::EditRefusal::nothingToEdit;
  return std::nullopt;
}

DraftSteps Engine::keep_recapture_in_session() {
  auto lock = lock_session();
  if (auto refusal = edit_gate_locked()) return *refusal;
  settle_pending_recapture(session_, [this](const std::string& url) { n_->release_frame_url(url); });
  if (!session_.draft) return review::EditRefusal::nothingToEdit;
  return session_.draft->steps;
}

DraftSteps Engine::undo_recapture_in_session() {
  auto lock = lock_session();
  auto& s = session_;
  if (s.upload.guideId || s.saving_mark) return review::EditRefusal::uploaded;
  if (s.armed_request || !s.pending_recapture) return review::EditRefusal::nothingToEdit;
  auto old = std::move(*s.pending_recapture);
  s.pending_recapture.reset();
  if (!s.draft) return review::EditRefusal::nothingToEdit;
  review::DraftFiles files([this](const std::string& url) { n_->release_frame_url(url); });
  auto dropped = review::drop_recaptured_frame(*s.draft, s.recaptured_seq, old, files);
  // A refusal changed nothing: the recapture waits to be kept or undone again.
  if (!dropped) s.pending_recapture = std::move(old);
  return dropped;
}

manifest::SessionAnswer Engine::retake_recapture_in_session(AppHandle app) { return discard(app); }

Outcome<CoverAnswer, review::EditRefusal> Engine::apply_cover_edit(const review::CoverEdit& edit) {
  // Held throughout, so that no save starts while the picture is drawn.
  std::unique_lock save(save_mutex_);
  auto lock = lock_session();
  auto& s = session_;
  if (auto refusal = edit_gate_locked()) return *refusal;
  auto release = [this](const std::string& url) { n_->release_frame_url(url); };
  settle_pending_recapture(s, release);
  if (!s.draft) return review::EditRefusal::nothingToEdit;
  auto plan = review::plan_cover_edit(*s.draft, edit);
  if (!plan) return plan.error();

  lock.unlock();
  auto made = review::make_covered_frame(plan.value());
  if (!made) return made.error();
  lock.lock();

  if (auto refusal = edit_gate_locked()) return *refusal;
  if (!s.draft || !s.folder) return review::EditRefusal::nothingToEdit;
  review::DraftFiles files(release);
  auto swapped = review::swap_in_covered_frame(*s.draft, plan.value(), made.value(), s.folder, files);
  if (!swapped) return swapped.error();
  const auto saved = save_session_manifest_locked();
  const bool failed = std::holds_alternative<storage::StorageError>(saved);
  const bool flipped = failed != s.unsaved;
  s.unsaved = failed;
  // The earlier covered picture goes only once the manifest on disk no
  // longer names it.
  if (std::holds_alternative<Written>(saved) && swapped.value())
    (void)storage::delete_covered_frame(s.folder->dir, *swapped.value());
  flags_.bytes_total.store(storage::frame_bytes_on_disk(*s.folder), std::memory_order_release);
  CoverAnswer answer{s.draft->steps, std::nullopt};
  std::optional<manifest::SessionView> view;
  if (flipped) view = view_locked();
  lock.unlock();
  save.unlock();
  if (view) answer.view = json::Value::parse(manifest::build_message(*view).dump());
  return answer;
}

Outcome<std::vector<review::TextHit>, review::EditRefusal> Engine::find_text_everywhere_in_session(
    const std::string& url, std::uint64_t at, const capture::ocr::TextRecognizer& recognizer) {
  review::TextSearch search;
  review::PickedCover picked;
  {
    auto lock = lock_session();
    if (auto refusal = edit_gate_locked()) return *refusal;
    if (!session_.folder || !session_.draft) return review::EditRefusal::nothingToEdit;
    auto pick = review::pick_cover(*session_.draft, url, at);
    if (!pick) return pick.error();
    picked = pick.value();
    search = review::text_search_of_draft(*session_.draft);
  }
  // Recognition takes seconds: it runs on the copies, with no lock held.
  auto hits = review::find_text_in_recording(picked.seq, picked.box, search.steps, search.folder, search.frames,
                                             review::step_frame_recogniser(recognizer));
  if (!hits) return review::EditRefusal::noText;
  return std::move(*hits);
}

DraftSteps Engine::remove_recorded_step(std::uint64_t seq) {
  auto lock = lock_session();
  auto& s = session_;
  if (s.live.phase != SessionPhase::recording || s.armed_request || !s.folder) return review::EditRefusal::nothingToEdit;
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
  return session_step_list(s);
}

}  // namespace recorder::session
