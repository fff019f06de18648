// The first click of a recording on a dense screen: the real program on the
// GTK shell and the X11 desktop records the fixture app's editor page (a
// screen of text in five languages, personal details on every line), and a
// user clicks into the text a second after the countdown. That click
// becomes a step, as any later one would: the reading started during the
// countdown and the first read's own allowance are there for it. The run
// is a process of its own, as a start is once per process.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_child.hpp"
#include "harness.hpp"
#include "json/value.hpp"
#include "page_call.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/session/engine.hpp"
#include "recording_manifests.hpp"
#include "script.hpp"
#include "testkit/temp_folder.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace first_click_e2e_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kStep = "VORSEL_FIRST_CLICK_RUN";

std::uint64_t dropped() { return recorder::session::session_flags().dropped_total.load(); }

TEST(FirstClickEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of FirstClickEndToEnd.AClickASecondAfterTheCountdownOnADensePageBecomesAStep";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");

  ::setenv("NO_AT_BRIDGE", "1", 1);
  std::unique_ptr<e2e::desktop::Fixture> page;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  Clock::time_point counted_down, clicked;
  std::optional<long> step_after_ms;
  vorsel::e2e::Script script;
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("the editor's page is on screen", [&] {
    page = e2e::desktop::Fixture::start({"--editor"});
    return page != nullptr;
  });
  vorsel::e2e::start_from_home_timed(script, shell, start, [&] { counted_down = Clock::now(); });
  script.then("a second later the user clicks into the text", [&] {
    if (Clock::now() - counted_down < 1s) return false;
    clicked = Clock::now();
    vorsel::e2e::xtest_click(360, 330);
    return true;
  });
  // Waits for the click to become a step or to be counted lost, whichever
  // comes first; the first read's allowance bounds it.
  script.then("the click becomes a step or is lost", [&] {
    if (vorsel::e2e::step_files_under(data) > 0) {
      step_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count();
      return true;
    }
    return dropped() > 0 || Clock::now() - clicked > 100s;
  });
  // The manifest lists a step just after its picture is written. A step
  // whose page was read has marks of what it found; one whose read did not
  // finish is covered by marks of kind `other` alone.
  std::vector<std::string> kinds;
  bool listed = false;
  script.then("the manifest lists the step", [&] {
    vorsel::e2e::each_recording_manifest([&](json::Value& manifest) {
      if (!manifest["steps"].is_array() || manifest["steps"].empty()) return;
      listed = true;
      for (auto& mark : manifest["steps"][0]["redactions"]) kinds.push_back(mark.value("kind", ""));
    });
    return listed || !step_after_ms || Clock::now() - clicked > 110s;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.then("the page is closed", [&] {
    page.reset();
    return true;
  });
  script.start(shell, 180s);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  auto view = recorder::session::session_service().build_session_view();
  EXPECT_TRUE(step_after_ms.has_value()) << "the first click made no step: " << dropped() << " dropped; "
                                         << view["droppedBy"].dump();
  EXPECT_EQ(dropped(), 0u) << view["droppedBy"].dump();
  if (!step_after_ms) return;
  std::fprintf(stderr, "the first click's step file came %ld ms after it\n", *step_after_ms);
  EXPECT_TRUE(listed);
  EXPECT_NE(std::count_if(kinds.begin(), kinds.end(), [](const std::string& kind) { return kind != "other"; }), 0)
      << "the page was covered, not read: " << kinds.size() << " marks, all of kind other";
}

// The recording reads a screen full of text, so it also shows that what a
// recording leaves on standard error is the program's and this test's
// alone: the recogniser's tables of its inner figures and other libraries'
// traces are switched off where they start.
TEST(FirstClickEndToEnd, AClickASecondAfterTheCountdownOnADensePageBecomesAStep) {
  if (std::getenv(kStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  testkit::TempFolder folder;
  const std::filesystem::path written = folder.path() / "standard-error";
  EXPECT_EQ(vorsel::e2e::run_x11_program("FirstClickEndToEnd.OneRun", kStep, "first-click", written), 0);
  std::ifstream in(written);
  std::vector<std::string> others;
  for (std::string line; std::getline(in, line);) {
    std::fprintf(stderr, "%s\n", line.c_str());
    if (!line.starts_with("the first click's step file came ")) others.push_back(line);
  }
  EXPECT_EQ(others, std::vector<std::string>{}) << "lines on standard error that neither the program nor the test wrote";
}

}  // namespace first_click_e2e_test
