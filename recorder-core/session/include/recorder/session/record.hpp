#pragma once

// The one recording the program holds: its phases, the steps taken so far,
// the review draft they become, and the operations on the draft that every
// start, stop and single-step capture runs. Everything here runs with the
// session lock held and takes no lock itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recorder/program/session_flags.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/manifest/links.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::session {

// The program's version as the manifest header records it.
inline constexpr std::string_view kAppVersion = "1.5.1";

// One step taken during the recording; `index` is its place in the list.
struct RecordedStep : storage::GuideStep {
  std::uint64_t index = 0;
  bool operator==(const RecordedStep&) const = default;
};


// The editable step list a stopped recording (or a reopened guide) becomes.
// `removed` holds every seq that left the draft, in the order it left.
struct ReviewDraft {
  std::filesystem::path folder;
  std::vector<storage::DraftStep> steps;
  std::vector<std::uint64_t> removed;
  bool operator==(const ReviewDraft&) const = default;
};

// The recording in progress.
struct LiveRecording {
  SessionPhase phase = SessionPhase::idle;
  bool paused = false;
  std::uint64_t started_at = 0;
  std::vector<RecordedStep> recorded_steps;
  std::vector<std::uint64_t> removed_while_recording;
  std::uint64_t next_seq = 0;
  bool operator==(const LiveRecording&) const = default;
};

// A single-step capture into the draft under review.
enum class ArmedKind : std::uint8_t { atStart = 0, afterStep = 1, recapture = 2 };

struct ArmedRequest {
  // The draft index review shows when the attempt ends or is cancelled.
  std::optional<std::uint64_t> return_position;
  ArmedKind kind = ArmedKind::atStart;
  std::uint64_t anchor_seq = 0;
  bool text_step_anchor = false;
  std::uint64_t text_step_id = 0;
  std::uint64_t offset = 0;
  std::uint64_t new_seq = 0;
  bool operator==(const ArmedRequest&) const = default;
};

// A report about a click whose step has not come in yet; it waits at most
// ten seconds for a step at the same point.
struct PendingOutcome {
  records::Point click;
  std::uint64_t since = 0;
  records::Outcome outcome = records::Outcome::dialog;
  std::uint64_t parked_at = 0;
  bool operator==(const PendingOutcome&) const = default;
};
struct PendingDrag {
  std::optional<std::string> place;
  records::Point click;
  std::uint8_t flag = 0;
  std::uint64_t parked_at = 0;
  bool operator==(const PendingDrag&) const = default;
};

struct RecordingSession {
  LiveRecording live;
  std::optional<std::uint64_t> ended_at;
  std::optional<storage::RecordingFolder> folder;
  std::optional<ReviewDraft> draft;
  std::optional<ArmedRequest> armed_request;
  bool armed_mark = false;
  std::optional<storage::DraftStep> pending_recapture;
  std::optional<PendingOutcome> pending_outcome;
  std::optional<PendingDrag> pending_drag;
  std::uint64_t recaptured_seq = 0;
  std::optional<std::uint64_t> review_at;
  std::optional<std::string> editing_mark;
  // The library store the held edit came from: one id can name guides of
  // two libraries, and only the one it came from is the same guide.
  std::optional<std::filesystem::path> editing_store;
  bool unsaved = false;
  bool saving_mark = false;
  std::optional<manifest::ManifestFault> damaged;
  std::optional<manifest::EndReason> ended_because;
  std::string app_version{kAppVersion};
  // Header values fixed at the start.
  std::optional<std::string> title;
  std::vector<std::string> unblurred_kind_names;
  bool zoom_enabled = true;
  bool data_masking = false;
  std::optional<manifest::Linked> linked;
  std::optional<manifest::System> system;
  std::vector<manifest::Display> displays;
  manifest::Upload upload;
  // The tree of the manifest file the next save replaces, when it was read.
  std::optional<json::Value> stored_tree;
};

// A recorded step as it enters a fresh draft: nothing added to it.
storage::DraftStep draft_step_from_recorded(const RecordedStep& step);
std::vector<storage::DraftStep> draft_steps_from_recorded(const std::vector<RecordedStep>& steps);

// Run when a recording starts, when a draft is discarded or stored, and
// before another draft takes the place of the one held.
void reset_session_record(RecordingSession& session);
// Phase idle, no steps, nothing removed, next seq 0.
void clear_recording(LiveRecording& recording);
// A stopped recording of the given steps whose next seq follows the highest.
LiveRecording next_free_seq(std::vector<RecordedStep> steps, std::uint64_t started_at);
// Only while recording; the caller deletes the removed step's frame.
std::optional<RecordedStep> remove_live_step(LiveRecording& recording, std::uint64_t seq);

enum class Insertion { inserted, declined };
// Puts a captured step after the anchor (first without one), moving the
// anchor's text steps from `at` on behind it; with `replace`, that text step
// becomes the new step's texts. Declining leaves the draft as it was.
Insertion insert_added_step(ReviewDraft& draft, std::optional<std::uint64_t> anchor, std::uint64_t at,
                            std::optional<std::uint64_t> replace, const RecordedStep& step);
// Puts a retaken step in the place of the one with `seq` and gives the old
// one whole, so an undo can put it back.
std::optional<storage::DraftStep> replace_recaptured_step(ReviewDraft& draft, std::uint64_t seq, const RecordedStep& step);

// One above every seq the draft uses (steps, their text steps, removed),
// raised to `next_seq`.
std::uint64_t next_single_step_seq(const ReviewDraft& draft, std::uint64_t next_seq);

// Commits a recaptured screenshot: the step it replaced loses its frame
// file, address and seq. Every draft edit runs it first.
void settle_pending_recapture(RecordingSession& session,
                              const std::function<void(const std::string& url)>& release_frame_url);

// The steps as the pages show them: the draft's when there is one, else the
// recorded steps with nothing added.
std::vector<storage::DraftStep> session_step_list(const RecordingSession& session);
manifest::DraftStep draft_step_message(const storage::DraftStep& step);
// The step list answer: one array of the steps' message records, in list
// order, each keeping its keys in declared order.
json::Ordered write_draft_step_list_json(std::span<const storage::DraftStep> steps);
manifest::CapturedStep captured_step_message(const storage::GuideStep& step, std::uint64_t index);

}  // namespace recorder::session
