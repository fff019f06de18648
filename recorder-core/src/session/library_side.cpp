// A library guide opened for review, and the reviewed draft stored into the
// library.

#include "recorder/session/engine.hpp"

namespace recorder::session {

std::string_view name_of(SaveRefusal refusal) {
  switch (refusal) {
    case SaveRefusal::nothingToSave: return "nothingToSave";
    case SaveRefusal::recordingOnHand: return "recordingOnHand";
    case SaveRefusal::changesOnHand: return "changesOnHand";
    case SaveRefusal::noSuchGuide: return "noSuchGuide";
    case SaveRefusal::notSaved: return "notSaved";
  }
  return "notSaved";
}

Outcome<Nothing, SaveRefusal> Engine::open_guide_for_review(AppHandle, const std::filesystem::path&, const std::string&) {
  dispatch::unwired();
}
std::optional<std::string> Engine::held_recording_id() { dispatch::unwired(); }
Outcome<PreparedSave, SaveRefusal> Engine::prepare_draft_for_saving() { dispatch::unwired(); }
Outcome<std::string, SaveRefusal> Engine::store_draft_in_library(AppHandle, const std::filesystem::path&) {
  dispatch::unwired();
}
Outcome<Nothing, SaveRefusal> Engine::add_draft_to_guide(AppHandle, const std::filesystem::path&, const std::string&) {
  dispatch::unwired();
}
Outcome<Nothing, review::EditRefusal> Engine::store_draft_title(AppHandle, const std::string&) { dispatch::unwired(); }
Outcome<Nothing, review::EditRefusal> Engine::store_draft_zoom(AppHandle, bool) { dispatch::unwired(); }
std::optional<DraftSnapshot> Engine::current_draft_snapshot() { dispatch::unwired(); }
manifest::SessionView Engine::reset_session_after_save(AppHandle, std::unique_lock<std::mutex>&) { dispatch::unwired(); }

}  // namespace recorder::session
