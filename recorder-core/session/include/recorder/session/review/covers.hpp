#pragma once

// The boxes a user draws over a step's picture in review. A cover edit
// runs in three parts: the plan under the session lock (the draft is not
// changed), the covered picture made with the lock released (nothing is
// written), and the swap under the lock again, which re-checks the step,
// writes the picture and puts it into the step. A refused swap leaves no
// file behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recorder/masking/covered_frame.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/session/review/draft_edits.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::review {

inline constexpr std::size_t kCoversPerFrame = 64;

// What the picture of a cover edit is made from, copied out of the draft.
struct CoverPlan {
  std::filesystem::path folder;
  // The step's frame address and the frame file it shows.
  std::string url;
  std::filesystem::path frame_path;
  // The plain frame under it, and the cover number of the one shown (0
  // when the plain frame is shown).
  std::filesystem::path plain;
  std::uint32_t cover = 0;
  // The step's frame record as it is now, every mark included.
  masking::CoveredFrameRecord record;
  // The new hand-drawn covers, in frame pixels.
  std::vector<records::Mark> boxes;
  bool operator==(const CoverPlan&) const = default;
};

// A percent area in the pixels of a W × H frame: edges floored on the
// left and top, ceiled on the right and bottom, after clamping to 0–100.
// None when a number is not finite or the box would be empty.
std::optional<records::Mark> cover_box_of_area(const records::PctRect& area, std::uint32_t width,
                                               std::uint32_t height);

// `noSuchStep`; `frameNotCovered` for a frame without a mark list; add:
// `tooManyBoxes` at 64 hand-drawn covers, then `noSuchBox`; remove and
// reshape: `noSuchBox`; then `frameNotCovered` when the frame path is no
// frame name.
dispatch::Outcome<CoverPlan, EditRefusal> plan_cover_edit(const ReviewDraft& draft, const CoverEdit& edit);

// The new frame record under a new address with, when the plan has covers,
// the covered picture in memory. Without covers there is no picture: the
// step goes back to its plain frame. `frameNotCovered` when the plain frame
// does not read or the picture cannot be made.
dispatch::Outcome<masking::CoveredFrame, EditRefusal> make_covered_frame(const CoverPlan& plan);

// `noSuchStep` (and nothing written) when the plan's step has gone or
// shows another frame now; the picture is written as the next covered
// variant of the plain frame (`frameNotCovered` on a write error,
// `nothingToEdit` when the folder is closed or absent). The step takes the
// new frame and record and the old address is released. Answers the
// covered file the step showed before, which the caller deletes once the
// manifest is written; none when it showed its plain frame.
dispatch::Outcome<std::optional<std::filesystem::path>, EditRefusal> swap_in_covered_frame(
    ReviewDraft& draft, const CoverPlan& plan, const masking::CoveredFrame& frame,
    const std::optional<storage::RecordingFolder>& folder, DraftFiles& files);

// Once covered pictures have been burnt into their plain frames: each step
// that still shows one of `covered` shows its plain frame again, and its
// hand-drawn covers become settled ones (kinds only; every box stays where
// it is). A step that shows another frame by now is left alone. Answers
// the plain frames of the steps it settled, in step order.
std::vector<std::filesystem::path> settle_step_frames(ReviewDraft& draft,
                                                      const std::vector<std::filesystem::path>& covered);

}  // namespace recorder::review
