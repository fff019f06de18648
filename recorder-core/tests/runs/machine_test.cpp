#include <gtest/gtest.h>

#include <functional>

#include "recorder/session/runs/machine.hpp"
#include "testkit/case_name.hpp"

namespace machine_test {

using namespace recorder::runs;
using namespace std::chrono_literals;
using Phase = RunStepPhase;
using Tag = RunEventTag;

const RunInstant t0 = RunInstant{} + 100s;

// Steps: 0 a click opening a dialog, 1 typing, 2 told, 3 a click opening
// nothing.
RunStepMachine started() {
  RunStepMachine m;
  m.flags = {{false, false, 0}, {true, false, kNoOutcome}, {false, true, kNoOutcome}, {false, false, kNoOutcome}};
  advance_run_step(m, Tag::start, t0);
  return m;
}

const recorder::records::Rect kControl{100, 100, 20, 10};

struct Move {
  RunEvent event;
  std::chrono::nanoseconds at;
};
struct MachineCase {
  const char* what;
  std::uint64_t step;  // entered by next presses before the moves
  std::vector<Move> moves;
  Phase phase;
  std::uint64_t end_step;
};
class Machine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(Machine, EndsWhereTheTableSays) {
  const auto& c = GetParam();
  auto m = started();
  for (std::uint64_t i = 0; i < c.step; ++i) advance_run_step(m, Tag::next, t0);
  for (const auto& move : c.moves) advance_run_step(m, move.event, t0 + move.at);
  EXPECT_EQ(m.phase, c.phase) << c.what;
  EXPECT_EQ(m.step, c.end_step) << c.what;
}

const auto found = RunEvent::found(kControl);

INSTANTIATE_TEST_SUITE_P(
    Runs, Machine,
    ::testing::Values(
        MachineCase{"back at the first step", 0, {{Tag::back, 0s}}, Phase::looking, 0},
        MachineCase{"next past the last step", 3, {{Tag::next, 0s}}, Phase::done, 3},
        MachineCase{"next on a shown typing step waits", 1, {{found, 0s}, {Tag::next, 0s}}, Phase::waiting, 1},
        MachineCase{"without an outcome it moves on after 0.4 s", 1,
                    {{found, 0s}, {Tag::next, 0s}, {Tag::tick, 399ms}, {Tag::tick, 400ms}}, Phase::told, 2},
        MachineCase{"with an outcome it waits 2 s", 0,
                    {{found, 0s}, {RunEvent::click(126, 116), 0s}, {Tag::tick, 1999ms}}, Phase::waiting, 0},
        MachineCase{"after 2 s it moves on", 0,
                    {{found, 0s}, {RunEvent::click(126, 116), 0s}, {Tag::tick, 2s}}, Phase::looking, 1},
        MachineCase{"the outcome moves on at once", 0,
                    {{found, 0s}, {RunEvent::click(94, 94), 0s}, {Tag::outcomeSeen, 1ms}}, Phase::looking, 1},
        MachineCase{"a click 6.01 outside misses", 0, {{found, 0s}, {RunEvent::click(126.01, 105), 0s}}, Phase::showing, 0},
        MachineCase{"a click on a typing control does not finish it", 1,
                    {{found, 0s}, {RunEvent::click(110, 105), 0s}}, Phase::showing, 1},
        MachineCase{"typing finishes 1.5 s after the last key", 1,
                    {{found, 0s}, {Tag::typed, 0s}, {Tag::tick, 1499ms}, {Tag::tick, 1500ms}}, Phase::waiting, 1},
        MachineCase{"typing ended finishes at once", 1, {{Tag::typed, 0s}, {Tag::typingEnded, 1ms}}, Phase::waiting, 1},
        MachineCase{"typing while paused is not counted", 1,
                    {{Tag::pause, 0s}, {Tag::typed, 0s}, {Tag::resume, 0s}, {Tag::tick, 2s}}, Phase::looking, 1},
        MachineCase{"not found only after 3 s", 0, {{Tag::tick, 2999ms}}, Phase::looking, 0},
        MachineCase{"not found at 3 s", 0, {{Tag::tick, 3s}}, Phase::notFound, 0},
        MachineCase{"away at 3 s after away", 0, {{Tag::away, 3s}}, Phase::away, 0},
        MachineCase{"keep looking restarts the 3 s", 0, {{Tag::keepLooking, 2s}, {Tag::tick, 4s}}, Phase::looking, 0},
        MachineCase{"stop in done stays done", 3, {{Tag::next, 0s}, {Tag::stop, 0s}}, Phase::done, 3},
        MachineCase{"stop elsewhere stops", 0, {{Tag::stop, 0s}}, Phase::stopped, 0},
        MachineCase{"found changes nothing when absent", 0, {{Tag::absent, 0s}, {found, 0s}}, Phase::absent, 0},
        MachineCase{"next leaves absent", 0, {{Tag::absent, 0s}, {Tag::next, 0s}}, Phase::looking, 1},
        MachineCase{"keys pressed move on after 300 ms", 2,
                    {{Tag::keysPressed, 0s}, {Tag::tick, 299ms}, {Tag::tick, 300ms}}, Phase::looking, 3},
        MachineCase{"keys pressed while paused do nothing", 2, {{Tag::pause, 0s}, {Tag::keysPressed, 0s}}, Phase::told, 2},
        MachineCase{"a picked match waits for the outcome", 0, {{Tag::tick, 3s}, {Tag::targetClicked, 3s}}, Phase::waiting, 0},
        MachineCase{"a picked match while paused does nothing", 0, {{Tag::pause, 0s}, {Tag::targetClicked, 0s}},
                    Phase::looking, 0}),
    testkit::NamedByWhat{});

TEST(MachineRules, PauseDoneAndTheCommit) {
  auto m = started();
  advance_run_step(m, Tag::away, t0);
  EXPECT_TRUE(m.lastWasAway);
  advance_run_step(m, Tag::next, t0);
  EXPECT_FALSE(m.lastWasAway);  // a new step forgets it

  for (int i = 0; i < 3; ++i) advance_run_step(m, Tag::next, t0);
  ASSERT_EQ(m.phase, Phase::done);
  advance_run_step(m, Tag::pause, t0);
  EXPECT_FALSE(m.paused);

  // A since later than now counts as no time.
  auto late = started();
  late.since = t0 + 10s;
  advance_run_step(late, Tag::tick, t0 + 5s);
  EXPECT_EQ(late.phase, Phase::looking);

  EXPECT_EQ(card_phase_of(Phase::keysPressed), recorder::answers::RunPhase::told);
  EXPECT_EQ(card_phase_of(Phase::stopped), recorder::answers::RunPhase::done);
}

}  // namespace machine_test
