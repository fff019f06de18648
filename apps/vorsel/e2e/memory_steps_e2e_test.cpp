// The web process's figure per recorded step (apps/vorsel/bench/memory.sh
// --steps): the real program on the GTK shell with its pages, and a session
// that announces VORSEL_MEMORY_STEPS steps (100 unless given) as a
// recording does, each with a screen-sized picture of its own that the
// frame scheme serves, in full and at the list's size. No recogniser reads
// anything, so the figures are the pages' alone: the web process once the
// first step has settled and once the last has; then the recording stops
// into review, review is closed as a user closes it, and the tree is taken
// again a minute later. The steps flyout stays
// closed, as it is unless the user opens it; VORSEL_MEMORY_STEPS_OPEN=1
// opens it with the bar first. Run alone, without VORSEL_MEMORY_FIGURES, it
// is skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "memory_figures.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/records/tables/list_picture.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace memory_steps_e2e_test {

using namespace memory_e2e_test;
using namespace std::chrono_literals;

// A step as the session announces it, its picture one of a screen.
json::Value step_record(int at) {
  const std::string n = std::to_string(at);
  return json::Value::parse(
      R"({"index":)" + n + R"(,"seq":)" + n + R"(,"click":{"x":200,"y":240},"element":null,"frame":{"url":"http://qmframe.localhost/f/step-)" + n +
      R"(.webp","pixelWidth":1920,"pixelHeight":1080,"scale":1,"boxes":[]},"clickX":10,"clickY":20,"targetRect":null,)"
      R"("zoomRegion":null,"zoom":false,"capturedAtMs":)" + std::to_string(1000 + at) +
      R"(,"accessibilityGranted":true,"action":"click","title":"Click Save )" + n + R"(","description":null,"app":"Editor"})");
}

// A recording that holds as many steps as have been announced.
class CountedSession : public recorder::session::Service {
 public:
  recorder::session::SessionView build_session_view() override {
    const std::string phase = stopped ? "stopped" : "recording";
    return json::Value::parse(R"({"state":{"phase":")" + phase + R"(","startedAt":1,"stepCount":)" + std::to_string(steps.load()) +
                              R"(,"paused":false},"removedWhileRecording":0,"waitingForMacos":false,"recapturing":null,
      "adding":false,"armed":false,"place":null,"damaged":null})");
  }
  json::Ordered list_session_steps() override {
    json::Ordered list = json::Ordered::array();
    for (int at = 0; at < steps.load(); ++at) list.push_back(json::Ordered::parse(step_record(at).dump()));
    return list;
  }
  // A stopped recording waits in review after its window closes.
  void drop_untouched_editing_session(recorder::dispatch::AppHandle) override {}
  std::atomic<int> steps{0};
  std::atomic<bool> stopped{false};
};

int steps_asked() {
  const char* asked = std::getenv("VORSEL_MEMORY_STEPS");
  const int steps = asked ? std::atoi(asked) : 100;
  return steps > 1 ? steps : 100;
}

TEST(MemoryFigures, StepsIntoThePages) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --steps";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const int wanted = steps_asked();

  // Every step's picture is new, as every click's screen is.
  std::vector<std::string> pictures;
  for (int at = 0; at < wanted; ++at) pictures.push_back(screen_picture(777u + static_cast<std::uint32_t>(at)));
  long picture_bytes = 0;
  for (const auto& p : pictures) picture_bytes += static_cast<long>(p.size());

  CountedSession session;
  std::atomic<int> full_served{0}, small_served{0};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  description.owners.session = &session;
  description.schemes.qmframe = [&](platform::shell::SchemeRequest request, platform::shell::SchemeResponder respond) {
    platform::shell::SchemeResponse response;
    int at = -1;
    if (std::sscanf(request.path.c_str(), "/f/step-%d.webp", &at) != 1 || at < 0 || at >= wanted) {
      response.status = 404;
      respond.respond(std::move(response));
      return;
    }
    response.mime_type = "image/webp";
    std::string bytes = pictures[static_cast<std::size_t>(at)];
    if (recorder::tables::asks_list_size(request.query)) {
      if (auto small = recorder::tables::list_picture_of(bytes)) bytes = std::move(*small);
      ++small_served;
    } else {
      ++full_served;
    }
    response.body.assign(bytes.begin(), bytes.end());
    respond.respond(std::move(response));
  };

  std::ostringstream figures;
  figures << "steps " << wanted << "\npicture_kb " << picture_bytes / wanted / 1024 << "\n";
  Settling settling;
  TreeMemory first;
  vorsel::e2e::Script script;
  script.then("set-up made the panels and the review window", [&shell] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("flyout") &&
           shell.has_window("main");
  });
  script.then("the start figure settles", [&] {
    if (!settling.settled()) return false;
    figures << figure_lines("start", tree_memory(::getpid()));
    return true;
  });
  auto announce = [&shell, &session] {
    const int at = session.steps.load();
    session.steps = at + 1;
    shell.emit_all("session://step", json::Value{{"step", step_record(at)}, {"droppedClicks", 0}});
  };
  const bool flyout_open = std::getenv("VORSEL_MEMORY_STEPS_OPEN") != nullptr;
  figures << "flyout_open " << (flyout_open ? 1 : 0) << "\n";
  script.then("the recording begins with its first step", [&] {
    if (flyout_open) {
      const recorder::dispatch::AppHandle app{&shell};
      recorder::windows::show_recording_bar(app);
      recorder::windows::toggle_steps_flyout(app, true);
    }
    shell.emit_all("session://state", session.build_session_view());
    announce();
    return true;
  });
  script.then("the first step settles", [&] {
    if (!settling.settled()) return false;
    first = tree_memory(::getpid());
    return true;
  });
  // One step every 250 ms, a quick user's pace.
  auto last = Clock::now();
  script.then("the steps are announced", [&] {
    if (session.steps.load() == wanted) return true;
    if (Clock::now() - last < 250ms) return false;
    last = Clock::now();
    announce();
    return false;
  });
  script.then("the last step settles", [&] {
    if (!settling.settled()) return false;
    const TreeMemory now = tree_memory(::getpid());
    figures << "web_first_step_kb " << first.web << "\nweb_first_step_anon_kb " << first.web_anon << "\n"
            << "web_last_step_kb " << now.web << "\nweb_last_step_anon_kb " << now.web_anon << "\n";
    figures << figure_lines("last_step", now);
    return true;
  });
  script.then("the recording stops into review", [&] {
    session.stopped = true;
    const recorder::dispatch::AppHandle app{&shell};
    recorder::windows::hide_recording_bar(app);
    shell.emit_all("session://state", session.build_session_view());
    recorder::windows::show_main_window(app);
    return true;
  });
  script.then("review settles", [&] {
    if (!mapped(shell, "main") || !settling.settled()) return false;
    figures << figure_lines("review", tree_memory(::getpid()));
    return true;
  });
  bool asked = false;
  Clock::time_point closed;
  script.then("review is closed", [&] {
    if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "main").ok();
    if (mapped(shell, "main")) return false;
    closed = Clock::now();
    return true;
  });
  script.then("a minute passes", [&] {
    if (Clock::now() - closed < kAfterReview) return false;
    figures << figure_lines("after_review", tree_memory(::getpid()));
    return true;
  });
  script.start(shell, std::chrono::seconds(240 + wanted));

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  figures << "full_pictures_served " << full_served.load() << "\nlist_pictures_served " << small_served.load() << "\n";
  std::ofstream(out) << figures.str();
}

}  // namespace memory_steps_e2e_test
