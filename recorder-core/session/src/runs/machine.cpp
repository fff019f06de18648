#include "recorder/session/runs/machine.hpp"

namespace recorder::runs {

namespace {

using namespace std::chrono_literals;
using Phase = RunStepPhase;
using Tag = RunEventTag;

inline constexpr double kClickSlack = 6;

std::uint8_t outcome_byte(const std::optional<records::Outcome>& outcome) {
  if (!outcome) return kNoOutcome;
  return static_cast<std::uint8_t>(*outcome);
}

const RunStepFlags& current_flags(const RunStepMachine& m) {
  static const RunStepFlags none;
  return m.step < m.flags.size() ? m.flags[m.step] : none;
}

void enter_step(RunStepMachine& m, std::uint64_t index, RunInstant now) {
  if (index >= m.flags.size()) {
    m.phase = Phase::done;
    return;
  }
  m.step = index;
  if (m.flags[index].told) {
    m.phase = Phase::told;
  } else {
    m.phase = Phase::looking;
    m.since = now;
  }
}

void wait_for_outcome(RunStepMachine& m, RunInstant now) {
  m.phase = Phase::waiting;
  m.expected = current_flags(m).outcome;
  m.since = now;
}

void look_again(RunStepMachine& m, RunInstant now) {
  m.phase = Phase::looking;
  m.since = now;
}

void show(RunStepMachine& m, const records::Rect& r) {
  m.phase = Phase::showing;
  m.shown = r;
}

// The phase table; an event not named for a phase changes nothing.
void apply_table(RunStepMachine& m, const RunEvent& e, RunInstant now) {
  const auto tag = e.tag;
  switch (m.phase) {
    case Phase::loading:
      if (tag == Tag::start) enter_step(m, 0, now);
      return;
    case Phase::looking:
      if (tag == Tag::found) show(m, e.rect);
      else if ((tag == Tag::away || tag == Tag::tick) && elapsed_since(m.since, now) >= 3s)
        m.phase = m.lastWasAway ? Phase::away : Phase::notFound;
      else if (tag == Tag::keepLooking) look_again(m, now);
      else if (tag == Tag::closed) m.phase = Phase::closed;
      else if (tag == Tag::absent) m.phase = Phase::absent;
      return;
    case Phase::showing:
      if (tag == Tag::found) show(m, e.rect);
      else if (tag == Tag::notSeen || tag == Tag::away) look_again(m, now);
      else if (tag == Tag::closed) m.phase = Phase::closed;
      else if (tag == Tag::absent) m.phase = Phase::absent;
      else if (tag == Tag::click && !m.paused && !current_flags(m).typing &&
               inside_grown(m.shown, e.rect.x, e.rect.y, kClickSlack))
        wait_for_outcome(m, now);
      return;
    case Phase::notFound:
      if (tag == Tag::found) show(m, e.rect);
      else if (tag == Tag::away) m.phase = Phase::away;
      else if (tag == Tag::keepLooking) look_again(m, now);
      else if (tag == Tag::closed) m.phase = Phase::closed;
      else if (tag == Tag::absent) m.phase = Phase::absent;
      return;
    case Phase::closed:
      if (tag == Tag::notSeen || tag == Tag::away || tag == Tag::keepLooking) look_again(m, now);
      else if (tag == Tag::found) show(m, e.rect);
      else if (tag == Tag::absent) m.phase = Phase::absent;
      return;
    case Phase::away:
      if (tag == Tag::found) show(m, e.rect);
      else if (tag == Tag::notSeen || tag == Tag::keepLooking) look_again(m, now);
      else if (tag == Tag::closed) m.phase = Phase::closed;
      else if (tag == Tag::absent) m.phase = Phase::absent;
      return;
    case Phase::absent:
      return;
    case Phase::told:
      if (tag == Tag::keysPressed && !m.paused) {
        m.phase = Phase::keysPressed;
        m.since = now;
      }
      return;
    case Phase::keysPressed:
      if (tag == Tag::tick && elapsed_since(m.since, now) >= 300ms) enter_step(m, m.step + 1, now);
      return;
    case Phase::waiting:
      if (tag == Tag::tick) {
        const auto wait = m.expected != kNoOutcome ? std::chrono::nanoseconds(2s) : std::chrono::nanoseconds(400ms);
        if (elapsed_since(m.since, now) >= wait) enter_step(m, m.step + 1, now);
      } else if (tag == Tag::outcomeSeen && m.expected != kNoOutcome) {
        enter_step(m, m.step + 1, now);
      }
      return;
    case Phase::done:
    case Phase::stopped:
      return;
  }
}

// Steps 1 to 4; the commit follows in advance_run_step.
void apply_event(RunStepMachine& m, const RunEvent& e, RunInstant now) {
  const auto tag = e.tag;
  switch (tag) {
    case Tag::found:
    case Tag::notSeen:
    case Tag::keepLooking:
    case Tag::closed:
    case Tag::absent: m.lastWasAway = false; break;
    case Tag::away: m.lastWasAway = true; break;
    case Tag::typed:
      if (!m.paused && (m.phase == Phase::looking || m.phase == Phase::showing || m.phase == Phase::notFound) &&
          current_flags(m).typing)
        m.lastTyped = now;
      break;
    case Tag::pause:
      if (m.phase != Phase::done && m.phase != Phase::stopped) m.paused = true;
      break;
    case Tag::resume: m.paused = false; break;
    case Tag::stop: m.phase = m.phase == Phase::done ? Phase::done : Phase::stopped; return;
    default: break;
  }

  if (is_step_phase(m.phase)) {
    if (tag == Tag::back) {
      if (m.step > 0) enter_step(m, m.step - 1, now);
      return;
    }
    if (tag == Tag::next) {
      if (m.phase == Phase::showing && current_flags(m).typing) wait_for_outcome(m, now);
      else enter_step(m, m.step + 1, now);
      return;
    }
    if (tag == Tag::targetClicked) {
      if (m.paused) return;
      if (m.phase == Phase::looking || m.phase == Phase::notFound) {
        wait_for_outcome(m, now);
        return;
      }
    }
  }

  if (!m.paused && (m.phase == Phase::looking || m.phase == Phase::showing || m.phase == Phase::notFound) &&
      current_flags(m).typing && m.lastTyped &&
      (tag == Tag::typingEnded || (tag == Tag::tick && elapsed_since(*m.lastTyped, now) >= 1500ms))) {
    wait_for_outcome(m, now);
    return;
  }

  apply_table(m, e, now);
}

}  // namespace

bool is_step_phase(RunStepPhase phase) { return phase >= Phase::looking && phase <= Phase::waiting; }

answers::RunPhase card_phase_of(RunStepPhase phase) {
  using P = answers::RunPhase;
  switch (phase) {
    case Phase::loading: return P::loading;
    case Phase::looking: return P::looking;
    case Phase::showing: return P::showing;
    case Phase::notFound: return P::notFound;
    case Phase::closed: return P::closed;
    case Phase::away: return P::away;
    case Phase::absent: return P::absent;
    case Phase::told:
    case Phase::keysPressed: return P::told;
    case Phase::waiting: return P::waiting;
    case Phase::done:
    case Phase::stopped: return P::done;
  }
  return P::loading;
}

std::chrono::nanoseconds elapsed_since(RunInstant since, RunInstant now) {
  if (now <= since) return std::chrono::nanoseconds::zero();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - since);
}

bool inside_grown(const records::Rect& r, double x, double y, double slack) {
  return x >= r.x - slack && x <= r.x + r.width + slack && y >= r.y - slack && y <= r.y + r.height + slack;
}

std::vector<RunStepFlags> run_step_flags(const std::vector<JourneyPayload>& steps) {
  std::vector<RunStepFlags> out;
  out.reserve(steps.size());
  for (const auto& s : steps)
    out.push_back(RunStepFlags{s.kind == JourneyStepKind::typing, s.kind == JourneyStepKind::told,
                               outcome_byte(s.outcome)});
  return out;
}

RunStepMachine make_run_step_machine(const std::vector<JourneyPayload>& steps) {
  RunStepMachine m;
  m.flags = run_step_flags(steps);
  return m;
}

void advance_run_step(RunStepMachine& m, const RunEvent& event, RunInstant now) {
  const auto was = m.phase;
  const auto step = m.step;
  apply_event(m, event, now);
  if (is_step_phase(was) != is_step_phase(m.phase) || step != m.step) {
    m.lastTyped.reset();
    m.lastWasAway = false;
  }
}

}  // namespace recorder::runs
