#pragma once

// The review window's and the steps flyout's editing commands. The bodies
// take the session lock for the whole edit: they refuse while the session
// cannot be edited, settle a pending recapture, run one draft edit and copy
// the step list before letting go. They never save and never tell the
// windows; the service around them does that once an edit went through:
// first the saver's wake, then `session://state` where the edit changed
// what the windows count, then the answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/review/draft_edits.hpp"
#include "recorder/session/review/search.hpp"

namespace recorder::review {

// How the bodies reach the recording's files; tests give their own.
using FilesFactory = std::function<std::unique_ptr<DraftFiles>(session::Engine&)>;
// The program's: storage's files, and frame addresses released through the engine.
FilesFactory program_draft_files();

DraftAnswer merge_step_in_session(session::Engine& engine, DraftFiles& files, std::uint64_t index);
DraftAnswer remove_step_in_session(session::Engine& engine, DraftFiles& files, std::uint64_t index);
DraftAnswer move_step_in_session(session::Engine& engine, std::uint64_t from, std::uint64_t to);
DraftAnswer rename_step_in_session(session::Engine& engine, std::uint64_t index, std::string name);
DraftAnswer describe_step_in_session(session::Engine& engine, std::uint64_t index, std::string text);
DraftAnswer edit_text_step_in_session(session::Engine& engine, std::uint64_t seq, records::TextEdit step);
// The check and the settling alone: a recapture the user keeps.
DraftAnswer keep_recapture_in_session(session::Engine& engine);
DraftAnswer set_step_notes_in_session(session::Engine& engine, std::uint64_t index, std::vector<records::Note> notes);
DraftAnswer remove_text_step_in_session(session::Engine& engine, std::uint64_t seq);
DraftAnswer set_step_annotations_in_session(session::Engine& engine, std::uint64_t index,
                                            std::vector<records::Annotation> annotations);
DraftAnswer zoom_step_in_session(session::Engine& engine, const std::string& url,
                                 std::optional<records::PctRect> area);
// The new text step takes the next seq nothing in the recording has used.
DraftAnswer add_text_step_in_session(session::Engine& engine, std::uint64_t index, std::uint64_t at,
                                     records::TextEdit step);

// The text search's answer: one array of {seq, area}, in that order.
json::Ordered write_text_hit_list_json(std::span<const TextHit> hits);

// The commands' service over the session engine.
class EditingService final : public Service {
 public:
  EditingService(session::Engine& engine, capture::ocr::TextRecognizer recognizer,
                 FilesFactory files = program_draft_files());

  Edited rename_step(AppHandle app, std::uint64_t index, const std::string& name) override;
  Edited describe_step(AppHandle app, std::uint64_t index, const std::string& text) override;
  Edited set_step_notes(AppHandle app, std::uint64_t index, std::vector<records::Note> notes) override;
  Edited set_step_annotations(AppHandle app, std::uint64_t index,
                              std::vector<records::Annotation> annotations) override;
  Edited move_step(AppHandle app, std::uint64_t from, std::uint64_t to) override;
  Edited merge_step(AppHandle app, std::uint64_t index) override;
  Edited remove_step(AppHandle app, std::uint64_t index) override;
  Edited add_text_step(AppHandle app, std::uint64_t index, std::uint64_t at, records::TextEdit step) override;
  Edited edit_text_step(AppHandle app, std::uint64_t seq, records::TextEdit step) override;
  Edited remove_text_step(AppHandle app, std::uint64_t seq) override;
  Edited zoom_step(AppHandle app, const std::string& url, std::optional<records::PctRect> area) override;
  Edited apply_cover_edit(AppHandle app, CoverEdit edit) override;
  Outcome<json::Ordered, EditRefusal> find_text_everywhere(AppHandle app, const std::string& url,
                                                           std::uint64_t at) override;
  Edited keep_recapture(AppHandle app) override;
  Edited undo_recapture(AppHandle app) override;
  Edited remove_step_while_recording(AppHandle app, std::uint64_t seq) override;
  json::Ordered retake_recapture(AppHandle app) override;

 private:
  // What follows an edit besides the answer.
  enum class After { save, save_and_announce, save_and_always_announce };
  Edited finish(AppHandle app, DraftAnswer result, After after);
  Edited finish(AppHandle app, Edited result, After after);

  session::Engine& engine_;
  capture::ocr::TextRecognizer recognizer_;
  FilesFactory files_;
};

// The program's, over the process's engine and the recognition worker.
EditingService& editing_service();

}  // namespace recorder::review
