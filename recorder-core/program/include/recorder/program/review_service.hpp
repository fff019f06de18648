#pragma once

// What the commands need of review editing. Every edit answers the draft's
// step list afterwards, so the page redraws without a second call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"

namespace recorder::review {

using dispatch::AppHandle;
using dispatch::Outcome;

using DraftStep = json::Value;
// The whole step list as the pages get it: one JSON array whose records
// keep their keys in declared order.
using Steps = json::Ordered;

// The one list of refusals, shared with what the pages are sent.
using EditRefusal = manifest::EditProblem;
using manifest::name_of;

using Edited = Outcome<Steps, EditRefusal>;

// One step that shows the same text, with the area to cover: {seq, area}.
using TextPlace = json::Value;

// The three edits of a step picture's cover boxes.
struct Cover {
  std::string url;
  records::PctRect area;
};
struct Uncover {
  std::string url;
  std::uint64_t at = 0;
};
struct Reshape {
  std::string url;
  std::uint64_t at = 0;
  records::PctRect area;
};
using CoverEdit = std::variant<Cover, Uncover, Reshape>;

class Service {
 public:
  virtual ~Service() = default;

  virtual Edited rename_step(AppHandle, std::uint64_t /*index*/, const std::string&) { dispatch::unwired(); }
  virtual Edited describe_step(AppHandle, std::uint64_t /*index*/, const std::string&) { dispatch::unwired(); }
  virtual Edited set_step_notes(AppHandle, std::uint64_t, std::vector<records::Note>) { dispatch::unwired(); }
  virtual Edited set_step_annotations(AppHandle, std::uint64_t, std::vector<records::Annotation>) {
    dispatch::unwired();
  }
  virtual Edited move_step(AppHandle, std::uint64_t /*from*/, std::uint64_t /*to*/) { dispatch::unwired(); }
  virtual Edited merge_step(AppHandle, std::uint64_t /*index*/) { dispatch::unwired(); }
  virtual Edited remove_step(AppHandle, std::uint64_t /*index*/) { dispatch::unwired(); }
  virtual Edited add_text_step(AppHandle, std::uint64_t /*index*/, std::uint64_t /*at*/, records::TextEdit) {
    dispatch::unwired();
  }
  virtual Edited edit_text_step(AppHandle, std::uint64_t /*seq*/, records::TextEdit) { dispatch::unwired(); }
  virtual Edited remove_text_step(AppHandle, std::uint64_t /*seq*/) { dispatch::unwired(); }
  virtual Edited zoom_step(AppHandle, const std::string& /*url*/, std::optional<records::PctRect>) {
    dispatch::unwired();
  }
  virtual Edited apply_cover_edit(AppHandle, CoverEdit) { dispatch::unwired(); }
  // The places found, one JSON array of {seq, area} in that order.
  virtual Outcome<json::Ordered, EditRefusal> find_text_everywhere(AppHandle, const std::string& /*url*/,
                                                                   std::uint64_t /*at*/) {
    dispatch::unwired();
  }
  virtual Edited keep_recapture(AppHandle) { dispatch::unwired(); }
  virtual Edited undo_recapture(AppHandle) { dispatch::unwired(); }
  virtual Edited remove_step_while_recording(AppHandle, std::uint64_t /*seq*/) { dispatch::unwired(); }
  // {session, problem}, as `discard_session` answers.
  virtual json::Ordered retake_recapture(AppHandle) { dispatch::unwired(); }
};

}  // namespace recorder::review
