// A library guide opened for review, and the reviewed draft stored into the
// library.

#include "recorder/records/text/clip.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::session {

namespace {

bool readable(const std::filesystem::path& folder) {
  return std::holds_alternative<storage::probe::Readable>(storage::probe_folder_manifest(folder));
}

// Whether two paths name the same store folder; one the system cannot
// compare counts as another.
bool same_store(const std::optional<std::filesystem::path>& held, const std::filesystem::path& store) {
  if (!held) return false;
  if (held->lexically_normal() == store.lexically_normal()) return true;
  std::error_code error;
  return std::filesystem::equivalent(*held, store, error) && !error;
}

}  // namespace

namespace {

// A full disk is told apart, so that the user learns what to do about it.
SaveRefusal refusal_of_failure(const storage::StorageError& error) {
  return storage_end_reason(error) == manifest::EndReason::diskFull ? SaveRefusal::diskFull : SaveRefusal::notSaved;
}

}  // namespace

std::string_view name_of(SaveRefusal refusal) {
  switch (refusal) {
    case SaveRefusal::nothingToSave: return "nothingToSave";
    case SaveRefusal::recordingOnHand: return "recordingOnHand";
    case SaveRefusal::changesOnHand: return "changesOnHand";
    case SaveRefusal::noSuchGuide: return "noSuchGuide";
    case SaveRefusal::notSaved: return "notSaved";
    case SaveRefusal::diskFull: return "diskFull";
  }
  return "notSaved";
}

// ------------------------------------------------------------ opening

void Engine::show_review(AppHandle app) {
  n_->emit(app, "session://review", json::Value{{"at", json::Value()}});
  n_->show_main_window(app);
}

void Engine::announce_review(AppHandle app, const manifest::SessionView& view) {
  emit_view(app, view);
  show_review(app);
}

Outcome<Nothing, SaveRefusal> Engine::open_guide_for_review(AppHandle app, const std::filesystem::path& library,
                                                            const std::string& id) {
  auto root = n_->recordings_root();
  if (!root) return SaveRefusal::notSaved;
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto lock = lock_session();
  auto& s = session_;
  bool cleared = false;
  if (s.live.phase != SessionPhase::idle) {
    std::optional<std::string> held = s.editing_mark;
    // The same id from another store is another guide: the held edit
    // would otherwise be written over a guide it never came from.
    bool from_this_store = s.editing_mark && same_store(s.editing_store, library);
    if (!held && s.folder) {
      auto name = s.folder->dir.filename().string();
      if (storage::folder_for_id(library, name)) {
        held = std::move(name);
        from_this_store = true;
      }
    }
    if (!held) return SaveRefusal::recordingOnHand;
    if (*held == id && from_this_store) {
      if (!s.editing_mark) {
        s.editing_mark = id;
        s.editing_store = library;
        flags_.changes_mark.store(true, std::memory_order_release);
      }
      const auto view = view_locked();
      lock.unlock();
      lifecycle.unlock();
      announce_review(app, view);
      return Nothing{};
    }
    // A single-step attempt records into the held copy: deleting it would
    // pull the folder from under the hooks and the capture, so the attempt
    // counts as a change until it ends.
    const bool changed = !s.editing_mark || flags_.changes_mark.load(std::memory_order_acquire) ||
                         s.live.phase == SessionPhase::recording || s.armed_request.has_value();
    if (changed) {
      lock.unlock();
      lifecycle.unlock();
      show_review(app);
      return SaveRefusal::changesOnHand;
    }
    clear_session_and_delete_folder_locked();
    cleared = true;
  }
  lock.unlock();
  // The unchanged guide held before is gone whatever comes next; the pages
  // hear it on a refusal too, so that none of them still shows it.
  auto refuse = [&](SaveRefusal refusal) -> Outcome<Nothing, SaveRefusal> {
    if (cleared) announce_session_state(app);
    return refusal;
  };

  auto guide = storage::folder_for_id(library, id);
  if (!guide || !readable(*guide)) return refuse(SaveRefusal::noSuchGuide);
  auto copy = storage::copy_guide_into_recording(library, id, *root);
  if (!copy) return refuse(SaveRefusal::notSaved);
  auto probed = storage::probe_folder_manifest(*copy);
  auto* manifest = std::get_if<storage::probe::Readable>(&probed);
  if (!manifest) {
    storage::discard_recording_folder(*root, *copy);
    return refuse(SaveRefusal::noSuchGuide);
  }
  auto opened = storage::open_recording_folder(*root, *copy);
  if (!opened || !std::holds_alternative<storage::RecordingFolder>(*opened)) {
    storage::discard_recording_folder(*root, *copy);
    return refuse(SaveRefusal::notSaved);
  }
  auto rebuilt = rebuild_session_from_manifest(std::get<storage::RecordingFolder>(std::move(*opened)),
                                               std::move(manifest->manifest), stored_tree_of(*copy));

  lock.lock();
  session_ = std::move(rebuilt.record);
  publish_rebuilt_counters_locked(rebuilt.counters, rebuilt.bytes);
  flags_.armed_flag.store(false, std::memory_order_release);
  session_.unsaved = std::holds_alternative<storage::StorageError>(save_session_manifest_locked());
  session_.editing_mark = id;
  session_.editing_store = library;
  // After the write, which marks a change: what is held is the guide as it is.
  flags_.changes_mark.store(false, std::memory_order_release);
  const auto view = view_locked();
  lock.unlock();
  lifecycle.unlock();
  announce_review(app, view);
  return Nothing{};
}

std::optional<std::string> Engine::held_recording_id() {
  auto lock = lock_session();
  if (session_.live.phase == SessionPhase::idle || session_.editing_mark || !session_.folder) return std::nullopt;
  return session_.folder->dir.filename().string();
}

// ------------------------------------------------------------ saving

Outcome<PreparedSave, SaveRefusal> Engine::prepare_draft_for_saving() {
  std::unique_lock save(save_mutex_);
  auto lock = lock_session();
  auto& s = session_;
  settle_pending_recapture(s, [this](const std::string& url) { n_->release_frame_url(url); });
  if (s.live.phase != SessionPhase::stopped || s.damaged || !s.draft || s.draft->steps.empty() || s.saving_mark ||
      !s.folder) {
    return SaveRefusal::nothingToSave;
  }
  if (s.armed_request && s.armed_mark) {
    s.armed_request.reset();
    s.armed_mark = false;
    flags_.armed_flag.store(false, std::memory_order_release);
  }
  s.saving_mark = true;
  const auto folder = s.folder->dir;
  lock.unlock();
  save.unlock();

  const bool baked = bake_covered_frames(folder, false);

  lock.lock();
  s.saving_mark = false;
  if (!same_folder(s.folder, folder)) return SaveRefusal::notSaved;
  if (!baked && s.draft) {
    for (const auto& step : s.draft->steps)
      if (storage::parse_covered_frame_name(step.framePath.filename().string())) return SaveRefusal::notSaved;
  }
  const auto saved = save_session_manifest_locked();
  s.unsaved = std::holds_alternative<storage::StorageError>(saved);
  if (const auto* failed = std::get_if<storage::StorageError>(&saved)) return refusal_of_failure(*failed);
  if (!std::holds_alternative<Written>(saved)) return SaveRefusal::notSaved;
  return PreparedSave{folder, std::move(lock)};
}

manifest::SessionView Engine::reset_session_after_save(AppHandle app, std::unique_lock<std::mutex>& session) {
  clear_recording(session_.live);
  reset_session_record(session_);
  publish_phase_locked();
  flags_.armed_flag.store(false, std::memory_order_release);
  flags_.zero_counters();
  auto view = view_locked();
  session.unlock();
  n_->clear_kept_frames(app);
  return view;
}

Outcome<std::string, SaveRefusal> Engine::store_draft_in_library(AppHandle app, const std::filesystem::path& library,
                                                                 std::optional<std::string> target_id) {
  auto root = n_->recordings_root();
  if (!root) return SaveRefusal::notSaved;
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto prepared = prepare_draft_for_saving();
  if (!prepared) return prepared.error();
  auto& lock = prepared.value().session;
  auto folder = std::move(*session_.folder);
  session_.folder.reset();
  // Only the lock goes: the folder itself moves into the library.
  storage::release_recording_folder(folder);
  auto written = storage::write_guide_folder(*root, folder.dir, library, target_id);
  if (!written) {
    // Locked again before anyone can see it unlocked, so the leftover sweep
    // never takes it; the draft stays for a second try.
    auto reopened = storage::open_recording_folder(*root, folder.dir);
    if (reopened && std::holds_alternative<storage::RecordingFolder>(*reopened))
      session_.folder = std::get<storage::RecordingFolder>(std::move(*reopened));
    return refusal_of_failure(written.error());
  }
  auto view = reset_session_after_save(app, lock);
  lifecycle.unlock();
  emit_view(app, view);
  return std::move(*written);
}

Outcome<Nothing, SaveRefusal> Engine::add_draft_to_guide(AppHandle app, const std::filesystem::path& library,
                                                         const std::string& id) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto guide = storage::folder_for_id(library, id);
  if (!guide || !readable(*guide)) return SaveRefusal::noSuchGuide;
  auto prepared = prepare_draft_for_saving();
  if (!prepared) return prepared.error();
  auto& lock = prepared.value().session;
  if (!session_.folder) return SaveRefusal::notSaved;
  const auto record = manifest_locked();
  if (auto appended = storage::append_recording_to_guide(session_.folder->dir, record, library, id); !appended)
    return refusal_of_failure(appended.error());
  auto folder = std::move(*session_.folder);
  session_.folder.reset();
  // The guide holds the steps now; a folder left behind is swept later.
  (void)storage::close_recording_folder(folder);
  auto view = reset_session_after_save(app, lock);
  lifecycle.unlock();
  emit_view(app, view);
  return Nothing{};
}

// ------------------------------------------------------------ save panel

Outcome<Nothing, review::EditRefusal> Engine::store_draft_title(AppHandle app, const std::string& title) {
  {
    auto lock = lock_session();
    if (!session_.draft || session_.damaged) return review::EditRefusal::nothingToEdit;
    if (session_.upload.guideId || session_.saving_mark) return review::EditRefusal::uploaded;
    session_.title = text::clip_text(title, 200);
  }
  wake_manifest_saver(app);
  return Nothing{};
}

Outcome<Nothing, review::EditRefusal> Engine::store_draft_zoom(AppHandle app, bool enabled) {
  {
    auto lock = lock_session();
    if (!session_.draft || session_.damaged) return review::EditRefusal::nothingToEdit;
    if (session_.upload.guideId || session_.saving_mark) return review::EditRefusal::uploaded;
    session_.zoom_enabled = enabled;
  }
  wake_manifest_saver(app);
  return Nothing{};
}

std::optional<DraftSnapshot> Engine::current_draft_snapshot() {
  DraftSnapshot snapshot;
  {
    auto lock = lock_session();
    const auto& s = session_;
    if (s.damaged || !s.draft || !s.folder) return std::nullopt;
    snapshot.folder = s.folder->dir;
    snapshot.steps = s.draft->steps;
    snapshot.upload = s.upload;
    if (s.live.phase != SessionPhase::idle)
      snapshot.header = DraftSnapshot::Header{s.live.started_at, s.title, s.zoom_enabled, s.linked, s.system};
  }
  return snapshot;
}

}  // namespace recorder::session
