// The session's side of the review edits that need its locks and files:
// the recapture undo and retake, the cover boxes, the text search over every
// step, and removing a step while the recording runs.

#include "recorder/session/engine.hpp"

namespace recorder::session {

review::Edited Engine::keep_recapture_in_session() { dispatch::unwired(); }
review::Edited Engine::undo_recapture_in_session() { dispatch::unwired(); }
manifest::SessionAnswer Engine::retake_recapture_in_session(AppHandle app) { return discard(app); }
Outcome<CoverAnswer, review::EditRefusal> Engine::apply_cover_edit(const review::CoverEdit&) { dispatch::unwired(); }
Outcome<std::vector<review::TextPlace>, review::EditRefusal> Engine::find_text_everywhere_in_session(
    const std::string&, std::uint64_t, const capture::ocr::TextRecognizer&) {
  dispatch::unwired();
}
review::Edited Engine::remove_recorded_step(std::uint64_t) { dispatch::unwired(); }

std::optional<review::EditRefusal> Engine::edit_gate_locked() const { dispatch::unwired(); }

}  // namespace recorder::session
