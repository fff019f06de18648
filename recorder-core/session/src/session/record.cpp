#include "recorder/session/record.hpp"

#include <algorithm>

namespace recorder::session {

namespace {

void renumber(std::vector<storage::DraftStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i].index = i;
}

void renumber(std::vector<RecordedStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i].index = i;
}

}  // namespace

storage::DraftStep draft_step_from_recorded(const RecordedStep& step) {
  return storage::draft_step_of(static_cast<const storage::GuideStep&>(step), {}, step.index);
}

std::vector<storage::DraftStep> draft_steps_from_recorded(const std::vector<RecordedStep>& steps) {
  std::vector<storage::DraftStep> out;
  out.reserve(steps.size());
  for (const auto& step : steps) out.push_back(draft_step_from_recorded(step));
  return out;
}

void reset_session_record(RecordingSession& session) {
  session.draft.reset();
  session.pending_recapture.reset();
  session.pending_outcome.reset();
  session.pending_drag.reset();
  session.recaptured_seq = 0;
  session.armed_request.reset();
  session.armed_mark = false;
  session.review_at.reset();
  session.app_version = std::string(kAppVersion);
  session.upload = manifest::Upload{};
  session.editing_mark.reset();
  session.editing_store.reset();
  session.unsaved = false;
  session.saving_mark = false;
  session.damaged.reset();
  session.ended_because.reset();
  session.title.reset();
  session.unblurred_kind_names.clear();
  session.zoom_enabled = true;
  session.displays.clear();
  // The next save writes a new file, merging nothing of the one before.
  session.stored_tree.reset();
  session.linked.reset();
  session.system.reset();
  session.ended_at.reset();
}

void clear_recording(LiveRecording& recording) {
  recording.phase = SessionPhase::idle;
  recording.paused = false;
  recording.recorded_steps.clear();
  recording.removed_while_recording.clear();
  recording.next_seq = 0;
}

LiveRecording next_free_seq(std::vector<RecordedStep> steps, std::uint64_t started_at) {
  LiveRecording out;
  out.phase = SessionPhase::stopped;
  out.started_at = started_at;
  std::optional<std::uint64_t> highest;
  for (const auto& step : steps) highest = std::max(highest.value_or(0), step.seq);
  out.next_seq = highest ? *highest + 1 : 0;
  out.recorded_steps = std::move(steps);
  renumber(out.recorded_steps);
  return out;
}

std::optional<RecordedStep> remove_live_step(LiveRecording& recording, std::uint64_t seq) {
  if (recording.phase != SessionPhase::recording) return std::nullopt;
  auto& steps = recording.recorded_steps;
  auto it = std::find_if(steps.begin(), steps.end(), [seq](const RecordedStep& s) { return s.seq == seq; });
  if (it == steps.end()) return std::nullopt;
  RecordedStep removed = std::move(*it);
  steps.erase(it);
  renumber(steps);
  recording.removed_while_recording.push_back(seq);
  return removed;
}

Insertion insert_added_step(ReviewDraft& draft, std::optional<std::uint64_t> anchor, std::uint64_t at,
                            std::optional<std::uint64_t> replace, const RecordedStep& step) {
  std::size_t place = 0;
  storage::DraftStep* previous = nullptr;
  if (anchor) {
    auto it = std::find_if(draft.steps.begin(), draft.steps.end(),
                           [&](const storage::DraftStep& s) { return s.seq == *anchor; });
    if (it == draft.steps.end()) return Insertion::declined;
    place = static_cast<std::size_t>(it - draft.steps.begin()) + 1;
    previous = &*it;
  }
  storage::DraftStep added = draft_step_from_recorded(step);
  std::vector<records::TextStep> moved;
  std::size_t from = 0;
  if (previous) {
    from = static_cast<std::size_t>(std::min<std::uint64_t>(at, previous->after.size()));
    moved.assign(previous->after.begin() + static_cast<std::ptrdiff_t>(from), previous->after.end());
  }
  std::optional<std::uint64_t> replaced_seq;
  if (replace) {
    auto it = std::find_if(moved.begin(), moved.end(), [&](const records::TextStep& t) { return t.seq == *replace; });
    if (it == moved.end()) return Insertion::declined;
    added.nameOverride = it->title;
    added.descriptionOverride = it->description.value_or(std::string());
    added.notes = it->notes;
    replaced_seq = it->seq;
    moved.erase(it);
  }
  if (previous) previous->after.resize(from);
  added.after = std::move(moved);
  if (replaced_seq) draft.removed.push_back(*replaced_seq);
  draft.steps.insert(draft.steps.begin() + static_cast<std::ptrdiff_t>(place), std::move(added));
  renumber(draft.steps);
  return Insertion::inserted;
}

std::optional<storage::DraftStep> replace_recaptured_step(ReviewDraft& draft, std::uint64_t seq, const RecordedStep& step) {
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(), [&](const storage::DraftStep& s) { return s.seq == seq; });
  if (it == draft.steps.end()) return std::nullopt;
  storage::DraftStep fresh = draft_step_from_recorded(step);
  if (it->nameOverride) fresh.nameOverride = it->nameOverride;
  else if (it->wording.title != fresh.wording.title) fresh.nameOverride = it->wording.title;
  fresh.descriptionOverride = it->descriptionOverride;
  fresh.notes = it->notes;
  fresh.after = it->after;
  fresh.annotations.clear();
  storage::DraftStep old = std::move(*it);
  *it = std::move(fresh);
  renumber(draft.steps);
  return old;
}

std::uint64_t next_single_step_seq(const ReviewDraft& draft, std::uint64_t next_seq) {
  std::optional<std::uint64_t> highest;
  auto see = [&](std::uint64_t seq) { highest = std::max(highest.value_or(0), seq); };
  for (const auto& step : draft.steps) {
    see(step.seq);
    for (const auto& text : step.after) see(text.seq);
  }
  for (auto seq : draft.removed) see(seq);
  const std::uint64_t above = highest ? *highest + 1 : 0;
  return std::max(above, next_seq);
}

void settle_pending_recapture(RecordingSession& session,
                              const std::function<void(const std::string& url)>& release_frame_url) {
  auto old = std::move(session.pending_recapture);
  session.pending_recapture.reset();
  if (!old || !session.draft) return;
  if (!storage::delete_recording_frame(session.draft->folder, old->framePath)) return;
  if (release_frame_url) release_frame_url(old->frame);
  session.draft->removed.push_back(old->seq);
}

std::vector<storage::DraftStep> session_step_list(const RecordingSession& session) {
  if (session.draft) return session.draft->steps;
  return draft_steps_from_recorded(session.live.recorded_steps);
}

manifest::CapturedStep captured_step_message(const storage::GuideStep& step, std::uint64_t index) {
  manifest::CapturedStep out;
  out.index = index;
  out.seq = step.seq;
  out.click = step.click;
  if (step.element) out.element = manifest::ElementSummary{step.element->role, step.element->name, step.element->bounds};
  out.frame.url = step.frame;
  out.frame.pixelWidth = step.pixelWidth;
  out.frame.pixelHeight = step.pixelHeight;
  out.frame.scale = step.scale;
  out.frame.marks = step.redactions;
  out.clickX = step.zoom.clickX;
  out.clickY = step.zoom.clickY;
  out.targetRect = step.zoom.targetRect;
  out.zoomRegion = step.zoom.zoomRegion;
  out.zoom = step.zoom.zoom;
  out.capturedAtMs = step.capturedAt;
  out.accessibilityGranted = step.accessibilityGranted;
  out.textUnread = step.textUnread;
  out.action = step.wording.verb;
  out.title = step.wording.title;
  out.description = step.wording.descriptionWithOutcome ? step.wording.descriptionWithOutcome : step.wording.description;
  out.app = step.wording.appName;
  return out;
}

manifest::DraftStep draft_step_message(const storage::DraftStep& step) {
  manifest::DraftStep out;
  static_cast<manifest::CapturedStep&>(out) = captured_step_message(step, step.index);
  out.nameOverride = step.nameOverride;
  out.descriptionOverride = step.descriptionOverride;
  out.notes = step.notes;
  out.after = step.after;
  out.annotations = step.annotations;
  return out;
}

json::Ordered write_draft_step_list_json(std::span<const storage::DraftStep> steps) {
  json::Ordered list = json::Ordered::array();
  for (const auto& step : steps) list.push_back(manifest::build_message(draft_step_message(step)));
  return list;
}

}  // namespace recorder::session
