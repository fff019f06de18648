// Bringing back a recording the program left behind when it ended without
// closing it, and burning covered pictures into the plain frames.

#include <algorithm>

#include "platform/system/files.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/review/covers.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::session {

namespace {

std::optional<manifest::EndReason> end_reason_of(const std::optional<manifest::End>& end) {
  if (!end) return manifest::EndReason::interrupted;
  if (const auto* stopped = std::get_if<manifest::Stopped>(&*end)) return stopped->because;
  return std::nullopt;
}

// Every draft step has reached the guide service, each with its step id.
bool sent_completely(const RecordingSession& s) {
  if (!s.upload.guideId || !s.draft || s.draft->steps.empty()) return false;
  return std::all_of(s.draft->steps.begin(), s.draft->steps.end(), [&](const storage::DraftStep& step) {
    return std::any_of(s.upload.steps.begin(), s.upload.steps.end(),
                       [&](const manifest::Landed& landed) { return landed.seq == step.seq && landed.stepId; });
  });
}

}  // namespace

bool same_folder(const std::optional<storage::RecordingFolder>& held, const std::filesystem::path& path) {
  return held && held->dir.lexically_normal() == path.lexically_normal();
}

std::optional<json::Value> stored_tree_of(const std::filesystem::path& dir) {
  std::string text;
  if (platform::system::files().read_file(dir / "manifest.json", text)) return std::nullopt;
  auto read = manifest::read_stored_manifest(text);
  if (auto* stored = std::get_if<manifest::StoredManifest>(&read)) return std::move(stored->tree);
  return std::nullopt;
}

RebuiltSession rebuild_session_from_manifest(storage::RecordingFolder folder, manifest::Manifest m,
                                             std::optional<json::Value> tree) {
  RebuiltSession out;
  auto& s = out.record;
  std::vector<std::uint64_t> removed = m.removed;
  std::vector<RecordedStep> recorded;
  std::vector<storage::DraftStep> drafted;
  std::vector<std::string> kept_names;
  for (auto& step : m.steps) {
    if (!storage::frame_file_exists(folder, step.frame.file)) {
      removed.push_back(step.seq);
      continue;
    }
    auto [guide, extras] = storage::guide_step_from_recorded(step, m.recording.displays, folder.dir,
                                                             std::string(kFrameAddressPrefix) + storage::new_random_id());
    RecordedStep kept;
    static_cast<storage::GuideStep&>(kept) = guide;
    kept.index = recorded.size();
    drafted.push_back(storage::draft_step_of(std::move(guide), std::move(extras), recorded.size()));
    kept_names.push_back(step.frame.file);
    recorded.push_back(std::move(kept));
  }
  s.live = next_free_seq(std::move(recorded), m.recording.startedAt);
  (void)storage::prune_unlisted_frames(folder, kept_names);
  out.bytes = storage::frame_bytes_on_disk(folder);
  s.draft = ReviewDraft{folder.dir, std::move(drafted), std::move(removed)};
  s.ended_at = m.recording.endedAt;
  s.ended_because = end_reason_of(m.recording.end);
  s.app_version = m.recording.appVersion;
  s.title = m.recording.title;
  s.unblurred_kind_names = m.recording.unblurred;
  s.zoom_enabled = m.recording.zoomEnabled;
  s.data_masking = m.recording.dataMasking;
  s.linked = m.recording.linked;
  s.system = m.recording.system;
  s.displays = m.recording.displays;
  s.upload = std::move(m.upload);
  s.stored_tree = std::move(tree);
  out.counters = m.recording.accounting;
  s.folder = std::move(folder);
  return out;
}

void Engine::recover_interrupted_recording(AppHandle app) {
  auto root = n_->recordings_root();
  if (!root) return;
  (void)storage::sweep_leftover_recordings(*root);

  struct Candidate {
    std::filesystem::path dir;
    std::optional<manifest::Manifest> manifest;
    manifest::ManifestFault fault = manifest::ManifestFault::damaged;
  };
  std::vector<Candidate> candidates;
  for (auto& entry : storage::list_folder_sorted(*root)) {
    if (auto* readable = std::get_if<storage::probe::Readable>(&entry.probe)) {
      candidates.push_back({entry.path, std::move(readable->manifest)});
    } else if (const auto* unreadable = std::get_if<storage::probe::Unreadable>(&entry.probe)) {
      candidates.push_back({entry.path, std::nullopt, unreadable->reason});
    }
  }
  // Readable first, newest start first; the listing's name order breaks ties
  // and orders the unreadable ones.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.manifest.has_value() != b.manifest.has_value()) return a.manifest.has_value();
    if (!a.manifest) return false;
    return a.manifest->recording.startedAt > b.manifest->recording.startedAt;
  });

  std::optional<RebuiltSession> rebuilt;
  for (auto& candidate : candidates) {
    auto opened = storage::open_recording_folder(*root, candidate.dir);
    if (!opened) continue;
    auto* folder = std::get_if<storage::RecordingFolder>(&*opened);
    if (!folder) continue;
    if (candidate.manifest) {
      rebuilt = rebuild_session_from_manifest(std::move(*folder), std::move(*candidate.manifest),
                                              stored_tree_of(candidate.dir));
    } else {
      // Nothing of it can be shown: it waits to be discarded.
      RebuiltSession damaged;
      damaged.bytes = storage::frame_bytes_on_disk(*folder);
      damaged.record.live.phase = SessionPhase::stopped;
      damaged.record.draft = ReviewDraft{folder->dir, {}, {}};
      damaged.record.damaged = candidate.fault;
      damaged.record.ended_because.reset();
      damaged.record.folder = std::move(*folder);
      rebuilt = std::move(damaged);
    }
    break;
  }
  if (!rebuilt) return;

  auto lock = lock_session();
  if (session_.live.phase != SessionPhase::idle || session_.folder) {
    // Somebody got in first; the folder is let go as it is.
    if (rebuilt->record.folder) storage::release_recording_folder(*rebuilt->record.folder);
    return;
  }
  session_ = std::move(rebuilt->record);
  if (sent_completely(session_)) {
    clear_session_and_delete_folder_locked();
    return;
  }
  publish_rebuilt_counters_locked(rebuilt->counters, rebuilt->bytes);
  session_.unsaved = std::holds_alternative<storage::StorageError>(save_session_manifest_locked());
  if (session_.folder) {
    const auto dir = session_.folder->dir;
    // Its result is not needed: covers left unburnt are burnt at the save.
    (void)start_side_thread([this, dir] { (void)bake_covered_frames(dir, true); });
  }
  lock.unlock();
  announce_session_state(app);
}

void Engine::publish_rebuilt_counters_locked(const manifest::Accounting& counters, std::uint64_t bytes) {
  flags_.dropped_total.store(counters.dropped, std::memory_order_release);
  auto by = counters.droppedBy;
  // The slots follow the reasons' order.
  for (std::size_t i = 0; i < flags_.drop_counts.size(); ++i)
    flags_.drop_counts[i].store(manifest::count_of(by, static_cast<manifest::DropReason>(i)), std::memory_order_release);
  flags_.ignored_total.store(counters.ignored, std::memory_order_release);
  flags_.bytes_total.store(bytes, std::memory_order_release);
  publish_phase_locked();
}

bool Engine::bake_covered_frames(const std::filesystem::path& folder, bool only_if_uploaded) {
  std::vector<std::filesystem::path> covered;
  storage::SharedMark mark;
  {
    auto lock = lock_session();
    const auto& s = session_;
    if (!same_folder(s.folder, folder)) return false;
    if (only_if_uploaded && (!s.upload.guideId || s.unsaved || !s.draft)) return false;
    if (!s.draft) return true;
    for (const auto& step : s.draft->steps) {
      if (storage::parse_covered_frame_name(step.framePath.filename().string())) covered.push_back(step.framePath);
    }
    if (covered.empty()) return true;
    mark = s.folder->mark;
  }
  std::vector<std::filesystem::path> baked;
  for (const auto& path : covered) {
    auto promoted = storage::promote_covered_variant(folder, mark, path);
    if (promoted && *promoted) baked.push_back(path);
  }
  if (baked.empty()) return false;

  auto lock = lock_session();
  auto& s = session_;
  if (!same_folder(s.folder, folder) || !s.draft) return false;
  // Matched by the file each step showed: a step covered anew meanwhile
  // keeps its newer picture, and its covers are not deleted below.
  const auto plains = review::settle_step_frames(*s.draft, baked);
  const auto saved = save_session_manifest_locked();
  const bool written = std::holds_alternative<Written>(saved);
  s.unsaved = std::holds_alternative<storage::StorageError>(saved);
  if (written) {
    for (const auto& plain : plains) (void)storage::delete_covered_variants(folder, plain);
  }
  flags_.bytes_total.store(storage::frame_bytes_on_disk(*s.folder), std::memory_order_release);
  return written && baked.size() == covered.size() && plains.size() == covered.size();
}

}  // namespace recorder::session
