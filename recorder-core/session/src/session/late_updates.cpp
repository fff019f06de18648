// Facts about a click that arrive after its step was announced: a repeated
// click, what the click opened, a switch's new state, a drag; and typing
// that renews the last typing step's picture instead of adding a step.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/clock.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/wording/capture/naming/wording.hpp"

namespace recorder::session {

namespace {

using records::Verb;

std::uint64_t since_or_zero(std::int64_t ms) { return ms < 0 ? 0 : static_cast<std::uint64_t>(ms); }

std::uint64_t elapsed(std::uint64_t from, std::uint64_t to) { return to > from ? to - from : 0; }

bool is_click(const storage::GuideStep& step) { return step.wording.verb == Verb::click; }

bool updates_allowed(const RecordingSession& s) {
  return s.live.phase == SessionPhase::recording && !s.live.recorded_steps.empty();
}

// The last three steps, most recent first.
template <class F>
void for_recent(RecordingSession& s, F&& each) {
  auto& steps = s.live.recorded_steps;
  const std::size_t first = steps.size() > 3 ? steps.size() - 3 : 0;
  for (std::size_t i = steps.size(); i > first; --i)
    if (each(steps[i - 1])) return;
}

// The step an outcome or a switch state belongs to: the one captured first,
// not before `since`; of equal times the later one.
RecordedStep* step_for_report(RecordingSession& s, double x, double y, std::uint64_t since) {
  RecordedStep* chosen = nullptr;
  for_recent(s, [&](RecordedStep& step) {
    if (is_click(step) && step.click.x == x && step.click.y == y && step.capturedAt >= since &&
        (!chosen || step.capturedAt < chosen->capturedAt)) {
      chosen = &step;
    }
    return false;
  });
  return chosen;
}

RecordedStep* step_for_drag(RecordingSession& s, double x, double y) {
  RecordedStep* chosen = nullptr;
  for_recent(s, [&](RecordedStep& step) {
    if (is_click(step) && step.click.x == x && step.click.y == y) chosen = &step;
    return chosen != nullptr;
  });
  return chosen;
}

// Sets the outcome once; none when the step had one or the wording keeps none.
std::optional<RecordedStep> give_outcome(RecordedStep& step, records::Outcome outcome) {
  if (step.wording.outcome) return std::nullopt;
  auto worded = capture::naming::apply_step_outcome(step.wording, outcome);
  if (!worded.outcome) return std::nullopt;
  step.wording = std::move(worded);
  return step;
}

void drag(RecordedStep& step, const std::optional<std::string>& place, std::uint8_t flag) {
  step.wording = capture::naming::name_drag_step(std::move(step.wording), place, flag != 0);
}

bool same_title(const storage::GuideStep& a, const storage::GuideStep& b) { return a.wording.title == b.wording.title; }

double overlap(double a, double a_length, double b, double b_length) {
  return std::max(0.0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

bool close_clicks(const storage::GuideStep& a, const storage::GuideStep& b) {
  return std::abs(a.click.x - b.click.x) <= 1 && std::abs(a.click.y - b.click.y) <= 1;
}

const std::optional<records::Bounds>* bounds_of(const storage::GuideStep& step) {
  return step.element && step.element->bounds ? &step.element->bounds : nullptr;
}

// Whether the capture sits where the last typing step does: the strict test
// wants the same box, the loose one boxes that mostly overlap.
bool same_place(const storage::GuideStep& last, const storage::GuideStep& capture, bool strict) {
  if (!same_title(last, capture)) return false;
  const auto* a = bounds_of(last);
  const auto* b = bounds_of(capture);
  if (!a || !b) return close_clicks(last, capture);
  const auto& p = **a;
  const auto& q = **b;
  if (strict) {
    return std::abs(p.x - q.x) <= 1 && std::abs(p.width - q.width) <= 1 && overlap(p.y, p.height, q.y, q.height) > 1;
  }
  return overlap(p.x, p.width, q.x, q.width) >= 0.8 * std::max(p.width, q.width) &&
         overlap(p.y, p.height, q.y, q.height) >= 0.5 * std::max(p.height, q.height);
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// ------------------------------------------------------------ locked cores

std::optional<RecordedStep> fold_repeat_click(RecordingSession& s, records::Point click, records::Kind kind,
                                              std::uint64_t time) {
  if (!updates_allowed(s)) return std::nullopt;
  auto& last = s.live.recorded_steps.back();
  if (!is_click(last) || last.kind.button != kind.button) return std::nullopt;
  if (last.kind.count == std::numeric_limits<std::uint32_t>::max() || last.kind.count + 1 != kind.count)
    return std::nullopt;
  if (!(std::abs(last.click.x - click.x) <= kRepeatDistance && std::abs(last.click.y - click.y) <= kRepeatDistance))
    return std::nullopt;
  if (elapsed(last.capturedAt, time) > kRepeatWindow) return std::nullopt;
  last.kind = kind;
  last.wording = capture::naming::reword_step(std::move(last.wording), capture::naming::click_input(kind));
  return last;
}

std::optional<RecordedStep> attach_outcome_at_point(RecordingSession& s, double x, double y, std::uint64_t since,
                                                    records::Outcome outcome) {
  if (!updates_allowed(s)) return std::nullopt;
  auto* step = step_for_report(s, x, y, since);
  if (!step) return std::nullopt;
  return give_outcome(*step, outcome);
}

std::optional<RecordedStep> set_switch_state_at_point(RecordingSession& s, double x, double y, std::uint64_t since,
                                                      bool switched_on) {
  if (!updates_allowed(s)) return std::nullopt;
  auto* step = step_for_report(s, x, y, since);
  if (!step || !step->element || step->element->switched) return std::nullopt;
  step->element->switched = switched_on;
  step->wording = capture::naming::switch_wording(std::move(step->wording), switched_on);
  return *step;
}

std::optional<RecordedStep> drag_step_at_point(RecordingSession& s, const std::optional<std::string>& place, double x,
                                               double y, std::uint8_t flag) {
  if (!updates_allowed(s)) return std::nullopt;
  auto* step = step_for_drag(s, x, y);
  if (!step) return std::nullopt;
  drag(*step, place, flag);
  return *step;
}

std::optional<RecordedStep> apply_parked_reports(RecordingSession& s, std::uint64_t now) {
  if (s.live.recorded_steps.empty()) return std::nullopt;
  const auto point = s.live.recorded_steps.back().click;
  bool changed = false;
  if (auto parked = std::exchange(s.pending_outcome, std::nullopt)) {
    if (elapsed(parked->parked_at, now) <= kParkedFor) {
      if (parked->click == point) {
        changed |= attach_outcome_at_point(s, point.x, point.y, parked->since, parked->outcome).has_value();
      } else {
        s.pending_outcome = parked;
      }
    }
  }
  if (auto parked = std::exchange(s.pending_drag, std::nullopt)) {
    if (elapsed(parked->parked_at, now) <= kParkedFor) {
      if (parked->click == point) {
        changed |= drag_step_at_point(s, parked->place, point.x, point.y, parked->flag).has_value();
      } else {
        s.pending_drag = parked;
      }
    }
  }
  if (!changed) return std::nullopt;
  return s.live.recorded_steps.back();
}

// ------------------------------------------------------------ engine side

void Engine::announce_step(AppHandle app, const RecordedStep& step) {
  json::Ordered event;
  event["step"] = manifest::build_message(captured_step_message(step, step.index));
  event["droppedClicks"] = flags_.dropped_total.load();
  event["ignoredClicks"] = flags_.ignored_total.load();
  event["bytes"] = flags_.bytes_total.load();
  n_->emit(app, "session://step", json::Value::parse(event.dump()));
  wake_manifest_saver(app);
}

bool Engine::fold_repeat_and_announce(AppHandle app, records::Point click, records::Kind kind, std::uint64_t time) {
  std::optional<RecordedStep> folded;
  {
    auto lock = lock_session();
    folded = fold_repeat_click(session_, click, kind, time);
  }
  if (!folded) return false;
  // The folded click is one the recording ignored.
  if (flags_.capture_phase.load() != 0) flags_.ignored_total.fetch_add(1, std::memory_order_acq_rel);
  announce_step(app, *folded);
  return true;
}

void Engine::attach_outcome_to_recent_step(AppHandle app, double x, double y, std::int64_t since,
                                           records::Outcome outcome) {
  std::optional<RecordedStep> changed;
  {
    auto lock = lock_session();
    const auto at = since_or_zero(since);
    bool matched = false;
    if (updates_allowed(session_)) {
      if (auto* step = step_for_report(session_, x, y, at)) {
        matched = true;
        changed = give_outcome(*step, outcome);
      }
    }
    // Only a report whose step has not come in yet waits for it; one that
    // found its step and changed nothing is dropped.
    if (!matched && flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::recording))
      session_.pending_outcome = PendingOutcome{{x, y}, at, outcome, platform::wall_ms_since_epoch()};
  }
  if (changed) announce_step(app, *changed);
}

void Engine::report_switch_state(AppHandle app, double x, double y, std::uint64_t since, bool switched_on) {
  std::optional<RecordedStep> changed;
  {
    auto lock = lock_session();
    changed = set_switch_state_at_point(session_, x, y, since, switched_on);
  }
  if (changed) announce_step(app, *changed);
}

void Engine::emit_drag_step(AppHandle app, std::optional<std::string> place, double x, double y, std::uint8_t flag) {
  std::optional<RecordedStep> changed;
  {
    auto lock = lock_session();
    changed = drag_step_at_point(session_, place, x, y, flag);
    if (!changed && flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::recording))
      session_.pending_drag = PendingDrag{std::move(place), {x, y}, flag, platform::wall_ms_since_epoch()};
  }
  if (changed) announce_step(app, *changed);
}

bool Engine::refresh_typing_step(AppHandle app, const storage::GuideStep& capture, std::string_view picture,
                                 RefreshRequest request, std::uint64_t capture_time) {
  std::optional<RecordedStep> renewed;
  std::string released;
  std::optional<manifest::EndReason> end;
  {
    auto lock = lock_session();
    auto& s = session_;
    if (!s.folder || request == RefreshRequest::none) return false;
    if (s.live.phase != SessionPhase::recording || s.live.recorded_steps.empty()) return false;
    auto& last = s.live.recorded_steps.back();
    if (request == RefreshRequest::timed && capture_time > saturating_sum(last.capturedAt, kTypingRefreshWindow))
      return false;
    if (last.wording.verb != Verb::type) return false;
    if (!same_place(last, capture, request == RefreshRequest::strict)) return false;

    std::uint64_t old_size = 0;
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(last.framePath, ec); !ec) old_size = size;
    auto saved = storage::save_step_frame(*s.folder, last.seq, picture);
    if (!saved || !*saved) return false;

    auto before = flags_.bytes_total.load(std::memory_order_acquire);
    while (!flags_.bytes_total.compare_exchange_weak(before, before > old_size ? before - old_size : 0,
                                                     std::memory_order_acq_rel)) {
    }
    const auto kept = flags_.bytes_total.fetch_add(picture.size(), std::memory_order_acq_rel);
    const auto free = storage::free_disk_bytes(*s.folder);
    if (s.live.recorded_steps.size() >= kStepCeiling) end = manifest::EndReason::stepCeiling;
    else if (kept + picture.size() > kSizeCeiling) end = manifest::EndReason::sizeCeiling;
    else if (free && *free < kLeastFreeWhileRecording) end = manifest::EndReason::diskFull;

    released = last.frame;
    const auto index = last.index;
    const auto seq = last.seq;
    auto frame_path = last.framePath;
    static_cast<storage::GuideStep&>(last) = capture;
    last.index = index;
    last.seq = seq;
    last.framePath = std::move(frame_path);
    renewed = last;
  }
  n_->release_frame_url(released);
  flags_.consecutive_failures.store(0, std::memory_order_release);
  announce_step(app, *renewed);
  if (end) request_end(app, *end);
  return true;
}

}  // namespace recorder::session
