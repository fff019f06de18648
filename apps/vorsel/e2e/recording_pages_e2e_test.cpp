// The recording bar, the steps flyout and Home's Record tab in the real
// program on the GTK shell, their pages behind the access check, with a
// session and a capture side that answer from fixed records: Home lists
// the capture side's windows and a pick reaches it; the bar shows the
// countdown and two clicks on discard 500 ms apart discard once; the
// flyout shows the step's picture as the frame scheme serves it. The run
// is a process of its own (this program run again with one test), as a
// start is once per process.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace recording_pages_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_RECORDING_PAGES_RUN";

json::Value parsed(const std::string& text) {
  try {
    return json::Value::parse(text);
  } catch (...) {
    return json::Value();
  }
}

json::Value the_step() {
  return json::Value::parse(R"({"index":0,"seq":0,"capturedAtMs":1,"title":"Click Save","app":"Editor",
    "frame":{"url":"http://qmframe.localhost/f/step-0.png","pixelWidth":8,"pixelHeight":6,"scale":1}})");
}

// Idle until told that a recording of one step runs, whose picture the
// frame scheme serves.
class FixedSession : public recorder::session::Service {
 public:
  recorder::session::SessionView build_session_view() override {
    if (!recording) return json::Value::parse(R"({"state":{"phase":"idle"},"removedWhileRecording":0,
      "waitingForMacos":false,"recapturing":null,"adding":false,"armed":false,"place":null,"damaged":null})");
    return json::Value::parse(R"({"state":{"phase":"recording","startedAt":1,"stepCount":1,"paused":false},
      "removedWhileRecording":0,"waitingForMacos":false,"recapturing":null,"adding":false,"armed":false,
      "place":null,"damaged":null})");
  }
  json::Ordered list_session_steps() override {
    json::Ordered list = json::Ordered::array();
    if (recording) list.push_back(json::Ordered::parse(the_step().dump()));
    return list;
  }
  std::atomic<bool> recording{false};
  std::optional<std::string> discard_recording(AppHandle) override {
    ++discards;
    return std::nullopt;
  }
  std::atomic<int> discards{0};
};

json::Ordered window_target(std::uint32_t id, const std::string& title) {
  return json::Ordered{{"kind", "window"}, {"name", "Editor"}, {"sub", nullptr},      {"unready", nullptr},
                       {"displays", 1},    {"icon", nullptr},  {"screenOnly", false}, {"window", id},
                       {"app", "Editor"},  {"title", title}};
}

// Two windows of one app, always ready; a pick is kept.
class FixedCapture : public recorder::capture::Service {
 public:
  recorder::capture::Readiness capture_readiness(AppHandle) override { return json::Value{{"status", "ready"}}; }
  recorder::capture::TargetView current_target(AppHandle) override { return window_target(7, "Notes"); }
  recorder::capture::TargetLists recording_targets(AppHandle) override {
    return json::Ordered::parse(R"({"displays":[{"key":1,"name":"Screen 1","sub":null,
      "place":{"x":0,"y":0,"width":1,"height":1}}],"apps":[{"pid":10,"name":"Editor","icon":null}],
      "windows":[{"id":7,"pid":10,"app":"Editor","title":"Notes"},{"id":8,"pid":10,"app":"Editor","title":"Plans"}]})");
  }
  recorder::dispatch::Outcome<recorder::capture::TargetView, recorder::dispatch::Failed> choose_target(
      AppHandle, recorder::capture::Pick pick) override {
    const auto* window = std::get_if<recorder::capture::Pick::Window>(&pick.picked);
    std::lock_guard lock(mutex);
    picked = window ? static_cast<int>(window->window) : -1;
    return window_target(window ? window->window : 0, "Plans");
  }
  recorder::capture::TargetView switch_target(AppHandle, recorder::capture::TargetKind) override {
    return window_target(7, "Notes");
  }
  void send_display_preview(AppHandle, recorder::dispatch::Channel) override {}
  void send_window_preview(AppHandle, std::vector<std::uint32_t>, recorder::dispatch::Channel) override {}
  std::optional<int> pick() {
    std::lock_guard lock(mutex);
    return picked;
  }

 private:
  std::mutex mutex;
  std::optional<int> picked;
};

platform::shell::Bytes png_picture() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 6);
  gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  platform::shell::Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(RecordingPagesEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of RecordingPagesEndToEnd.HomeTheBarAndTheFlyout";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};

  FixedSession session;
  FixedCapture capture;
  const platform::shell::Bytes picture = png_picture();
  std::atomic<int> frames_served{0};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  description.owners.session = &session;
  description.owners.capture = &capture;
  description.schemes.qmframe = [&](platform::shell::SchemeRequest request, platform::shell::SchemeResponder respond) {
    platform::shell::SchemeResponse response;
    if (request.path == "/f/step-0.png") {
      ++frames_served;
      response.mime_type = "image/png";
      response.body = picture;
    } else {
      response.status = 404;
    }
    respond.respond(std::move(response));
  };

  std::string target_line, listed, countdown, flyout;
  vorsel::e2e::PageSteps steps;
  steps.native("set-up made the three panels", [&] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("flyout");
  });
  steps.native("the Home panel is shown", [&] {
    recorder::windows::show_home_window(app);
    return true;
  });
  steps.in_page("Home shows the Record tab and reads the target", "home", R"JS(
    const line = document.querySelector('.qm-home__target-line');
    const tab = document.querySelector('[role=tab][aria-selected=true]');
    const button = document.querySelector('.qm-home__record-button');
    return line && tab && button ? { tab: tab.textContent, button: button.textContent, line: line.textContent } : null;
  )JS",
                [&](const std::string& a) {
                  target_line = a;
                  return parsed(a).is_object() && parsed(a)["line"] == "Notes";
                });
  steps.in_page("the chooser lists the windows", "home", R"JS(
    if (!document.querySelector('.qm-chooser')) document.querySelector('.qm-home__target').click();
    const cards = [...document.querySelectorAll('.qm-chooser__list [data-window] .qm-chooser__name')];
    return cards.length ? cards.map((c) => c.textContent) : null;
  )JS",
                [&](const std::string& a) {
                  listed = a;
                  return parsed(a).is_array();
                });
  steps.in_page("a window is picked", "home", "document.querySelector('[data-window=\"8\"]').click(); return true;",
                [](const std::string&) { return true; });
  steps.native("the pick reaches the capture side", [&] { return capture.pick() == 8; });
  steps.native("a recording of one step begins, the steps are opened, then the countdown starts", [&] {
    session.recording = true;
    shell.emit_all("session://state", session.build_session_view());
    shell.emit_all("session://step", json::Value{{"step", the_step()}, {"droppedClicks", 0}});
    recorder::windows::toggle_steps_flyout(app, true);
    recorder::windows::announce_countdown(app);
    return true;
  });
  steps.in_page("the bar counts down", "overlay", R"JS(
    const t = document.querySelector('[role=timer]');
    return t ? t.textContent : null;
  )JS",
                [&](const std::string& a) {
                  countdown = a;
                  return true;
                });
  steps.in_page("the countdown ends", "overlay", R"JS(
    const b = document.querySelector('[aria-label="Discard recording"]');
    return b && !b.disabled && !document.querySelector('[role=timer]');
  )JS",
                [](const std::string& a) { return a == "true"; });
  steps.in_page("discard is clicked twice, 500 ms apart", "overlay", R"JS(
    document.querySelector('[aria-label="Discard recording"]').click();
    await new Promise((r) => setTimeout(r, 500));
    document.querySelector('[aria-label="Press again to discard"]').click();
    await new Promise((r) => setTimeout(r, 300));
    return true;
  )JS",
                [](const std::string&) { return true; });
  steps.native("the session discards", [&] { return session.discards.load() >= 1; });
  steps.in_page("the flyout shows the step's picture", "flyout", R"JS(
    const img = document.querySelector('button.qm-flyout__card img');
    if (!img || !img.complete || img.naturalWidth === 0) return null;
    return { src: img.getAttribute('src'), width: img.naturalWidth, place: document.querySelector('.qm-flyout__place').textContent };
  )JS",
                [&](const std::string& a) {
                  flyout = a;
                  return parsed(a).is_object();
                });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(parsed(target_line),
            json::Value::parse(R"({"tab":"Record","button":"Start recording","line":"Notes"})"));
  EXPECT_EQ(parsed(listed), json::Value::parse(R"(["Notes","Plans"])"));
  EXPECT_EQ(capture.pick(), 8);
  EXPECT_EQ(countdown, "\"3\"");
  EXPECT_EQ(session.discards.load(), 1);
  EXPECT_EQ(parsed(flyout),
            json::Value::parse(R"({"src":"http://qmframe.localhost/f/step-0.png?size=list","width":8,"place":"Step 1 in Editor"})"));
  EXPECT_GE(frames_served.load(), 1);
}

TEST(RecordingPagesEndToEnd, HomeTheBarAndTheFlyout) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("RecordingPagesEndToEnd.OneRun", kStep, "recording-pages"), 0);
}

}  // namespace recording_pages_e2e_test
