// One recording of the real program on the GTK shell and the X11 desktop:
// the Home page asks for a start, the countdown maps the recording bar,
// clicks made through XTest while it records reach the click intake, the
// bar's page stops it, and review opens with the manifest written in the
// recording's folder. The run is a process of its own (this program run
// again with one test), as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "json/parse.hpp"
#include "page_call.hpp"
#include "script.hpp"
#include "x11_program.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/steps/intake.hpp"
#include "vorsel/app.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace recording_e2e_test {

using namespace std::chrono_literals;

using vorsel::e2e::answer_of;
using vorsel::e2e::file_text;
using vorsel::e2e::xtest_click;

constexpr const char* kStep = "VORSEL_RECORDING_RUN";

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

// The clicks the recording hands the capture pipeline.
struct CountingIntake final : recorder::steps::CaptureIntake {
  std::atomic<int> clicks{0};
  void queue_click(AppHandle, const recorder::steps::ClickIntake&) override { ++clicks; }
};

// The Home page listens to the session's events from the start of every
// document it loads and notes what it hears in its session storage, which
// outlives a load of the page; a transport the page installs is wrapped as
// it is installed.
constexpr const char* kNoteEvents = R"JS(
(function () {
  if (!location.pathname.endsWith('home.html')) return;
  const note = function (kind, name, json) {
    if (kind !== 'event') return;
    const heard = JSON.parse(sessionStorage.getItem('heard') || '[]');
    heard.push([name, JSON.parse(json)]);
    sessionStorage.setItem('heard', JSON.stringify(heard));
  };
  const define = Object.defineProperty;
  define(globalThis, '__quellmarkTransport',
         { value: { receive: (kind, name, id, json) => note(kind, name, json) }, configurable: true, writable: true,
           enumerable: false });
  Object.defineProperty = function (target, key, descriptor) {
    if (target === globalThis && key === '__quellmarkTransport' && descriptor && descriptor.value) {
      const inner = descriptor.value;
      const receive = function (kind, name, id, json) {
        note(kind, name, json);
        return inner.receive(kind, name, id, json);
      };
      descriptor = Object.assign({}, descriptor, { value: Object.freeze({ receive }) });
    }
    return define(target, key, descriptor);
  };
  for (const name of ['session://countdown', 'session://state', 'session://review'])
    webkit.messageHandlers.quellmark.postMessage({ op: 'listen', name });
})();
)JS";

using vorsel::e2e::PageCall;
using vorsel::e2e::Script;

// The run itself; skipped when run alone.
TEST(RecordingEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of RecordingEndToEnd.AStartFromHomeRecordsAndStopsIntoReview";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  shell.add_init_script(kNoteEvents);

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto intake = std::make_shared<CountingIntake>();
  recorder::steps::install_capture_intake(intake);

  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  std::optional<std::string> heard;
  bool bar_during_countdown = false;
  script.then("set-up made the panels and the review window", [&] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  script.then("the Home page asks for a start", [&] {
    (void)start.answered(shell);
    return true;
  });
  script.then("the countdown maps the recording bar", [&] {
    bar_during_countdown = !start.answered(shell);
    return mapped(shell, "overlay");
  });
  script.then("the start answers", [&] { return start.answered(shell); });
  script.then("a click on the screen while it records", [&] {
    xtest_click(300, 300);
    return true;
  });
  script.then("the click reaches the intake", [&] { return intake->clicks.load() >= 1; });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  bool read = false;
  script.then("what the Home page heard", [&] {
    if (!read) {
      read = true;
      platform::shell::gtk::testing::evaluate(shell, "home", "return JSON.parse(sessionStorage.getItem('heard') || '[]');",
                                              [&](platform::Result<std::string> got) {
                                                heard = got ? *got : "error " + got.error().message;
                                              });
    }
    return heard.has_value();
  });
  script.then("review opens and the bar goes", [&] { return mapped(shell, "main") && !mapped(shell, "overlay"); });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << "start " << (start.answered(shell) ? start.result() : "none");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(bar_during_countdown) << "the bar was mapped only after the start answered";

  const auto started = answer_of(start);
  EXPECT_EQ(started.value("outcome", ""), "started") << started.dump();
  EXPECT_EQ(started["session"]["state"].value("phase", ""), "recording") << started.dump();
  const auto stopped = answer_of(stop);
  EXPECT_EQ(stopped["state"].value("phase", ""), "stopped") << stopped.dump();

  auto events = json::parse_tree(heard.value_or("[]"));
  ASSERT_TRUE(events.ok()) << *heard;
  // The Home page can load its document again around the start, and an
  // event sent in between reaches no page; the countdown is shown by the bar
  // mapped before the start answered.
  bool heard_recording = false;
  json::Value review;
  for (const auto& e : *events) {
    const auto name = e[0].get<std::string>();
    if (name == "session://state" && e[1]["state"].value("phase", "") == "recording") heard_recording = true;
    if (name == "session://review") review = e[1];
  }
  EXPECT_TRUE(heard_recording) << *heard;
  EXPECT_EQ(review, json::Value({{"at", nullptr}})) << *heard;

  // The manifest of the stopped recording lies in its folder.
  const std::filesystem::path folder = stopped.value("folder", "");
  ASSERT_FALSE(folder.empty()) << stopped.dump();
  const auto sessions = std::filesystem::path(std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(folder.string().rfind(sessions.string(), 0), 0u) << folder;
  auto manifest = json::parse_tree(file_text(folder / "manifest.json"));
  ASSERT_TRUE(manifest.ok()) << folder;
  EXPECT_EQ((*manifest)["recording"]["end"], json::Value({{"how", "finished"}})) << manifest->dump();
}

TEST(RecordingEndToEnd, AStartFromHomeRecordsAndStopsIntoReview) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("RecordingEndToEnd.OneRun", kStep, "recording"), 0);
}

}  // namespace recording_e2e_test
