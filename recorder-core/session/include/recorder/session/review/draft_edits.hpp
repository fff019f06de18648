#pragma once

// The edits of a review draft's step list: merge, remove, move, rename,
// describe, zoom, undo a recapture, text steps, notes and annotations.
// Each runs under the session lock its caller holds and takes none itself.
// Each either changes the draft and answers its step list, or refuses with
// one EditRefusal and leaves the draft exactly as it was; an edit that
// changes several things works on copies and commits at the end, so a
// throw half-way leaves the draft as it was too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/program/outcome.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/storage/error.hpp"
#include "recorder/session/record.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "recorder/storage/review/tidy.hpp"

namespace recorder::review {

using session::ReviewDraft;

// The draft's steps after the change, or why nothing changed.
using DraftAnswer = dispatch::Outcome<std::vector<storage::DraftStep>, EditRefusal>;

inline constexpr std::size_t kTextStepsPerStep = 20;

// The file work of the draft edits and the release of frame addresses,
// in one place so that tests can count and fail them. The program's own
// goes to storage and releases through the function it is given.
class DraftFiles {
 public:
  explicit DraftFiles(std::function<void(const std::string& url)> release_frame_url = {});
  virtual ~DraftFiles();

  // A frame and every covered variant of it; a file already gone counts
  // as deleted.
  virtual storage::StoredStatus delete_recording_frame(const std::filesystem::path& dir,
                                                       const std::filesystem::path& frame);
  // A new covered variant of `plain`, numbered from `first` on; none when
  // the folder is closed.
  virtual storage::Stored<std::optional<std::filesystem::path>> add_covered_variant(
      const storage::RecordingFolder& folder, const std::filesystem::path& plain, std::uint32_t first,
      std::string_view bytes);
  virtual void release_frame_url(const std::string& url);

 private:
  std::function<void(const std::string& url)> release_;
};

// The description a step shows when it has no override of its own.
std::optional<std::string> recorded_description(const storage::DraftStep& step);

// Step `index + 1` into step `index`: its name and description join the
// description, its notes follow (8 at most), its text steps join the first
// step's, and its frame goes. `noSuchStep`, `frameNotDeleted`.
DraftAnswer merge_draft_steps(ReviewDraft& draft, std::uint64_t index, DraftFiles& files);
// The frame is deleted first (`frameNotDeleted` keeps the step), then its
// address released; the text steps join the step before, or leave with it
// when it was the first. `noSuchStep`, `frameNotDeleted`.
DraftAnswer remove_draft_step(ReviewDraft& draft, std::uint64_t index, DraftFiles& files);
// `to` is a place in the list without the moved step. `noSuchStep`.
DraftAnswer move_draft_step(ReviewDraft& draft, std::uint64_t from, std::uint64_t to);
// Clipped to 120 characters; nothing left shows the generated title again.
DraftAnswer rename_draft_step(ReviewDraft& draft, std::uint64_t index, std::string_view name);
// White space collapsed, at most 2000 characters; the override goes when
// the text is the recorded description, or empty without one.
DraftAnswer describe_draft_step(ReviewDraft& draft, std::uint64_t index, std::string_view text);
// The step whose frame address is `url`, byte for byte. With an area the
// zoom is on over the area made safe (`noSuchBox` when a number is not
// finite); without one the zoom is off and the region stays. `noSuchStep`.
DraftAnswer zoom_draft_step(ReviewDraft& draft, std::string_view url, const std::optional<records::PctRect>& area);
// Undoes a recapture: the step with `seq` loses its new frame (deleted
// first, `frameNotDeleted` changes nothing) and address, and `old` takes
// its place unchanged. `noSuchStep`, `frameNotDeleted`.
DraftAnswer drop_recaptured_frame(ReviewDraft& draft, std::uint64_t seq, const storage::DraftStep& old,
                                  DraftFiles& files);

// Tidied first (its refusals), then `noSuchStep`, then `tooMany` at 20
// text steps; `at` past the end puts it last.
DraftAnswer add_draft_text_step(ReviewDraft& draft, std::uint64_t index, std::uint64_t at, std::uint64_t seq,
                                const records::TextEdit& edit);
// Tidied first; the text step with `seq` in any step's list keeps its uid
// and seq. `noSuchStep` also for the seq of a recorded step.
DraftAnswer edit_draft_text_step(ReviewDraft& draft, std::uint64_t seq, const records::TextEdit& edit);
// Its seq joins `removed`. `noSuchStep`.
DraftAnswer remove_draft_text_step(ReviewDraft& draft, std::uint64_t seq);
// `tooMany` (more than 8) before `noSuchStep`.
DraftAnswer set_draft_notes(ReviewDraft& draft, std::uint64_t index, const std::vector<records::Note>& notes);
// `tooMany` (more than 50) before `noSuchStep`.
DraftAnswer set_draft_annotations(ReviewDraft& draft, std::uint64_t index,
                                  const std::vector<records::Annotation>& annotations);

}  // namespace recorder::review
