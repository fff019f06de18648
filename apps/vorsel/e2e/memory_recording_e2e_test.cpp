// The figures apps/vorsel/bench/memory.sh --recording gives: the real
// program on the GTK shell and the X11 desktop records clicks on a page
// dense with text (the fixture app over the whole screen), stops into
// review, and the review window is closed as a user closes it; and the
// processor time of a recording while nothing happens. Run alone, without
// VORSEL_MEMORY_FIGURES, each is skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/value.hpp"
#include "memory_figures.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

namespace memory_e2e_test {

using namespace std::chrono_literals;

// The dense page the clicks land on: the fixture app over the whole
// screen, started by the test and so a child of this process, but no part
// of the program's tree.

// The first steps of a recording's run: the program's windows made, then
// the dense page put up over them.
void put_up_dense_page(vorsel::e2e::Script& script, Shell& shell, std::unique_ptr<e2e::desktop::Fixture>& fixture) {
  script.then("set-up made the panels and the review window", [&shell] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  script.then("the dense page is on screen", [&fixture] {
    fixture = e2e::desktop::Fixture::start({"--dense"});
    if (fixture) not_of_the_program = fixture->pid();
    return fixture != nullptr;
  });
}

// The processor time of the program's tree so far, in clock ticks.
struct TreeTime {
  long total = 0;
  long program = 0;
  long web = 0;
};

long ticks_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int at = 3; at <= 15 && fields >> field; ++at) {
    if (at == 14) utime = std::atol(field.c_str());
    if (at == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

TreeTime tree_time(int pid) {
  TreeTime out;
  each_of_tree(pid, [&](int at, Part part) {
    const long ticks = ticks_of(at);
    out.total += ticks;
    if (part == Part::program) out.program = ticks;
    if (part == Part::web) out.web += ticks;
  });
  return out;
}

// The recording's counts of clicks dropped, by reason, and of clicks
// ignored, and why it ended if it ended by itself, from the manifest of the
// recording under the sessions folder.
std::string dropped_lines() {
  std::ostringstream out;
  auto sessions = recorder::storage::sessions_dir();
  if (!sessions) return {};
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(*sessions, ec)) {
    std::ifstream in(folder.path() / "manifest.json");
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json::Value manifest = json::Value::parse(text, nullptr, false);
    if (manifest.is_discarded()) continue;
    const auto& accounting = manifest["recording"]["accounting"];
    if (!accounting.is_object()) continue;
    if (accounting["dropped"].is_number()) out << "dropped " << accounting["dropped"].get<long>() << "\n";
    if (accounting["ignored"].is_number()) out << "ignored " << accounting["ignored"].get<long>() << "\n";
    // A recording that ended by itself (every click's reading failing, say)
    // records no click after that.
    const auto& end = manifest["recording"]["end"];
    if (end.is_object() && end["because"].is_string()) out << "ended_because " << end["because"].get<std::string>() << "\n";
    for (const auto& [reason, count] : accounting["droppedBy"].items()) {
      if (count.is_number() && count.get<long>() > 0) out << "dropped_by " << reason << "=" << count.get<long>() << "\n";
    }
  }
  return out.str();
}

int clicks_asked() {
  const char* asked = std::getenv("VORSEL_MEMORY_CLICKS");
  const int clicks = asked ? std::atoi(asked) : 20;
  return clicks > 0 ? clicks : 20;
}

// A recording of VORSEL_MEMORY_CLICKS clicks (20 unless given) on the
// dense page, the page turned before each click so that every click's
// frame is new. Each click waits for its step file, or 10 s, before the
// next. Figures: the tree at start, its peak over the recording (the
// start's warm-up read included), its peak from review opening to a
// minute after review closed (the recogniser's release included), the
// figure at that minute's end; the web process at the first and last
// step; the recording's dropped clicks; each click's time to its step.
TEST(MemoryFigures, ClicksOnADensePage) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --recording";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  const int wanted = clicks_asked();

  std::ostringstream figures;
  figures << "clicks " << wanted << "\n";
  PeakWatch watch;
  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  Clock::time_point mark;
  Settling settling;
  put_up_dense_page(script, shell, fixture);
  script.then("the start figure settles", [&] {
    if (!settling.settled()) return false;
    figures << figure_lines("start", tree_memory(::getpid()));
    watch.reset("recording");
    return true;
  });
  vorsel::e2e::start_from_home(script, shell, start);
  int clicks = 0;
  std::size_t steps_before = 0;
  std::vector<long> click_ms;
  long web_first = -1, web_last = -1;
  // The countdown is over when the clicks begin.
  std::optional<Clock::time_point> counted_down;
  long first_step_ms = -1;
  script.then("the clicks are recorded", [&] {
    if (!counted_down) counted_down = Clock::now();
    const auto files = vorsel::e2e::step_files_under(data);
    if (files > 0 && first_step_ms < 0) {
      first_step_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *counted_down).count();
    }
    if (clicks > 0 && files > steps_before) {
      click_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mark).count());
      const long web = tree_memory(::getpid()).web;
      if (web_first < 0) web_first = web;
      web_last = web;
    }
    if (clicks > 0 && files <= steps_before && Clock::now() - mark < 10s) return false;
    if (clicks == wanted) return true;
    steps_before = files;
    if (!fixture->command("page")) return false;
    // Over the page's text, away from the program's bar.
    vorsel::e2e::xtest_click(200 + 75 * (clicks % 20), 240 + 90 * (clicks % 7));
    mark = Clock::now();
    ++clicks;
    return false;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.then("review opens", [&] {
    if (!mapped(shell, "main")) return false;
    figures << "steps " << vorsel::e2e::step_files_under(data) << "\n" << dropped_lines();
    figures << figure_lines("recording_peak", watch.peak());
    watch.reset("review");
    return true;
  });
  bool asked = false;
  script.then("the review window is closed", [&] {
    if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "main").ok();
    if (mapped(shell, "main")) return false;
    mark = Clock::now();
    return true;
  });
  script.then("a minute passes", [&] {
    if (Clock::now() - mark < kAfterReview) return false;
    figures << figure_lines("after_review", tree_memory(::getpid()));
    figures << figure_lines("review_peak", watch.peak());
    return true;
  });
  script.then("the page is closed", [&] {
    fixture.reset();
    return true;
  });
  script.start(shell, std::chrono::seconds(300 + 15 * wanted));

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << clicks << " clicks, " << vorsel::e2e::step_files_under(data) << " step files";
  EXPECT_EQ(code, 0);
  if (first_step_ms >= 0) figures << "first_step_after_countdown_ms " << first_step_ms << "\n";
  if (!click_ms.empty()) {
    figures << "first_click_ms " << click_ms.front() << "\n";
    auto sorted = click_ms;
    std::sort(sorted.begin(), sorted.end());
    figures << "median_click_ms " << sorted[sorted.size() / 2] << "\n";
    figures << "slowest_click_ms " << sorted.back() << "\n";
    figures << "web_first_step_kb " << web_first << "\nweb_last_step_kb " << web_last << "\n";
  }
  std::ofstream(out) << figures.str();
}

// The processor time of a recording on the dense page with nothing
// changing on screen and no input: once the start's read is over (a look
// every 5 s until the tree used less than half a core twice in a row, 20 s
// after the start at the soonest and three minutes at the latest), the
// tree's time over a minute, in percent of one core.
TEST(MemoryFigures, IdleRecording) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --recording";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  std::ostringstream figures;
  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  put_up_dense_page(script, shell, fixture);
  vorsel::e2e::start_from_home(script, shell, start);
  const long tick = ::sysconf(_SC_CLK_TCK);
  const auto began = Clock::now();
  Clock::time_point mark = began;
  TreeTime last = tree_time(::getpid());
  auto percent = [&](long ticks, Clock::duration over) {
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(tick) /
           std::chrono::duration<double>(over).count();
  };
  int quiet = 0;
  script.then("the start's read is over", [&] {
    const auto now = Clock::now();
    if (now - mark < 5s) return false;
    const TreeTime time = tree_time(::getpid());
    quiet = percent(time.total - last.total, now - mark) < 50 ? quiet + 1 : 0;
    last = time;
    mark = now;
    // The countdown before the read is quiet too.
    if ((quiet < 2 || now - began < 20s) && now - began < 180s) return false;
    figures << "read_over_after_s " << std::chrono::duration_cast<std::chrono::seconds>(now - began).count() << "\n";
    return true;
  });
  script.then("a minute passes with nothing changing", [&] {
    const auto now = Clock::now();
    if (now - mark < 60s) return false;
    const TreeTime time = tree_time(::getpid());
    figures << "idle_cpu_percent " << percent(time.total - last.total, now - mark) << "\n"
            << "idle_program_cpu_percent " << percent(time.program - last.program, now - mark) << "\n"
            << "idle_web_cpu_percent " << percent(time.web - last.web, now - mark) << "\n";
    return true;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  bool asked = false;
  script.then("review opens and is closed", [&] {
    if (!mapped(shell, "main")) return false;
    if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "main").ok();
    return asked;
  });
  script.then("the page is closed", [&] {
    fixture.reset();
    return true;
  });
  script.start(shell, 600s);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

}  // namespace memory_e2e_test
