// The capture pipeline of the real program on the X11 desktop, with the
// accessibility bus: while it records the whole screen, XTest clicks the
// fixture app's toolbar button, types into its password field and clicks
// again. The recording's folder then holds "Click Save File" with its
// target and zoom, its picture written as a step file and served at its
// frame address, and a typing step whose decoded picture shows the
// password field blurred. The run is a process of its own, as a start is
// once per process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "fixture_child.hpp"
#include "page_call.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/steps/steps_service.hpp"
#include "script.hpp"
#include "x11_program.hpp"
#include "vorsel/app.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"
#include <X11/keysym.h>

using platform::shell::Shell;

namespace step_files_e2e_test {

using namespace std::chrono_literals;

using vorsel::e2e::answer_of;
using vorsel::e2e::file_text;
using vorsel::e2e::step_files_under;

constexpr const char* kStep = "VORSEL_STEP_FILES_RUN";
constexpr const char* kScreenTextStep = "VORSEL_SCREEN_TEXT_RUN";
constexpr const char* kWindowStep = "VORSEL_STEP_NAMES_RUN";
constexpr const char* kFocusedStep = "VORSEL_FOCUSED_FIELD_RUN";

using vorsel::e2e::FixtureChild;

void xtest_click_at(const platform::desktop::Rect& r) {
  vorsel::e2e::xtest_click(r.x + r.width / 2, r.y + r.height / 2);
}

void xtest_type(const std::string& text) {
  for (char c : text) {
    vorsel::e2e::xtest_key(XStringToKeysym(std::string(1, c).c_str()));
    g_usleep(40'000);
  }
}

std::optional<std::filesystem::path> step_file(const std::filesystem::path& folder, std::uint64_t seq) {
  char name[32];
  std::snprintf(name, sizeof name, "step-%06llu.webp", static_cast<unsigned long long>(seq));
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == name) return it->path();
  }
  return std::nullopt;
}

// The spread of the grey values of the decoded picture inside a rectangle.
double spread_in(const std::string& webp, const platform::desktop::Rect& r) {
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width, &height), WebPFree);
  if (!rgba) return -1;
  double sum = 0, squares = 0;
  int n = 0;
  for (int y = r.y; y < r.y + r.height && y < height; ++y) {
    for (int x = r.x; x < r.x + r.width && x < width; ++x) {
      const double v = rgba.get()[(std::size_t(y) * width + x) * 4 + 1];
      sum += v;
      squares += v * v;
      ++n;
    }
  }
  if (n == 0) return -1;
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// A click on the control, then the wait for the first step file. On a busy
// machine a click can be dropped (its secure-field scan came too late); the
// user would click again, here up to three times.
void click_until_written(vorsel::e2e::Script& script, const std::filesystem::path& data,
                         const std::optional<platform::desktop::Rect>& at, const std::string& what) {
  script.then("a click on " + what, [&at] {
    xtest_click_at(*at);
    return true;
  });
  auto drops_seen = std::make_shared<std::uint64_t>(0);
  auto clicks_left = std::make_shared<int>(3);
  script.then("its step file is written", [&data, &at, drops_seen, clicks_left] {
    if (step_files_under(data) >= 1) return true;
    const auto drops = recorder::session::session_flags().dropped_total.load();
    if (drops > *drops_seen && (*clicks_left)-- > 0) {
      *drops_seen = drops;
      xtest_click_at(*at);
    }
    return false;
  });
}

// The dropped clicks by reason, in the counters' order.
std::string drops_by_reason() {
  std::string text;
  for (const auto& count : recorder::session::session_flags().drop_counts) {
    text += (text.empty() ? "" : " ") + std::to_string(count.load());
  }
  return text;
}

using vorsel::e2e::PageCall;
using vorsel::e2e::Script;

// A click into the field and typing there, then a click on `then` that
// ends the typing.
void type_into_then_click(Script& script, const std::string& what, const std::optional<platform::desktop::Rect>& field,
                          const std::optional<platform::desktop::Rect>& then) {
  script.then(what, [&field] {
    xtest_click_at(*field);
    g_usleep(600'000);
    xtest_type("secret");
    return true;
  });
  script.then("a click on Print ends the typing", [&then] {
    g_usleep(400'000);
    xtest_click_at(*then);
    return true;
  });
}

// The fixture's main window up, the program's panels made, and where the
// named controls of the fixture are.
void fixture_ready(Script& script, Shell& shell, FixtureChild& fixture,
                   std::vector<std::pair<std::string, std::optional<platform::desktop::Rect>*>> controls) {
  script.then("the fixture shows its main window", [&] { return fixture.line("window main ").has_value(); });
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  auto asked = std::make_shared<bool>(false);
  script.then("the fixture tells where its controls are", [&fixture, controls, asked] {
    if (!*asked) {
      for (const auto& [id, at] : controls) fixture.ask_where(id);
      *asked = true;
    }
    bool all = true;
    for (const auto& [id, at] : controls) {
      *at = fixture.where(id);
      all = all && at->has_value();
    }
    return all;
  });
}

// The run itself; skipped when run alone.
TEST(StepFilesEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of StepFilesEndToEnd.ClicksAndTypingOnTheFixtureBecomeStepFiles";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  FixtureChild fixture;
  ASSERT_TRUE(fixture.start());
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");

  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  std::optional<platform::desktop::Rect> save, password, print;
  std::optional<std::string> served_frame;
  fixture_ready(script, shell, fixture, {{"tool-save", &save}, {"password-entry", &password}, {"tool-print", &print}});
  vorsel::e2e::start_from_home(script, shell, start);
  click_until_written(script, data, save, "Save File");
  type_into_then_click(script, "a click into the password field and typing", password, print);
  script.then("the typing and the click are written", [&] { return step_files_under(data) >= 4; });
  script.then("the newest picture is served at its frame address", [&] {
    const auto ids = recorder::steps::capture_worker().kept_ids_for_tests();
    if (ids.empty()) return false;
    served_frame = recorder::steps::steps_service().kept_frame(ids.back());
    return served_frame.has_value();
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 120s);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << "start " << (start.answered(shell) ? start.result() : "none") << ", "
                               << step_files_under(data) << " step files, "
                               << recorder::session::session_flags().dropped_total.load() << " dropped ("
                               << drops_by_reason() << "), "
                               << recorder::session::session_flags().ignored_total.load() << " ignored";
  EXPECT_EQ(code, 0);

  const auto stopped = answer_of(stop);
  const std::filesystem::path folder = stopped.value("folder", "");
  ASSERT_FALSE(folder.empty()) << stopped.dump();
  auto manifest = json::parse_tree(file_text(folder / "manifest.json"));
  ASSERT_TRUE(manifest.ok()) << folder;
  const auto& steps = (*manifest)["steps"];
  ASSERT_TRUE(steps.is_array()) << manifest->dump();

  const json::Value* clicked = nullptr;
  const json::Value* typed = nullptr;
  for (const auto& step : steps) {
    if (step.value("title", "").rfind("Click Save File", 0) == 0 && !clicked) clicked = &step;
    if (step.value("action", "") == "type" && !typed) typed = &step;
  }
  ASSERT_TRUE(clicked) << manifest->dump();
  EXPECT_FALSE((*clicked)["targetRect"].is_null()) << clicked->dump();
  EXPECT_FALSE((*clicked)["zoomRegion"].is_null()) << clicked->dump();
  EXPECT_EQ((*clicked)["element"].value("name", ""), "Save File") << clicked->dump();
  const auto file = step_file(folder, (*clicked)["seq"].get<std::uint64_t>());
  ASSERT_TRUE(file) << folder;
  EXPECT_FALSE(file_text(*file).empty());
  // The newest picture is served at its frame address from the kept
  // frames, the same bytes as its step file.
  ASSERT_EQ(served_frame.has_value(), true);
  const auto last = step_file(folder, steps[steps.size() - 1]["seq"].get<std::uint64_t>());
  ASSERT_TRUE(last);
  EXPECT_EQ(*served_frame, file_text(*last));

  ASSERT_TRUE(typed) << manifest->dump();
  const auto typed_file = step_file(folder, (*typed)["seq"].get<std::uint64_t>());
  ASSERT_TRUE(typed_file) << typed->dump();
  const auto typed_picture = file_text(*typed_file);
  // The inside of the field, away from its border, in frame pixels: the
  // whole screen is recorded at one pixel a point.
  const platform::desktop::Rect inside{password->x + password->width / 8, password->y + password->height / 4,
                                       password->width * 3 / 4, password->height / 2};
  EXPECT_LT(spread_in(typed_picture, inside), 12.0) << typed->dump();
  EXPECT_FALSE((*typed)["redactions"].is_null()) << typed->dump();
}

TEST(StepFilesEndToEnd, ClicksAndTypingOnTheFixtureBecomeStepFiles) {
  if (std::getenv(kStep) || std::getenv(kScreenTextStep) || std::getenv(kWindowStep)) GTEST_SKIP();
  // The controls are read over the accessibility bus, which only the
  // accessibility run of the end-to-end tests starts.
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  const int status = vorsel::e2e::run_x11_program("StepFilesEndToEnd.OneRun", kStep, "step-files");
  EXPECT_EQ(status, 0);
}

// Starts the program with `script` on its loop and, once the script has
// stopped the recording, answers the steps its manifest lists; null, with
// the failure told, when the run failed or the manifest cannot be read.
json::Value steps_of_run(recorder::startup::AppDescription description, Script& script, PageCall& stop,
                         const std::filesystem::path& data) {
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(code, 0);
  if (!script.failed.empty()) {
    ADD_FAILURE() << script.failed << ": " << step_files_under(data) << " step files, " << drops_by_reason()
                  << " dropped";
    return nullptr;
  }
  const std::filesystem::path folder = answer_of(stop).value("folder", "");
  auto manifest = json::parse_tree(file_text(folder / "manifest.json"));
  if (folder.empty() || !manifest.ok() || !(*manifest)["steps"].is_array()) {
    ADD_FAILURE() << "no steps to read in " << folder << ": " << (manifest.ok() ? manifest->dump() : "");
    return nullptr;
  }
  return (*manifest)["steps"];
}

// A run over the fixture started without its accessibility bridge: no
// control has a name the program can read, so a click on the "Dialog later"
// button is named from the text recognised on its picture.
TEST(StepFilesEndToEnd, ScreenTextRun) {
  if (!std::getenv(kScreenTextStep)) GTEST_SKIP() << "a step of StepFilesEndToEnd.AButtonWithoutANameIsNamedByItsText";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  ::setenv("NO_AT_BRIDGE", "1", 1);
  FixtureChild fixture;
  ASSERT_TRUE(fixture.start());
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");

  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  std::optional<platform::desktop::Rect> later;
  script.then("the fixture shows its main window", [&] { return fixture.line("window main ").has_value(); });
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("the fixture tells where its button is", [&] {
    if (!later) fixture.ask_where("dialog-later");
    later = fixture.where("dialog-later");
    return later.has_value();
  });
  vorsel::e2e::start_from_home(script, shell, start);
  click_until_written(script, data, later, "Dialog later");
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 120s);

  const auto steps = steps_of_run(std::move(description), script, stop, data);
  ASSERT_TRUE(steps.is_array() && steps.size() >= 1) << steps.dump();
  EXPECT_EQ(steps[0].value("title", ""), "Click Dialog later") << steps.dump();
  EXPECT_TRUE(steps[0]["element"].is_null()) << "the button was read over a bridge: " << steps[0].dump();
}

// A run over the fixture with its accessibility bridge: a button that
// shows its text but gives no name, a button that opens a dialog over
// itself as it is pressed, and that dialog's OK, which closes it. Each step
// names what lay under the press, whatever the accessibility bus answers
// once the window has changed.
TEST(StepNamesEndToEnd, WindowRun) {
  if (!std::getenv(kWindowStep)) GTEST_SKIP() << "a step of StepNamesEndToEnd.ClicksThatChangeWindowsNameWhatWasPressed";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  FixtureChild fixture;
  ASSERT_TRUE(fixture.start());
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");

  struct Click {
    std::string control;  // the fixture's id
    std::string text;     // what it shows
    std::optional<platform::desktop::Rect> at{};
    bool made = false;
  };
  std::vector<Click> clicks{{"unnamed-button", "Print preview"}, {"dialog-at-press", "Dialog at press"},
                            {"dialog-ok", "OK"}};
  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  script.then("the fixture shows its main window", [&] { return fixture.line("window main ").has_value(); });
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  vorsel::e2e::start_from_home(script, shell, start);
  std::size_t written = 0;
  std::uint64_t dropped = 0;
  for (Click& c : clicks) {
    script.then("the fixture tells where " + c.control + " is", [&] {
      if (!c.at) fixture.ask_where(c.control);
      c.at = fixture.where(c.control);
      return c.at.has_value();
    });
    script.then("a click on " + c.text, [&] {
      written = step_files_under(data);
      dropped = recorder::session::session_flags().dropped_total.load();
      xtest_click_at(*c.at);
      return true;
    });
    // A busy machine may drop a click; what it did still happened.
    script.then("the step of " + c.text + " is written", [&] {
      c.made = step_files_under(data) > written;
      return c.made || recorder::session::session_flags().dropped_total.load() > dropped;
    });
    if (c.control == "dialog-at-press") {
      script.then("the dialog is shown", [&] { return fixture.line("window dialog ").has_value(); });
    }
  }
  script.then("the dialog is closed", [&] { return fixture.line("closed dialog").has_value(); });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 150s);

  const auto steps = steps_of_run(std::move(description), script, stop, data);
  ASSERT_TRUE(steps.is_array());
  std::size_t at = 0;
  for (const Click& c : clicks) {
    if (!c.made) {
      std::printf("%s: dropped (%s)\n", c.text.c_str(), drops_by_reason().c_str());
      continue;
    }
    ASSERT_LT(at, steps.size()) << steps.dump();
    const auto& step = steps[at++];
    std::printf("%s: %s\n", c.text.c_str(), step.value("title", "").c_str());
    // "Click OK in the dialog" names the control too.
    const std::string title = step.value("title", "");
    EXPECT_EQ(title.rfind("Click " + c.text, 0), 0u) << step.dump();
    EXPECT_EQ(title.find("here"), std::string::npos) << step.dump();
    EXPECT_EQ(title.find("window"), std::string::npos) << step.dump();
  }
  EXPECT_EQ(at, steps.size()) << steps.dump();
  // The window-changing clicks are what this run is about.
  EXPECT_TRUE(clicks[1].made || clicks[2].made) << "both clicks that changed a window were dropped: " << drops_by_reason();
}

TEST(StepNamesEndToEnd, ClicksThatChangeWindowsNameWhatWasPressed) {
  if (std::getenv(kWindowStep) || std::getenv(kFocusedStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  EXPECT_EQ(vorsel::e2e::run_x11_program("StepNamesEndToEnd.WindowRun", kWindowStep, "step-names"), 0);
}

// The field that has the keyboard focus when the recording starts: a click
// into it, which sends no focus event, typing, and a click elsewhere make a
// typing step and the click's.
TEST(StepNamesEndToEnd, FocusedFieldRun) {
  if (!std::getenv(kFocusedStep)) GTEST_SKIP() << "a step of StepNamesEndToEnd.TypingInTheFieldFocusedAtTheStartIsAStep";
  FixtureChild fixture;
  ASSERT_TRUE(vorsel::e2e::install_x11_program().empty() && fixture.start());
  Shell& shell = platform::shell::get();
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  std::optional<platform::desktop::Rect> field, print;
  Script script;
  fixture_ready(script, shell, fixture, {{"password-entry", &field}, {"tool-print", &print}});
  PageCall start("home", "start_session"), stop("overlay", "stop_session");
  script.then("the field has the focus before the recording", [&] {
    xtest_click_at(*field);
    g_usleep(300'000);
    return true;
  });
  vorsel::e2e::start_from_home(script, shell, start);
  // The first pictures of a recording may come too late to be masked; a
  // click on Print, which takes no focus, first makes one step.
  click_until_written(script, data, print, "Print");
  std::size_t written = 0;
  std::uint64_t dropped = 0;
  script.then("what was made and lost before", [&] {
    written = step_files_under(data);
    dropped = recorder::session::session_flags().dropped_total.load();
    return true;
  });
  type_into_then_click(script, "a click into the focused field and typing", field, print);
  // The click into the field, the typing and Print: each written, or lost
  // and counted.
  std::size_t made = 0;
  std::uint64_t lost = 0;
  script.then("the typing and the clicks are written", [&] {
    made = step_files_under(data) - written;
    lost = recorder::session::session_flags().dropped_total.load() - dropped;
    return made + lost >= 3;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 120s);

  const auto steps = steps_of_run(vorsel::program_description({"/usr/bin/quellmark-vorsel"}), script, stop, data);
  ASSERT_TRUE(steps.is_array());
  std::size_t typed = 0;
  for (const auto& step : steps) typed += step.value("action", "") == "type";
  // The typing was seen: a step, or, where its picture could not be
  // masked in time on a loaded machine, a click counted lost; never a
  // record that vanished.
  EXPECT_EQ(made + lost, 3u) << steps.dump() << " dropped " << drops_by_reason();
  if (lost == 0) {
    EXPECT_EQ(typed, 1u) << steps.dump();
  }
  std::printf("typing steps %zu, lost after the warm-up %llu\n", typed, static_cast<unsigned long long>(lost));
}

TEST(StepNamesEndToEnd, TypingInTheFieldFocusedAtTheStartIsAStep) {
  if (std::getenv(kFocusedStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  EXPECT_EQ(vorsel::e2e::run_x11_program("StepNamesEndToEnd.FocusedFieldRun", kFocusedStep, "focused-field"), 0);
}

TEST(StepFilesEndToEnd, AButtonWithoutANameIsNamedByItsText) {
  if (std::getenv(kScreenTextStep) || std::getenv(kStep) || std::getenv(kWindowStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_FIXTURE_APP).empty()) GTEST_SKIP() << "the fixture app is not built";
  EXPECT_EQ(vorsel::e2e::run_x11_program("StepFilesEndToEnd.ScreenTextRun", kScreenTextStep, "screen-text"), 0);
}

}  // namespace step_files_e2e_test
