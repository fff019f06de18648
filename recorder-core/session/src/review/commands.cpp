#include "recorder/session/review/commands.hpp"

#include <utility>

#include "recorder/records/manifest/answers.hpp"
#include "recorder/session/record.hpp"

namespace recorder::review {

namespace {

// The one gate of every draft edit, in this order: the session lock; a
// recording in the library or on its way there; a capture into the draft
// armed or under way; the pending recapture settled, kept even when the
// edit then refuses; no draft. Then the edit, whose answer is the list
// copied while the lock is still held.
template <class Edit>
DraftAnswer edit_in_session(session::Engine& engine, Edit&& edit) {
  auto held = engine.hold_session();
  session::RecordingSession& s = held.record;
  if (s.upload.guideId || s.saving_mark) return EditRefusal::uploaded;
  if (s.armed_request) return EditRefusal::nothingToEdit;
  session::settle_pending_recapture(s, [&engine](const std::string& url) { engine.release_frame_url(url); });
  if (!s.draft) return EditRefusal::nothingToEdit;
  return std::forward<Edit>(edit)(s);
}

class ProgramFiles final : public DraftFiles {
 public:
  explicit ProgramFiles(session::Engine& engine)
      : DraftFiles([&engine](const std::string& url) { engine.release_frame_url(url); }) {}
};

}  // namespace

FilesFactory program_draft_files() {
  return [](session::Engine& engine) { return std::make_unique<ProgramFiles>(engine); };
}

DraftAnswer merge_step_in_session(session::Engine& engine, DraftFiles& files, std::uint64_t index) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return merge_draft_steps(*s.draft, index, files); });
}

DraftAnswer remove_step_in_session(session::Engine& engine, DraftFiles& files, std::uint64_t index) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return remove_draft_step(*s.draft, index, files); });
}

DraftAnswer move_step_in_session(session::Engine& engine, std::uint64_t from, std::uint64_t to) {
  return edit_in_session(engine, [&](session::RecordingSession& s) { return move_draft_step(*s.draft, from, to); });
}

DraftAnswer rename_step_in_session(session::Engine& engine, std::uint64_t index, std::string name) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return rename_draft_step(*s.draft, index, name); });
}

DraftAnswer describe_step_in_session(session::Engine& engine, std::uint64_t index, std::string text) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return describe_draft_step(*s.draft, index, text); });
}

DraftAnswer edit_text_step_in_session(session::Engine& engine, std::uint64_t seq, records::TextEdit step) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return edit_draft_text_step(*s.draft, seq, step); });
}

DraftAnswer keep_recapture_in_session(session::Engine& engine) { return engine.keep_recapture_in_session(); }

DraftAnswer set_step_notes_in_session(session::Engine& engine, std::uint64_t index, std::vector<records::Note> notes) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return set_draft_notes(*s.draft, index, notes); });
}

DraftAnswer remove_text_step_in_session(session::Engine& engine, std::uint64_t seq) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return remove_draft_text_step(*s.draft, seq); });
}

DraftAnswer set_step_annotations_in_session(session::Engine& engine, std::uint64_t index,
                                            std::vector<records::Annotation> annotations) {
  return edit_in_session(engine, [&](session::RecordingSession& s) {
    return set_draft_annotations(*s.draft, index, annotations);
  });
}

DraftAnswer zoom_step_in_session(session::Engine& engine, const std::string& url,
                                 std::optional<records::PctRect> area) {
  return edit_in_session(engine,
                         [&](session::RecordingSession& s) { return zoom_draft_step(*s.draft, url, area); });
}

DraftAnswer add_text_step_in_session(session::Engine& engine, std::uint64_t index, std::uint64_t at,
                                     records::TextEdit step) {
  return edit_in_session(engine, [&](session::RecordingSession& s) {
    const std::uint64_t seq = session::next_single_step_seq(*s.draft, s.live.next_seq);
    return add_draft_text_step(*s.draft, index, at, seq, step);
  });
}

json::Ordered write_text_hit_list_json(std::span<const TextHit> hits) {
  json::Ordered list = json::Ordered::array();
  for (const auto& hit : hits) list.push_back(build_json<json::Ordered>(hit));
  return list;
}

// ------------------------------------------------------------ the service

EditingService::EditingService(session::Engine& engine, capture::ocr::TextRecognizer recognizer, FilesFactory files)
    : engine_(engine), recognizer_(std::move(recognizer)), files_(std::move(files)) {}

Edited EditingService::finish(AppHandle app, DraftAnswer result, After after) {
  if (!result) return finish(app, Edited(result.error()), after);
  return finish(app, Edited(session::write_draft_step_list_json(result.value())), after);
}

Edited EditingService::finish(AppHandle app, Edited result, After after) {
  if (result) {
    engine_.wake_manifest_saver(app);
    if (after != After::save) engine_.announce_session_state(app);
  } else if (after == After::save_and_always_announce) {
    engine_.announce_session_state(app);
  }
  return result;
}

Edited EditingService::rename_step(AppHandle app, std::uint64_t index, const std::string& name) {
  return finish(app, rename_step_in_session(engine_, index, name), After::save);
}

Edited EditingService::describe_step(AppHandle app, std::uint64_t index, const std::string& text) {
  return finish(app, describe_step_in_session(engine_, index, text), After::save);
}

Edited EditingService::set_step_notes(AppHandle app, std::uint64_t index, std::vector<records::Note> notes) {
  return finish(app, set_step_notes_in_session(engine_, index, std::move(notes)), After::save);
}

Edited EditingService::set_step_annotations(AppHandle app, std::uint64_t index,
                                            std::vector<records::Annotation> annotations) {
  return finish(app, set_step_annotations_in_session(engine_, index, std::move(annotations)), After::save);
}

Edited EditingService::move_step(AppHandle app, std::uint64_t from, std::uint64_t to) {
  return finish(app, move_step_in_session(engine_, from, to), After::save);
}

Edited EditingService::merge_step(AppHandle app, std::uint64_t index) {
  auto files = files_(engine_);
  return finish(app, merge_step_in_session(engine_, *files, index), After::save_and_announce);
}

Edited EditingService::remove_step(AppHandle app, std::uint64_t index) {
  auto files = files_(engine_);
  return finish(app, remove_step_in_session(engine_, *files, index), After::save_and_announce);
}

Edited EditingService::add_text_step(AppHandle app, std::uint64_t index, std::uint64_t at, records::TextEdit step) {
  return finish(app, add_text_step_in_session(engine_, index, at, std::move(step)), After::save);
}

Edited EditingService::edit_text_step(AppHandle app, std::uint64_t seq, records::TextEdit step) {
  return finish(app, edit_text_step_in_session(engine_, seq, std::move(step)), After::save);
}

Edited EditingService::remove_text_step(AppHandle app, std::uint64_t seq) {
  return finish(app, remove_text_step_in_session(engine_, seq), After::save);
}

Edited EditingService::zoom_step(AppHandle app, const std::string& url, std::optional<records::PctRect> area) {
  return finish(app, zoom_step_in_session(engine_, url, area), After::save);
}

Edited EditingService::keep_recapture(AppHandle app) {
  return finish(app, keep_recapture_in_session(engine_), After::save_and_always_announce);
}

Edited EditingService::undo_recapture(AppHandle app) {
  return finish(app, engine_.undo_recapture_in_session(), After::save_and_always_announce);
}

Edited EditingService::remove_step_while_recording(AppHandle app, std::uint64_t seq) {
  return finish(app, engine_.remove_recorded_step(seq), After::save_and_announce);
}

// The cover edit writes the manifest itself; the windows hear of it only
// when that write changed whether the recording is saved.
Edited EditingService::apply_cover_edit(AppHandle app, CoverEdit edit) {
  auto result = engine_.apply_cover_edit(edit);
  if (!result) return result.error();
  auto& done = result.value();
  if (done.view) engine_.announce_view(app, *done.view);
  return session::write_draft_step_list_json(done.steps);
}

// Changes nothing and tells no one; the recognition runs with no lock held.
Outcome<json::Ordered, EditRefusal> EditingService::find_text_everywhere(AppHandle, const std::string& url,
                                                                         std::uint64_t at) {
  auto found = engine_.find_text_everywhere_in_session(url, at, recognizer_);
  if (!found) return found.error();
  return write_text_hit_list_json(found.value());
}

json::Ordered EditingService::retake_recapture(AppHandle app) {
  return manifest::build_message(engine_.retake_recapture_in_session(app));
}

EditingService& editing_service() {
  // Like the engine it edits, never destroyed: a command may still run
  // while the exit's static destructors do.
  static EditingService& service =
      *new EditingService(session::session_service(), capture::ocr::recognize_via_ocr_thread);
  return service;
}

}  // namespace recorder::review
