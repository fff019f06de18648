#include "recorder/session/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/clock.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::session {

using manifest::EndReason;

namespace {

json::Value as_value(const json::Ordered& ordered) { return json::Value::parse(ordered.dump()); }

// The path's bytes as UTF-8 text; a byte that starts no valid sequence
// becomes U+FFFD.
std::string folder_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Entries of the draft as review counts them: each step, then its text steps.
std::optional<manifest::Place> place_of(const ReviewDraft& draft, const ArmedRequest& request) {
  std::uint64_t total = 0;
  for (const auto& step : draft.steps) total += 1 + step.after.size();
  auto before = [&](std::size_t index) {
    std::uint64_t entries = 0;
    for (std::size_t i = 0; i < index; ++i) entries += 1 + draft.steps[i].after.size();
    return entries;
  };
  auto find = [&](std::uint64_t seq) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < draft.steps.size(); ++i)
      if (draft.steps[i].seq == seq) return i;
    return std::nullopt;
  };
  switch (request.kind) {
    case ArmedKind::recapture: {
      auto at = find(request.anchor_seq);
      if (!at) return std::nullopt;
      return manifest::Place{before(*at) + 1, total};
    }
    case ArmedKind::atStart:
      return manifest::Place{1, total + 1};
    case ArmedKind::afterStep: {
      auto at = find(request.anchor_seq);
      if (!at) return std::nullopt;
      const auto& step = draft.steps[*at];
      if (!request.text_step_anchor) {
        return manifest::Place{before(*at) + std::min<std::uint64_t>(step.after.size(), request.offset) + 2, total + 1};
      }
      for (std::size_t j = 0; j < step.after.size(); ++j) {
        if (step.after[j].seq == request.text_step_id) return manifest::Place{before(*at) + j + 2, total};
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------ flags

// ------------------------------------------------------------ neighbours

void SessionNeighbours::emit(AppHandle app, const std::string& event, const json::Value& payload) {
  if (!app.shell) return;
  try {
    app.shell->emit_all(event, payload);
  } catch (...) {
    // No window to hear it: the state is unchanged all the same.
  }
}
void SessionNeighbours::hide_main_window(AppHandle app) {
  if (app.shell) windows::hide_main_window(app);
}
void SessionNeighbours::show_main_window(AppHandle app) {
  if (app.shell) windows::show_main_window(app);
}
void SessionNeighbours::hide_app_windows(AppHandle app) {
  if (!app.shell) return;
  for (const auto& label : startup::app_hooks_record().window_labels) windows::hide_app_window_by_label(app, label);
}
std::optional<manifest::Linked> SessionNeighbours::take_pending_link(AppHandle) {
  return startup::app_hooks().take_pending_link();
}
void SessionNeighbours::give_back_link(AppHandle, manifest::Linked link) {
  startup::app_hooks().give_back_link(std::move(link));
}
storage::Stored<std::filesystem::path> SessionNeighbours::recordings_root() { return storage::sessions_dir(); }

// ------------------------------------------------------------ readiness latch

ReadinessLatch::Read ReadinessLatch::read() {
  std::lock_guard lock(mutex_);
  Read out{restart_, asked_};
  asked_ = false;
  return out;
}
void ReadinessLatch::set_asked() {
  std::lock_guard lock(mutex_);
  asked_ = true;
}
void ReadinessLatch::set_restart() {
  std::lock_guard lock(mutex_);
  if (asked_) restart_ = true;
}

namespace {
std::atomic<ReadinessLatch*> registered_latch{nullptr};
}

void register_readiness_latch() {
  static ReadinessLatch latch;
  registered_latch.store(&latch);
}
ReadinessLatch& readiness_latch() {
  auto* latch = registered_latch.load();
  if (!latch) {
    std::fprintf(stderr, "state() called before manage() for %s\n", typeid(ReadinessLatch).name());
    std::abort();
  }
  return *latch;
}
void register_readiness_latch_for_tests(ReadinessLatch* latch) { registered_latch.store(latch); }
ReadinessLatch* registered_readiness_latch() { return registered_latch.load(); }

std::string_view session_already_active_error() { return "a session is already recording or has already stopped"; }

std::string no_room_message() { return words::look_up_word("capture.noRoom", words::process_language()); }

// ------------------------------------------------------------ engine

Engine::Engine(std::shared_ptr<SessionNeighbours> neighbours, SessionFlags& flags)
    : n_(neighbours ? std::move(neighbours) : std::make_shared<SessionNeighbours>()), flags_(flags) {}

void Engine::install_neighbours(std::shared_ptr<SessionNeighbours> neighbours) {
  n_ = neighbours ? std::move(neighbours) : std::make_shared<SessionNeighbours>();
}

manifest::SessionView Engine::view_locked() const {
  const auto& s = session_;
  manifest::SessionView view;
  switch (s.live.phase) {
    case SessionPhase::idle:
      view.state = manifest::IdlePhase{};
      break;
    case SessionPhase::recording: {
      std::uint64_t count = s.live.recorded_steps.size();
      if (s.armed_request && s.draft) count = s.draft->steps.size();
      view.state = manifest::RecordingPhase{s.live.started_at, count, s.live.paused};
      break;
    }
    case SessionPhase::stopped:
      view.state = manifest::StoppedPhase{s.draft ? s.draft->steps.size() : s.live.recorded_steps.size()};
      break;
  }
  view.droppedClicks = flags_.dropped_total.load();
  view.droppedBy = flags_.drop_counts_now();
  view.ignoredClicks = flags_.ignored_total.load();
  if (s.folder) view.folder = folder_text(s.folder->dir);
  view.bytes = flags_.bytes_total.load();
  view.endedBecause = s.ended_because;
  view.damaged = s.damaged;
  view.unsaved = s.unsaved;
  view.removedWhileRecording = s.live.removed_while_recording.size();
  view.waitingForMacos = flags_.waiting_for_system.load();
  view.editing = s.editing_mark.has_value();
  if (s.armed_request) {
    if (s.armed_request->kind == ArmedKind::recapture) view.recapturing = s.armed_request->anchor_seq;
    else view.adding = true;
    view.armed = s.armed_mark;
  }
  if (s.pending_recapture) view.recaptured = s.recaptured_seq;
  if (s.armed_request && s.draft) view.place = place_of(*s.draft, *s.armed_request);
  if (s.live.phase == SessionPhase::recording && flags_.stopping_flag.load()) {
    const auto total = flags_.finishing_total.load();
    if (total > 0) view.finishing = manifest::Finishing{std::min(flags_.finishing_left.load(), total), total};
  }
  return view;
}

void Engine::publish_phase_locked() {
  const auto phase = session_.live.phase;
  if (phase != SessionPhase::recording) session_.live.paused = false;
  flags_.capture_phase.store(static_cast<std::uint8_t>(phase), std::memory_order_release);
  flags_.capture_paused.store(phase == SessionPhase::recording && session_.live.paused, std::memory_order_release);
}

void Engine::emit_view(AppHandle app, const manifest::SessionView& view) {
  n_->emit(app, "session://state", as_value(manifest::build_message(view)));
}

void Engine::emit_state(AppHandle app, std::unique_lock<std::mutex>& session) {
  auto view = view_locked();
  session.unlock();
  emit_view(app, view);
}

manifest::SessionView Engine::current_session_view() {
  auto lock = lock_session();
  return view_locked();
}

void Engine::announce_session_state(AppHandle app) {
  auto lock = lock_session();
  emit_state(app, lock);
}

SessionView Engine::build_session_view() { return as_value(manifest::build_message(current_session_view())); }

json::Ordered Engine::list_session_steps() {
  std::vector<storage::DraftStep> steps;
  {
    auto lock = lock_session();
    steps = session_step_list(session_);
  }
  return write_draft_step_list_json(steps);
}

std::optional<std::filesystem::path> Engine::recording_folder() {
  auto lock = lock_session();
  if (!session_.folder) return std::nullopt;
  return session_.folder->dir;
}

Activity Engine::activity() const {
  return Activity{flags_.start_under_way.load(), flags_.capture_phase.load() == 1, false};
}

bool Engine::emit_editing_state(AppHandle app, const std::string& guide_id,
                                std::optional<std::filesystem::path> store) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto lock = lock_session();
  if (session_.live.phase == SessionPhase::idle || session_.editing_mark || !session_.folder ||
      session_.folder->dir.filename().string() != guide_id) {
    return false;
  }
  session_.editing_mark = guide_id;
  session_.editing_store = std::move(store);
  flags_.changes_mark.store(true, std::memory_order_release);
  emit_state(app, lock);
  return true;
}

}  // namespace recorder::session
