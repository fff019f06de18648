// Start, record, quit, again and again: the real program on the GTK shell
// and the X11 desktop with its real capture pipeline and recogniser. Each
// cycle is a process of its own that starts the program, records clicks
// until a step is on disk, quits while the recording is still on, and ends
// through the program's one end order; it must exit with status 0 every
// time. VORSEL_CYCLES sets the count (3 when unset); a long run under load
// is `VORSEL_CYCLES=50 e2e/run build/apps/vorsel/vorsel-app_e2e_tests
// --gtest_filter=ProgramCyclesEndToEnd.*`.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "page_call.hpp"
#include "platform/program_end.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace program_cycles_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_PROGRAM_CYCLE";

int cycles() {
  const char* asked = std::getenv("VORSEL_CYCLES");
  const int n = asked ? std::atoi(asked) : 0;
  return n > 0 ? n : 3;
}

// One cycle; skipped when run alone. It never returns: the process ends
// through the program's end order, with 0 only when the cycle went through.
TEST(ProgramCyclesEndToEnd, OneCycle) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ProgramCyclesEndToEnd.StartRecordQuitManyTimes";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);

  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  int clicks = 0;
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("the Home page starts a recording", [&] { return start.answered(shell); });
  // The last step done, the script quits the program with the recording on.
  script.then("clicks until a step is on disk", [&] {
    if (vorsel::e2e::step_files_under(data) > 0) return true;
    vorsel::e2e::xtest_click(200 + 40 * (clicks % 5), 300);
    ++clicks;
    return false;
  });
  script.start(shell, 120s);

  const int code = recorder::startup::run_app(std::move(description));
  const bool through = script.failed.empty() && code == 0;
  if (!through) std::fprintf(stderr, "the cycle did not go through: %s (code %d)\n", script.failed.c_str(), code);
  platform::end_program(through ? 0 : 1);
}

TEST(ProgramCyclesEndToEnd, StartRecordQuitManyTimes) {
  if (std::getenv(kStep)) GTEST_SKIP();
  const int n = cycles();
  int passed = 0;
  for (int i = 0; i < n; ++i) {
    const int status = vorsel::e2e::run_x11_program("ProgramCyclesEndToEnd.OneCycle", kStep, "cycle");
    EXPECT_EQ(status, 0) << "cycle " << i + 1 << " of " << n;
    if (status == 0) ++passed;
  }
  std::printf("%d of %d start-record-quit cycles ended cleanly\n", passed, n);
  EXPECT_EQ(passed, n);
}

}  // namespace program_cycles_e2e_test
