// The tray's status line by phase, refusal and end, and the tooltip cut to
// fit, in English.

#include <gtest/gtest.h>

#include <array>

#include "recorder/session/tray/status.hpp"
#include "testkit/case_name.hpp"

namespace status_test {

using recorder::manifest::EndReason;
using recorder::tray::Phase;
using recorder::tray::TrayView;

struct StatusCase {
  const char* what;
  TrayView view;
  std::optional<std::string> refusal;
  bool panel_made;
  bool under_way;
  const char* status;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, ReadsAsTheUserSeesIt) {
  const auto& c = GetParam();
  EXPECT_EQ(recorder::tray::tray_status_text(c.view, c.refusal, c.panel_made, c.under_way,
                                             contracts::UiLanguage::en),
            c.status);
}

TrayView in_phase(Phase phase, std::uint64_t steps) {
  TrayView view;
  view.phase = phase;
  view.step_count = steps;
  return view;
}
TrayView recording(std::uint64_t steps, bool paused = false, bool waiting = false) {
  auto view = in_phase(Phase::recording, steps);
  view.paused = paused;
  view.waiting_for_system = waiting;
  return view;
}
TrayView stopped(std::uint64_t steps, std::optional<EndReason> end = std::nullopt, bool damaged = false) {
  auto view = in_phase(Phase::stopped, steps);
  view.damaged = damaged;
  view.ended_because = end;
  return view;
}
// The same with clicks lost, by reason in the order of the drop reasons.
TrayView losing(TrayView view, std::array<std::uint64_t, 8> by) {
  view.dropped_by = by;
  for (auto n : by) view.dropped += n;
  return view;
}
TrayView finishing(std::uint64_t steps, std::uint64_t left) {
  auto view = recording(steps);
  view.finishing_left = left;
  return view;
}

INSTANTIATE_TEST_SUITE_P(
    Phases, StatusLine,
    ::testing::Values(
        StatusCase{"idle", {}, std::nullopt, true, false, "Not recording"},
        StatusCase{"idle during the countdown with a refusal", {}, "No display.", true, true,
                   "About to start recording"},
        StatusCase{"idle after a refused start", {}, "No display.", true, false, "Could not start. No display."},
        StatusCase{"recording with no steps", recording(0), std::nullopt, true, false, "Recording, no steps yet"},
        StatusCase{"recording with one step", recording(1), std::nullopt, true, false, "Recording, 1 step"},
        StatusCase{"a refusal is not shown while recording", recording(2), "No display.", true, false,
                   "Recording, 2 steps"},
        StatusCase{"paused", recording(3, true), std::nullopt, true, false, "Paused, 3 steps"},
        StatusCase{"waiting for the system", recording(2, false, true), std::nullopt, true, false,
                   "Waiting for Windows to allow screen capture, 2 steps"},
        StatusCase{"stopped after the disk filled with a refusal", stopped(12, EndReason::diskFull), "No display.",
                   true, false, "Stopped, 12 steps. This PC is nearly out of space. Could not start. No display."},
        StatusCase{"stopped with an unreadable recording", stopped(2, EndReason::other, true), std::nullopt, true,
                   false, "Stopped, 2 steps. The last recording could not be opened."},
        StatusCase{"idle without the recording bar", {}, std::nullopt, false, false,
                   "Not recording. The recording panel could not be opened."},
        StatusCase{"stopped on its own without the recording bar", stopped(1, EndReason::other), std::nullopt, false,
                   false, "Stopped, 1 step. It ended on its own. The recording panel could not be opened."},
        // Lost clicks, counted as the bar, Review and Home count them, each
        // reason in its own words.
        StatusCase{"recording with clicks lost for two reasons", losing(recording(4), {0, 0, 0, 2, 0, 1, 0, 0}),
                   std::nullopt, true, false,
                   "Recording, 4 steps. 3 clicks could not be recorded: masking could not keep up (2), made after "
                   "the recording was finished (1)"},
        StatusCase{"finishing the steps of the clicks made before the stop", finishing(4, 3), std::nullopt, true,
                   false, "Finishing 3 steps"},
        StatusCase{"ended as screenshots that could not be masked", losing(stopped(0, EndReason::screenshotsFailing),
                                                                           {0, 0, 3, 0, 0, 0, 0, 0}),
                   std::nullopt, true, false,
                   "Stopped, no steps yet. Screenshots could not be masked. 3 clicks could not be recorded"},
        StatusCase{"ended as screenshots neither taken nor masked, one more lost after",
                   losing(stopped(2, EndReason::screenshotsFailing), {0, 1, 2, 0, 0, 1, 0, 0}), std::nullopt, true,
                   false,
                   "Stopped, 2 steps. Screenshots could not be taken or masked. 4 clicks could not be recorded: "
                   "made after the recording was finished (1)"},
        StatusCase{"ended as screenshots that could not be taken", losing(stopped(1, EndReason::screenshotsFailing),
                                                                          {0, 3, 0, 0, 0, 0, 0, 0}),
                   std::nullopt, true, false,
                   "Stopped, 1 step. Screenshots could not be taken. 3 clicks could not be recorded"}),
    testkit::named_by_what);

struct TooltipCase {
  const char* what;
  std::string status;
  std::string tooltip;
};

class Tooltip : public ::testing::TestWithParam<TooltipCase> {};

TEST_P(Tooltip, FitsInLessThan128Units) {
  EXPECT_EQ(recorder::tray::tray_tooltip_text(GetParam().status), GetParam().tooltip);
}

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Tooltip,
    ::testing::Values(
        TooltipCase{"127 units stay whole", times("a", 127), times("a", 127)},
        TooltipCase{"128 units without a space are cut after 126", times("a", 128), times("a", 126) + "…"},
        TooltipCase{"a long status is cut at its last space", times("word ", 30), times("word ", 24) + "word…"},
        TooltipCase{"a cut ending in a comma loses it", times("a", 120) + ", " + times("b", 10), times("a", 120) + "…"},
        TooltipCase{"characters above the basic plane count two units", times("😀", 63) + "a", times("😀", 63) + "a"},
        TooltipCase{"a pair is never split", times("😀", 64), times("😀", 63) + "…"}),
    testkit::named_by_what);

TEST(StatusJoin, AddsASpaceAfterAFullStopElseAStop) {
  EXPECT_EQ(recorder::tray::join_status("Done.", "Next"), "Done. Next");
  EXPECT_EQ(recorder::tray::join_status("Done", "Next"), "Done. Next");
  EXPECT_EQ(recorder::tray::join_status("", "Next"), ". Next");
}

TEST(RefusalShown, UntilThePhaseItWasMadeInIsLeft) {
  EXPECT_TRUE(recorder::tray::refusal_shown(Phase::idle, false));
  EXPECT_FALSE(recorder::tray::refusal_shown(Phase::recording, false));
  EXPECT_FALSE(recorder::tray::refusal_shown(Phase::stopped, false));
  EXPECT_TRUE(recorder::tray::refusal_shown(Phase::stopped, true));
  EXPECT_FALSE(recorder::tray::refusal_shown(Phase::idle, true));
}

TEST(TrayView, ReadsTheSessionsView) {
  const auto view = json::Value::parse(
      R"({"state":{"phase":"stopped","stepCount":4},"endedBecause":"diskFull","damaged":null,"waitingForMacos":false})");
  EXPECT_EQ(recorder::tray::tray_view_of(view), stopped(4, EndReason::diskFull));
  EXPECT_EQ(recorder::tray::tray_view_of(json::Value()), TrayView{});
  const auto lost = json::Value::parse(
      R"({"state":{"phase":"recording","stepCount":1,"paused":false},"droppedClicks":3,)"
      R"("droppedBy":{"behind":0,"noScreenshot":0,"notRedacted":1,"redactionBehind":2,"notSaved":0,)"
      R"("afterStop":0,"notAllowed":0,"asAdministrator":0},"finishing":{"left":2,"total":5}})");
  auto expected = losing(finishing(1, 2), {0, 0, 1, 2, 0, 0, 0, 0});
  EXPECT_EQ(recorder::tray::tray_view_of(lost), expected);
}

}  // namespace status_test
