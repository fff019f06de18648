// Clicks the program could not record, told where a user without a tray
// host sees them: the real program on the GTK shell and the X11 desktop
// records the fixture app's window while its masking fails every frame, so
// no click's picture can be kept. After the first lost click the recording
// bar shows the count; the third in a row ends the recording by itself, and
// Review and Home's last-recording line say why and how many were lost.
// And a click is not lost for a recogniser that cannot read its frame: with
// the recogniser stalled, the click still becomes a step, its picture
// blurred whole, and Review says so above it. Each run is a process of its
// own, as a start is once per process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fixture_child.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/masking/test_failure.hpp"
#include "recorder/ocr/capture/ocr/test_allowance.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace lost_clicks_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_LOST_CLICKS_RUN";
constexpr const char* kFinishStep = "VORSEL_FINISH_KEEPS_RUN";
constexpr const char* kCoveredStep = "VORSEL_COVERED_STEP_RUN";

std::string text_of(const std::string& answer) {
  auto tree = json::parse_tree(answer);
  return tree.ok() && tree->is_string() ? tree->get<std::string>() : "";
}

std::uint64_t dropped() { return recorder::session::session_flags().dropped_total.load(); }

// The accounting the recording's manifest keeps, as written to its folder.
json::Value manifest_accounting(const json::Value& view) {
  if (!view["folder"].is_string()) return {};
  std::ifstream in(std::filesystem::path(view["folder"].get<std::string>()) / "manifest.json");
  std::stringstream text;
  text << in.rdbuf();
  auto tree = json::parse_tree(text.str());
  return tree.ok() ? (*tree)["recording"]["accounting"] : json::Value();
}

// The fixture up, the panels made, its Save button found, and a recording
// started from Home and past its countdown.
void start_recording(vorsel::e2e::PageSteps& steps, Shell& shell, vorsel::e2e::FixtureChild& fixture,
                     vorsel::e2e::PageCall& start, std::optional<platform::desktop::Rect>& save) {
  steps.native("the fixture shows its main window", [&] { return fixture.line("window main ").has_value(); });
  steps.native("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  steps.native("the fixture tells where its Save button is", [&] {
    if (!save) fixture.ask_where("tool-save");
    save = fixture.where("tool-save");
    return save.has_value();
  });
  steps.native("the Home page starts a recording", [&] { return start.answered(shell); });
  steps.native("the countdown is over", [] {
    g_usleep(500'000);
    return true;
  });
}

TEST(LostClicksEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LostClicksEndToEnd.TheBarReviewAndHomeSayWhatWasLost";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto& engine = recorder::session::session_service();
  recorder::masking::fail_masking_for_tests(true);

  ::setenv("NO_AT_BRIDGE", "1", 1);
  vorsel::e2e::FixtureChild fixture;
  ASSERT_TRUE(fixture.start());

  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall review("home", "open_review", R"({"index":null})");
  std::optional<platform::desktop::Rect> save;
  std::string bar, home_line, notices;
  json::Value view;
  vorsel::e2e::PageSteps steps(150s);
  start_recording(steps, shell, fixture, start, save);
  // One click on the fixture's Save button, then the wait for it to be
  // counted lost; clicked again only when nothing was counted for a while
  // (a click the desktop did not deliver).
  auto click_until_lost = [&](std::uint64_t lost) {
    auto clicked_at = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    steps.native("click " + std::to_string(lost) + " is lost", [&, lost, clicked_at] {
      if (dropped() >= lost) return true;
      if (!*clicked_at || std::chrono::steady_clock::now() - **clicked_at > 15s) {
        vorsel::e2e::xtest_click(save->x + save->width / 2, save->y + save->height / 2);
        *clicked_at = std::chrono::steady_clock::now();
      }
      return false;
    });
  };
  click_until_lost(1);
  steps.in_page("the bar shows the lost click", "overlay", R"JS(
    const lost = document.querySelector('.qm-bar__lost');
    return lost ? lost.title : null;
  )JS",
                [&](const std::string& a) {
                  bar = text_of(a);
                  return !bar.empty();
                });
  click_until_lost(2);
  click_until_lost(3);
  steps.native("the recording ends by itself", [&] {
    view = engine.build_session_view();
    return view["state"]["phase"] == "stopped";
  });
  steps.in_page("Home's last recording tells what was lost", "home", R"JS(
    const loss = document.querySelector('.qm-home__last-loss');
    return loss ? loss.textContent : null;
  )JS",
                [&](const std::string& a) {
                  home_line = text_of(a);
                  return !home_line.empty();
                });
  steps.native("Review is asked for", [&] { return review.answered(shell); });
  steps.in_page("Review tells what was lost", "main", R"JS(
    const box = document.querySelector('.qm-review__notices');
    return box && box.textContent ? box.textContent : null;
  )JS",
                [&](const std::string& a) {
                  notices = text_of(a);
                  return !notices.empty();
                });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(steps.failed, "") << dropped() << " dropped; " << view.dump();
  EXPECT_EQ(code, 0);

  // Taken but not masked: the bar says why, and the end says so too.
  EXPECT_EQ(bar, "1 click could not be recorded: the screenshot could not be masked");
  EXPECT_EQ(view["endedBecause"], "screenshotsFailing") << view.dump();
  EXPECT_EQ(view["state"]["stepCount"], 0) << view.dump();
  EXPECT_EQ(dropped(), 3u);
  const std::string said = "Screenshots could not be masked. 3 clicks could not be recorded";
  EXPECT_EQ(home_line, said);
  EXPECT_EQ(notices, said);
  // One count everywhere: the one the manifest keeps.
  const auto accounting = manifest_accounting(view);
  EXPECT_EQ(accounting["dropped"], 3) << accounting.dump();
  EXPECT_EQ(accounting["droppedBy"]["notRedacted"], 3) << accounting.dump();
  EXPECT_EQ(view["droppedClicks"], accounting["dropped"]);
}

// Finish pressed right after clicks made faster than their pictures can be
// masked: the bar says how many steps are still being finished, every
// click becomes a step, and nothing is counted lost.
TEST(LostClicksEndToEnd, FinishRun) {
  if (!std::getenv(kFinishStep)) GTEST_SKIP() << "a step of LostClicksEndToEnd.FinishKeepsTheClicksThatWait";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto& engine = recorder::session::session_service();
  // Longer than a finish used to wait for a step before it gave the rest up.
  recorder::steps::slow_masking_for_tests(8500ms);

  ::setenv("NO_AT_BRIDGE", "1", 1);
  vorsel::e2e::FixtureChild fixture;
  ASSERT_TRUE(fixture.start());

  constexpr int kClicks = 3;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::optional<platform::desktop::Rect> save;
  std::string finishing;
  json::Value view;
  vorsel::e2e::PageSteps steps(150s);
  start_recording(steps, shell, fixture, start, save);
  // Clicks a second apart, the user's pace whatever the program does: each
  // takes longer than that to mask.
  for (int i = 0; i < kClicks; ++i) {
    steps.native("click " + std::to_string(i + 1), [&, i] {
      if (i > 0) g_usleep(1'000'000);
      vorsel::e2e::xtest_click(save->x + save->width / 2, save->y + save->height / 2);
      return true;
    });
  }
  steps.native("the bar's Finish is pressed", [&] {
    (void)stop.answered(shell);
    return true;
  });
  steps.in_page("the bar says how many steps are still being finished", "overlay", R"JS(
    const bar = document.querySelector('.qm-bar__finishing');
    return bar ? bar.getAttribute('aria-label') : null;
  )JS",
                [&](const std::string& a) {
                  finishing = text_of(a);
                  return !finishing.empty();
                });
  steps.native("the recording stops with its steps", [&] {
    view = engine.build_session_view();
    return view["state"]["phase"] == "stopped";
  });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(steps.failed, "") << dropped() << " dropped; " << view.dump();
  EXPECT_EQ(code, 0);

  EXPECT_TRUE(finishing.starts_with("Finishing ")) << finishing;
  EXPECT_EQ(view["state"]["stepCount"], kClicks) << view.dump();
  EXPECT_EQ(view["droppedClicks"], 0) << view.dump();
  EXPECT_TRUE(view["finishing"].is_null()) << view.dump();
  const auto accounting = manifest_accounting(view);
  EXPECT_EQ(accounting["dropped"], 0) << accounting.dump();
  EXPECT_EQ(accounting["captured"], kClicks) << accounting.dump();
}

TEST(LostClicksEndToEnd, FinishKeepsTheClicksThatWait) {
  if (std::getenv(kFinishStep) || std::getenv(kStep) || std::getenv(kCoveredStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  EXPECT_EQ(vorsel::e2e::run_x11_program("LostClicksEndToEnd.FinishRun", kFinishStep, "finish-keeps"), 0);
}

TEST(LostClicksEndToEnd, CoveredRun) {
  if (!std::getenv(kCoveredStep)) GTEST_SKIP() << "a step of LostClicksEndToEnd.AStalledRecogniserGivesAStepCoveredWhole";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto& engine = recorder::session::session_service();
  // A read that finishes nothing for 2 s is given up; every click's read
  // stalls.
  recorder::capture::ocr::set_ocr_allowance_for_tests([](bool) { return std::chrono::nanoseconds(2s); });
  recorder::capture::ocr::stall_ocr_for_tests(true);

  ::setenv("NO_AT_BRIDGE", "1", 1);
  vorsel::e2e::FixtureChild fixture;
  ASSERT_TRUE(fixture.start());

  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::optional<platform::desktop::Rect> save;
  std::string note;
  json::Value view;
  vorsel::e2e::PageSteps steps(120s);
  start_recording(steps, shell, fixture, start, save);
  // Clicked again only when no step came for a while (a click the desktop
  // did not deliver).
  auto clicked_at = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  steps.native("the click on Save becomes a step", [&, clicked_at] {
    view = engine.build_session_view();
    if (view["state"].value("stepCount", 0) >= 1) return true;
    if (!*clicked_at || std::chrono::steady_clock::now() - **clicked_at > 15s) {
      vorsel::e2e::xtest_click(save->x + save->width / 2, save->y + save->height / 2);
      *clicked_at = std::chrono::steady_clock::now();
    }
    return false;
  });
  steps.native("the bar's page stops the recording", [&] { return stop.answered(shell); });
  steps.in_page("Review says the step's text could not be read", "main", R"JS(
    const note = document.querySelector('.qm-review__editor .qm-review__unread');
    return note ? note.textContent : null;
  )JS",
                [&](const std::string& a) {
                  note = text_of(a);
                  return !note.empty();
                });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(steps.failed, "") << dropped() << " dropped; " << view.dump();
  EXPECT_EQ(code, 0);

  EXPECT_EQ(note, "The text on this screenshot could not be read, so it was blurred whole.");
  EXPECT_EQ(dropped(), 0u) << view.dump();
  const std::filesystem::path folder = view.value("folder", "");
  auto manifest = json::parse_tree(vorsel::e2e::file_text(folder / "manifest.json"));
  ASSERT_TRUE(manifest.ok()) << folder;
  const json::Value& step = (*manifest)["steps"][0];
  EXPECT_EQ(step["textUnread"], true) << step.dump();
  ASSERT_TRUE(step["redactions"].is_array()) << step.dump();
  bool whole = false;
  for (const auto& mark : step["redactions"]) {
    whole = whole || (mark.value("kind", "") == "other" && mark.value("x", -1) == 0 && mark.value("y", -1) == 0 &&
                      mark.value("width", 0) == step["frame"].value("pixelWidth", -1) &&
                      mark.value("height", 0) == step["frame"].value("pixelHeight", -1));
  }
  EXPECT_TRUE(whole) << step.dump();
}

TEST(LostClicksEndToEnd, AStalledRecogniserGivesAStepCoveredWhole) {
  if (std::getenv(kCoveredStep) || std::getenv(kStep) || std::getenv(kFinishStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  EXPECT_EQ(vorsel::e2e::run_x11_program("LostClicksEndToEnd.CoveredRun", kCoveredStep, "covered-step"), 0);
}

TEST(LostClicksEndToEnd, TheBarReviewAndHomeSayWhatWasLost) {
  if (std::getenv(kStep) || std::getenv(kFinishStep) || std::getenv(kCoveredStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  EXPECT_EQ(vorsel::e2e::run_x11_program("LostClicksEndToEnd.OneRun", kStep, "lost-clicks"), 0);
}

}  // namespace lost_clicks_e2e_test
