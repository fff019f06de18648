// The tray's status line by phase, refusal and end, and the tooltip cut to
// fit, in English.

#include <gtest/gtest.h>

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

TrayView recording(std::uint64_t steps, bool paused = false, bool waiting = false) {
  return TrayView{Phase::recording, paused, steps, waiting, false, std::nullopt};
}
TrayView stopped(std::uint64_t steps, std::optional<EndReason> end = std::nullopt, bool damaged = false) {
  return TrayView{Phase::stopped, false, steps, false, damaged, end};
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
                   false, "Stopped, 1 step. It ended on its own. The recording panel could not be opened."}),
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
  EXPECT_EQ(recorder::tray::tray_view_of(view), (TrayView{Phase::stopped, false, 4, false, false, EndReason::diskFull}));
  EXPECT_EQ(recorder::tray::tray_view_of(json::Value()), TrayView{});
}

}  // namespace status_test
