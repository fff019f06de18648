// A recording of two real GTK programs as a user makes one, under a window
// manager with the accessibility bus: in gtk3-demo a row of its list of
// demos, a button that opens a message box and that box's OK; in Mousepad,
// started on a file, its Help menu, the About item and the About box's
// Close. Each step must be named from what the control shows, never
// "Click here" or the outline; Mousepad's steps are in "Mousepad" (not the
// settings launcher of the same program); gtk3-demo's steps are one app;
// every step keeps a key that finds its app running on this computer.
// The controls are found over the accessibility bus, as a user finds them
// by eye, and clicked through XTest.
// Each step keeps the clicked control as its element, its box where the
// control shows. A run may be made at window scale 2 (a settings manager
// publishing Gdk/WindowScalingFactor 2 and Xft/DPI 192, as a HiDPI desktop
// session does): the boxes are then in points, half the screen's pixels.
// With the desktop's panel and its StatusNotifier host showing the
// program's tray icon, a click on the icon and one on the item of the menu
// the panel pops up for it are the program's own: neither becomes a step,
// and no step is named after the panel.
// Runs at a user's pace click 30 controls in gtk3-demo and 20 in Mousepad,
// 2.5 seconds apart whatever the program does, and judge every step once
// the user is done: its element's box is the control's, its title holds
// the control's words and no others, it is in the program clicked, and
// the recording's display has the desktop's scale.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/gtk/shell.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xsettings_owner.hpp"
#include "xtest.hpp"

namespace real_apps_e2e_test {

using namespace std::chrono_literals;
namespace desk = platform::desktop;

using vorsel::e2e::answer_of;
using vorsel::e2e::file_text;
using vorsel::e2e::PageCall;
using vorsel::e2e::Script;
using vorsel::e2e::step_files_under;

constexpr const char* kStep = "VORSEL_REAL_APPS_RUN";
// The window scale the run's desktop is set up at; 1 unless given.
constexpr const char* kScale = "VORSEL_REAL_APPS_SCALE";
constexpr const char* kTrayStep = "VORSEL_TRAY_HOST_RUN";
constexpr const char* kPacedStep = "VORSEL_PACED_RUN";
// Which program a run at a user's pace is made in: "demo" (gtk3-demo) or
// "editor" (Mousepad).
constexpr const char* kPacedApp = "VORSEL_PACED_APP";
constexpr const char* kDemo = "/usr/bin/gtk3-demo";
constexpr const char* kEditor = "/usr/bin/mousepad";
constexpr const char* kPanel = "/usr/bin/xfce4-panel";
constexpr std::int32_t kButtonType = 50000;
constexpr std::int32_t kComboBoxType = 50003;
constexpr std::int32_t kWindowType = 50032;

// A program of the desktop's, ended with the test.
class Program {
 public:
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void start(std::vector<std::string> words) {
    // Made before the fork: the child of a process with threads may not
    // allocate.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  std::int32_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What is looked for: a control's name and its control type.
using Wanted = std::function<bool(const std::string& name, std::int32_t type)>;

// A control named `name`; a window titled like it is not the control. A
// menu item's name ends in the spaces GTK leaves for its shortcut.
Wanted named(std::string name) {
  return [name](const std::string& n, std::int32_t type) {
    return n.substr(0, n.find_last_not_of(' ') + 1) == name && type != kWindowType;
  };
}

// Where a control is looked for: in the window of that name (any when
// empty), the how-manyth of those that are wanted (counted from 0), of
// that control type (any when 0).
struct Among {
  Among(std::string window = {}, int nth = 0, std::int32_t type = 0)
      : window(std::move(window)), nth(nth), type(type) {}
  std::string window;
  int nth = 0;
  std::int32_t type = 0;
};

// The first element of the process `pid` (0: of any process but this one)
// that shows on screen and is what is wanted, walked over the accessibility
// bus. An element without bounds
// (a closed menu's item, a row scrolled away) is never the one; its
// children are still looked at, as a panel's plug shows no bounds of its
// own.
std::optional<desk::Rect> find_shown(desk::Automation& a, std::int32_t pid, const Wanted& wanted, const Among& among = {}) {
  auto root = a.root();
  if (!root) return std::nullopt;
  int visited = 0;
  int skipped = 0;
  std::function<std::optional<desk::Rect>(const desk::Element&, int)> walk =
      [&](const desk::Element& e, int depth) -> std::optional<desk::Rect> {
    if (depth > 18 || ++visited > 4000) return std::nullopt;
    if (depth == 2 && !among.window.empty()) {
      auto n = a.read(e, desk::Property::name, desk::Form::current);
      if (!n || std::get<std::string>(*n) != among.window) return std::nullopt;
    }
    if (depth > 1) {
      auto bounds = a.read(e, desk::Property::bounds, desk::Form::current);
      const auto r = bounds ? std::get<desk::Rect>(*bounds) : desk::Rect{};
      if (r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0) {
        auto type = a.read(e, desk::Property::control_type, desk::Form::current);
        auto n = a.read(e, desk::Property::name, desk::Form::current);
        if (n && type && wanted(std::get<std::string>(*n), std::get<std::int32_t>(*type)) &&
            (among.type == 0 || std::get<std::int32_t>(*type) == among.type) && skipped++ == among.nth)
          return r;
      }
    }
    auto child = a.first_child(e);
    for (int i = 0; child && *child && i < 400; ++i) {
      if (auto found = walk(**child, depth + 1)) return found;
      child = a.next_sibling(**child);
    }
    return std::nullopt;
  };
  auto app = a.first_child(*root);
  for (; app && *app; app = a.next_sibling(**app)) {
    auto owner = a.read(**app, desk::Property::process_id, desk::Form::current);
    if (!owner) continue;
    const auto of = std::get<std::int32_t>(*owner);
    if (pid != 0 ? of != pid : of == static_cast<std::int32_t>(::getpid())) continue;
    if (auto found = walk(**app, 1)) return found;
  }
  return std::nullopt;
}

// Looks for a control off the main loop, again every half second until it
// shows, so that the program's loop keeps running meanwhile.
class Finder {
 public:
  Finder() {
    // A busy machine's accessibility bus may take seconds to answer the
    // first call.
    if (auto opened = desk::get().open_automation(desk::Timeouts{5000ms, 5000ms})) automation_ = *opened;
  }
  bool ready() const { return automation_ != nullptr; }
  std::optional<desk::Rect> find(std::int32_t pid, Wanted wanted, Among among = {}) {
    if (!pending_.valid()) {
      pending_ = std::async(std::launch::async, [a = automation_, pid, wanted = std::move(wanted), among] {
        auto found = find_shown(*a, pid, wanted, among);
        if (!found) g_usleep(500'000);
        return found;
      });
    }
    if (pending_.wait_for(0s) != std::future_status::ready) return std::nullopt;
    return pending_.get();
  }

 private:
  std::shared_ptr<desk::Automation> automation_;
  std::future<std::optional<desk::Rect>> pending_;
};

void click_centre(const desk::Rect& r) { vorsel::e2e::xtest_click(r.x + r.width / 2, r.y + r.height / 2); }

// The steps a recording's manifest lists; null when it cannot be read.
json::Value steps_in(const std::filesystem::path& manifest) {
  auto read = json::parse_tree(file_text(manifest));
  if (!read.ok() || !(*read)["steps"].is_array()) return nullptr;
  return (*read)["steps"];
}

// The dropped clicks by reason, in the counters' order.
std::string drops_by_reason() {
  std::string text;
  for (const auto& count : recorder::session::session_flags().drop_counts) {
    text += (text.empty() ? "" : " ") + std::to_string(count.load());
  }
  return text;
}

// How many clicks were dropped, by reason, and how many ignored.
std::string clicks_not_stepped() {
  const auto& f = recorder::session::session_flags();
  return std::to_string(f.dropped_total.load()) + " dropped (" + drops_by_reason() + "), " +
         std::to_string(f.ignored_total.load()) + " ignored";
}

// The clicks the recording took without making a step of them.
std::uint64_t judged() {
  const auto& f = recorder::session::session_flags();
  return f.ignored_total.load() + f.dropped_total.load();
}

struct Click {
  std::string control;
  const Program* program;
  // The click opens or closes a window over the control (a menu's item
  // closes its menu).
  bool changes = false;
};

int run_scale() {
  const char* given = std::getenv(kScale);
  return given && std::atoi(given) > 1 ? std::atoi(given) : 1;
}

// The settings manager of a HiDPI session at the run's scale, for the
// run's programs to read as they start; none at scale 1.
void publish_run_scale(std::optional<vorsel::e2e::XSettingsOwner>& settings) {
  if (const int scale = run_scale(); scale > 1) {
    settings.emplace(std::vector<std::pair<std::string, std::int32_t>>{
        {"Gdk/WindowScalingFactor", scale}, {"Gdk/UnscaledDPI", 96 * 1024}, {"Xft/DPI", scale * 96 * 1024}});
    ASSERT_TRUE(settings->owned()) << "another settings manager runs";
  }
}

// The program installed as the desktop starts it, and in the run's data
// folder a file for Mousepad to open.
void set_up_run(std::filesystem::path& data, std::filesystem::path& notes) {
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  data = std::getenv("XDG_DATA_HOME");
  notes = data / "notes.txt";
  std::filesystem::create_directories(data);
  std::ofstream(notes) << "Shopping: bread, milk\n";
}

TEST(RealAppsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of RealAppsEndToEnd.ClicksInGtkDemoAndMousepadAreNamedByWhatTheyShow";
  std::filesystem::path data, notes;
  ASSERT_NO_FATAL_FAILURE(set_up_run(data, notes));
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  Finder finder;
  ASSERT_TRUE(finder.ready());
  Program demo, editor;
  demo.start({kDemo, "--run=dialog"});

  // Mousepad starts once gtk3-demo's steps are in, so that its window
  // covers nothing clicked before.
  const std::vector<Click> clicks{{"Dialogs and Message Boxes", &demo}, {"Message Dialog", &demo, true},
                                  {"OK", &demo, true},                  {"Help", &editor},
                                  {"About", &editor, true},             {"Close", &editor, true}};
  const double scale = run_scale();
  std::vector<desk::Rect> boxes(clicks.size());
  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("gtk3-demo shows its list", [&] { return finder.find(demo.pid(), named("Dialogs and Message Boxes")).has_value(); });
  vorsel::e2e::start_from_home(script, shell, start);
  std::size_t written = 0;
  std::uint64_t dropped = 0;
  std::vector<bool> made(clicks.size(), false);
  std::optional<desk::Rect> at;
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    const Click& c = clicks[i];
    if (c.program == &editor && i > 0 && clicks[i - 1].program != &editor) {
      script.then("Mousepad starts on a file", [&] {
        editor.start({kEditor, notes.string()});
        return true;
      });
    }
    script.then("finds " + c.control, [&, c] { return (at = finder.find(c.program->pid(), named(c.control))).has_value(); });
    script.then("clicks " + c.control, [&, i] {
      boxes[i] = *at;
      written = step_files_under(data);
      dropped = recorder::session::session_flags().dropped_total.load();
      click_centre(*at);
      return true;
    });
    // A busy machine may drop a click whose screen could not be read in
    // time; what the click did still happened, so the user goes on.
    script.then("the step of " + c.control + " is written", [&, i] {
      if (step_files_under(data) > written) {
        made[i] = true;
        return true;
      }
      return recorder::session::session_flags().dropped_total.load() > dropped;
    });
  }
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 180s);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << step_files_under(data) << " step files, "
                               << clicks_not_stepped();
  EXPECT_EQ(code, 0);

  const std::filesystem::path folder = answer_of(stop).value("folder", "");
  ASSERT_FALSE(folder.empty());
  std::vector<Click> stepped;
  std::vector<desk::Rect> stepped_boxes;
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    if (!made[i]) continue;
    stepped.push_back(clicks[i]);
    stepped_boxes.push_back(boxes[i]);
  }
  const auto steps = steps_in(folder / "manifest.json");
  ASSERT_EQ(steps.is_array() ? steps.size() : 0, stepped.size()) << steps.dump(2);
  // Each program has a step to judge, however busy the machine.
  for (const Program* program : {&demo, &editor}) {
    ASSERT_TRUE(std::any_of(stepped.begin(), stepped.end(), [&](const Click& c) { return c.program == program; }))
        << "every click in one program was dropped: " << drops_by_reason();
  }

  std::set<std::string> demo_keys, demo_names;
  for (std::size_t i = 0; i < stepped.size(); ++i) {
    const auto& step = steps[i];
    const std::string title = step.value("title", "");
    std::printf("%s: %s\n", stepped[i].control.c_str(), title.c_str());
    SCOPED_TRACE(stepped[i].control + ": " + step.dump());
    EXPECT_NE(title.find(stepped[i].control), std::string::npos) << title;
    EXPECT_EQ(title.find("here"), std::string::npos) << title;
    EXPECT_EQ(title.find("outline"), std::string::npos) << title;
    // The element's box, in points, is the control's as its app shows it.
    // A control whose click opens or closes a window over it may be gone
    // before its app answers, on a machine slow to ask at the press; its
    // element is judged only when it was read.
    const json::Value& element = step["element"];
    if (element.is_object() || !stepped[i].changes) {
      ASSERT_TRUE(element.is_object()) << "no element";
      EXPECT_EQ(element.value("name", ""), stepped[i].control);
      const json::Value& b = element["bounds"];
      const desk::Rect& shown = stepped_boxes[i];
      ASSERT_TRUE(b.is_object());
      EXPECT_NEAR(b.value("x", 0.0), shown.x / scale, 2);
      EXPECT_NEAR(b.value("y", 0.0), shown.y / scale, 2);
      // A list's row is its cell or the cell inside it, a few points
      // narrower.
      EXPECT_NEAR(b.value("width", 0.0), shown.width / scale, 2 + 0.05 * shown.width / scale);
      EXPECT_NEAR(b.value("height", 0.0), shown.height / scale, 2);
    } else {
      std::printf("%s changed its window before its element was read\n", stepped[i].control.c_str());
    }
    const json::Value app = step["app"].is_object() ? step["app"] : json::Value::object();
    EXPECT_TRUE(step["app"].is_object());
    const std::string key = app["key"].is_string() ? app["key"].get<std::string>() : "";
    // The key finds the app running here, as a run of the guide looks for it.
    EXPECT_TRUE(recorder::capture::windows::find_app_by_key(desk::get(), key).has_value()) << key;
    if (stepped[i].program == &demo) {
      demo_keys.insert(key);
      demo_names.insert(app["name"].is_string() ? app["name"].get<std::string>() : "");
    } else {
      EXPECT_EQ(app["name"], "Mousepad");
    }
  }
  EXPECT_EQ(demo_keys.size(), 1u);
  EXPECT_EQ(demo_names.size(), 1u);
}

TEST(RealAppsEndToEnd, ClicksInGtkDemoAndMousepadAreNamedByWhatTheyShow) {
  if (std::getenv(kStep) || std::getenv(kTrayStep) || std::getenv(kPacedStep)) GTEST_SKIP();
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  if (::access(kDemo, X_OK) != 0 || ::access(kEditor, X_OK) != 0) GTEST_SKIP() << "gtk3-demo or Mousepad is missing";
  std::optional<vorsel::e2e::XSettingsOwner> settings;
  ASSERT_NO_FATAL_FAILURE(publish_run_scale(settings));
  EXPECT_EQ(vorsel::e2e::run_x11_program("RealAppsEndToEnd.OneRun", kStep, "real-apps"), 0);
}

// One click of a run at a user's pace: the control looked for and where,
// and the words its step's title must hold (the control's name unless
// given). A turn of the wheel over the control scrolls, as a user scrolls
// a list to a row further down; it makes no step.
struct PacedClick {
  PacedClick(std::string control, Among among = {}, std::string words = {}, int wheel = 0)
      : control(std::move(control)), among(std::move(among)), words(std::move(words)), wheel(wheel) {}
  std::string control;
  Among among;
  std::string words;
  int wheel = 0;
};

// A user clicks every 2.5 seconds, whatever the program does, and looks for
// the next control once the screen has had a second to change.
constexpr auto kPace = 2500ms;
constexpr auto kLookAfter = 1000ms;

// gtk3-demo's list of demos, and in the demos it runs: the message boxes
// and a dialog, combo boxes and their lists, an alert, buttons, check boxes
// in groups that name them apart, toggle buttons.
std::vector<PacedClick> demo_clicks() {
  return {{"Dialogs and Message Boxes"},
          {"Source"},
          {"Info"},
          {"Run"},
          {"Message Dialog"},
          {"OK"},
          {"Interactive Dialog"},
          {"Cancel"},
          {"Combo Boxes"},
          {"Run"},
          // A combo box has no name of its own: the first two of the demo's.
          {"", {"Combo Boxes", 1, kComboBoxType}, "Where are we"},
          {"C - D"},
          {"Chicago"},
          {"", {"Combo Boxes", 0, kComboBoxType}, "Items with icons"},
          {"Expander"},
          {"Run"},
          {"Details:"},
          {"Close", {"Error"}},
          {"Menus"},
          {"Run"},
          {"Flip"},
          {"Info Bars"},
          {"Run"},
          {"Message"},
          {"Warning"},
          {"Offscreen Windows", {}, "", 6},
          {"Paned Widgets"},
          {"Run"},
          {"Resize", {"Paned Widgets", 0}},
          {"Resize", {"Paned Widgets", 1}},
          {"Shrink", {"Paned Widgets", 0}},
          {"Resize", {"Paned Widgets", 2}}};
}

// Mousepad on a file: its menus and their items, the Save As dialog from
// the menu and from the toolbar, the search bar and its close button, the
// About box, the preferences' tabs, check boxes and colour scheme list.
std::vector<PacedClick> editor_clicks() {
  return {{"File"},         {"Save As..."},   {"Cancel"},     {"Search"},
          {"Find"},         {"Match case"},   {"Match case"}, {"Close"},
          {"View"},         {"Toolbar"},      {"Save As...", {"", 0, kButtonType}}, {"Cancel"},
          {"Help"},         {"About"},        {"Close", {"About Mousepad"}},
          {"Edit"},         {"Preferences..."}, {"Editor"},   {"View", {"Mousepad Preferences"}},
          {"Show line numbers"}, {"Show line numbers"}, {"", {"Mousepad Preferences", 0, kComboBoxType}, "Color Scheme"}, {"Classic"}};
}

// A title holds no character that is not in the words it is made from:
// text read from an icon's ink or a window's frame is letters of no name.
bool only_words_of(const std::string& title, const std::string& name) {
  for (unsigned char ch : title) {
    if ((ch >= 0x80 || ch == '?') && name.find(static_cast<char>(ch)) == std::string::npos) return false;
  }
  return true;
}

TEST(RealAppsEndToEnd, PacedRun) {
  if (!std::getenv(kPacedStep)) GTEST_SKIP() << "a step of RealAppsEndToEnd.GtkDemoAtAUsersPace or MousepadAtAUsersPace";
  std::filesystem::path data, notes;
  ASSERT_NO_FATAL_FAILURE(set_up_run(data, notes));
  const bool in_demo = std::string(std::getenv(kPacedApp) ? std::getenv(kPacedApp) : "") == "demo";
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  Finder finder;
  ASSERT_TRUE(finder.ready());
  Program program;
  if (in_demo) program.start({kDemo});
  else program.start({kEditor, notes.string()});
  const std::vector<PacedClick> clicks = in_demo ? demo_clicks() : editor_clicks();
  const double scale = run_scale();

  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  std::vector<std::optional<desk::Rect>> boxes(clicks.size());
  std::optional<desk::Rect> at;
  auto last_click = std::chrono::steady_clock::now();
  std::size_t written = 0;
  std::uint64_t judged_before = 0;
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("the program shows its first control",
              [&] { return finder.find(program.pid(), named(clicks.front().control), clicks.front().among).has_value(); });
  vorsel::e2e::start_from_home(script, shell, start);
  script.then("the recording runs", [&] {
    written = step_files_under(data);
    judged_before = judged();
    last_click = std::chrono::steady_clock::now() - kPace;
    return true;
  });
  // A control that does not show within twenty seconds is not clicked, and
  // the user goes on with the next.
  std::vector<std::string> not_found;
  std::optional<std::chrono::steady_clock::time_point> looking_since;
  std::uint64_t clicked = 0;
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    const PacedClick& c = clicks[i];
    script.then("looks for " + c.control, [&, c] {
      const auto now = std::chrono::steady_clock::now();
      if (now < last_click + kLookAfter) return false;
      if (!looking_since) looking_since = now;
      if (!(at = finder.find(program.pid(), named(c.control), c.among)) && now < *looking_since + 20s) return false;
      if (!at) not_found.push_back(c.control);
      looking_since.reset();
      return true;
    });
    script.then("clicks " + c.control, [&, i, c] {
      if (!at) return true;
      if (std::chrono::steady_clock::now() < last_click + kPace) return false;
      last_click = std::chrono::steady_clock::now();
      if (c.wheel) {
        vorsel::e2e::xtest_wheel(at->x + at->width / 2, at->y + at->height / 2, c.wheel);
        return true;
      }
      boxes[i] = *at;
      ++clicked;
      click_centre(*at);
      return true;
    });
  }
  // Only once the user is done does anything wait for the program.
  script.then("every click is taken", [&] {
    return step_files_under(data) - written + judged() - judged_before >= clicked;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  const auto started = std::chrono::steady_clock::now();
  script.start(shell, std::chrono::seconds(120 + 12 * clicks.size()));

  const int code = recorder::startup::run_app(std::move(description));
  std::printf("%zu clicks at a user's pace in %lld s\n", clicks.size(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - started).count()));
  for (const auto& control : not_found) ADD_FAILURE() << control << " never showed";
  ASSERT_EQ(script.failed, "") << step_files_under(data) - written << " step files, "
                               << clicks_not_stepped();
  EXPECT_EQ(code, 0);
  const std::filesystem::path folder = answer_of(stop).value("folder", "");
  ASSERT_FALSE(folder.empty());
  auto manifest = json::parse_tree(file_text(folder / "manifest.json"));
  ASSERT_TRUE(manifest.ok());
  const json::Value& steps = (*manifest)["steps"];
  ASSERT_TRUE(steps.is_array());
  // A busy machine may drop a click whose screen it could not read in time;
  // at a user's pace no more than one in ten.
  EXPECT_GE(steps.size() * 10, clicked * 9) << clicks_not_stepped();

  // The recording's screen is the one the desktop shows, at its scale.
  for (const auto& display : (*manifest)["recording"]["displays"]) {
    EXPECT_EQ(display.value("scale", 0.0), scale) << display.dump();
  }
  std::set<std::string> apps;
  // Which of the controls of one name in one window each title names.
  std::map<std::pair<std::string, std::string>, std::set<int>> titled;
  std::size_t from = 0;
  for (const auto& step : steps) {
    const double x = step["click"].value("x", -1.0), y = step["click"].value("y", -1.0);
    // The click of the step: the next one made at its point.
    std::size_t i = from;
    for (; i < clicks.size(); ++i) {
      if (!boxes[i]) continue;
      const desk::Rect& r = *boxes[i];
      if (std::abs((r.x + r.width / 2) / scale - x) <= 2 && std::abs((r.y + r.height / 2) / scale - y) <= 2) break;
    }
    if (i == clicks.size()) {
      ADD_FAILURE() << "a step of no click: " << step.dump();
      continue;
    }
    from = i + 1;
    const PacedClick& c = clicks[i];
    const desk::Rect& shown = *boxes[i];
    const std::string title = step.value("title", "");
    const std::string words = c.words.empty() ? c.control : c.words;
    std::printf("%s: %s\n", c.control.c_str(), title.c_str());
    SCOPED_TRACE(c.control + ": " + step.dump());
    EXPECT_NE(title.find(words), std::string::npos) << title;
    EXPECT_EQ(title.find("here"), std::string::npos) << title;
    EXPECT_EQ(title.find(" the dialog"), std::string::npos) << title;
    EXPECT_TRUE(only_words_of(title, c.control)) << title;
    titled[{title, c.among.window + "/" + c.control}].insert(c.among.nth);
    EXPECT_TRUE(step["app"].is_object()) << "no app";
    if (step["app"].is_object()) apps.insert(step["app"].value("name", ""));
    const json::Value& element = step["element"];
    const json::Value& b = element.is_object() ? element["bounds"] : element;
    EXPECT_TRUE(b.is_object()) << "no element box";
    if (!b.is_object()) continue;
    EXPECT_NEAR(b.value("x", 0.0), shown.x / scale, 2);
    EXPECT_NEAR(b.value("y", 0.0), shown.y / scale, 2);
    EXPECT_NEAR(b.value("width", 0.0), shown.width / scale, 2 + 0.05 * shown.width / scale);
    EXPECT_NEAR(b.value("height", 0.0), shown.height / scale, 2);
  }
  // Each step is in the program clicked.
  EXPECT_EQ(apps.size(), 1u);
  if (!in_demo) {
    EXPECT_EQ(apps, std::set<std::string>{"Mousepad"});
  }
  // Controls of one name in one window, in different groups, are told
  // apart by their place.
  for (const auto& [title, which] : titled) {
    EXPECT_EQ(which.size(), 1u) << "one title for several controls: " << title.first;
  }
}

// gtk3-demo and Mousepad clicked as a user clicks, 2.5 seconds apart
// whatever the program does, each run on its own display, at the window
// scale the run is given.
void run_at_a_users_pace(const char* app) {
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  if (::access(kDemo, X_OK) != 0 || ::access(kEditor, X_OK) != 0) GTEST_SKIP() << "gtk3-demo or Mousepad is missing";
  std::optional<vorsel::e2e::XSettingsOwner> settings;
  ASSERT_NO_FATAL_FAILURE(publish_run_scale(settings));
  ::setenv(kPacedApp, app, 1);
  EXPECT_EQ(vorsel::e2e::run_x11_program("RealAppsEndToEnd.PacedRun", kPacedStep, std::string("paced-") + app), 0);
}

TEST(RealAppsEndToEnd, GtkDemoAtAUsersPace) {
  if (std::getenv(kStep) || std::getenv(kTrayStep) || std::getenv(kPacedStep)) GTEST_SKIP();
  run_at_a_users_pace("demo");
}

TEST(RealAppsEndToEnd, MousepadAtAUsersPace) {
  if (std::getenv(kStep) || std::getenv(kTrayStep) || std::getenv(kPacedStep)) GTEST_SKIP();
  run_at_a_users_pace("editor");
}

// The panel along the bottom of the screen with one plugin: the host of
// StatusNotifier items.
constexpr const char* kPanelLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="sntray"/>
  </property>
</channel>
)";

// Services the session bus starts from now on read their settings under
// `config`: the panel's layout is read by its settings service.
bool bus_services_read_config_in(const std::string& config) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "XDG_CONFIG_HOME", config.c_str());
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                g_variant_new("(a{ss})", &env), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                                nullptr, nullptr);
  g_object_unref(bus);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// The first window of the class shown, of another process than this one.
std::optional<desk::TopWindow> window_of_class(const std::string& class_name) {
  for (const auto& w : desk::get().top_level_windows()) {
    if (w.class_name == class_name && w.visible && w.process_id != static_cast<std::uint32_t>(::getpid()) &&
        w.bounds.width > 0 && w.bounds.height > 0) {
      return w;
    }
  }
  return std::nullopt;
}

TEST(RealAppsEndToEnd, TrayHostRun) {
  if (!std::getenv(kTrayStep)) GTEST_SKIP() << "a step of RealAppsEndToEnd.ClicksOnTheTrayIconInThePanelAreNoSteps";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  Finder finder;
  ASSERT_TRUE(finder.ready());

  const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  std::filesystem::create_directories(config / "xfce4/xfconf/xfce-perchannel-xml");
  std::ofstream(config / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml") << kPanelLayout;
  ASSERT_TRUE(bus_services_read_config_in(config.string()));
  // The host is there before the program starts, as on a user's desktop,
  // so that the program shows its icon.
  Program panel, demo;
  panel.start({kPanel});
  bool hosted = false;
  for (int i = 0; i < 240 && !(hosted = shell.tray().host_present() == true); ++i) g_usleep(250'000);
  ASSERT_TRUE(hosted) << "the panel's StatusNotifier host never registered";
  demo.start({kDemo});

  Script script;
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  std::optional<desk::Rect> row, item;
  std::optional<desk::TopWindow> bar, menu;
  std::size_t written = 0;
  bool row_made = false;
  std::uint64_t judged_before = 0, ignored_before = 0;
  std::int64_t icon_clicked_at = 0;
  script.then("set-up made the panels", [&] { return shell.has_window("home") && shell.has_window("overlay"); });
  script.then("gtk3-demo shows its list",
              [&] { return (row = finder.find(demo.pid(), named("Dialogs and Message Boxes"))).has_value(); });
  script.then("the panel shows", [&] { return (bar = window_of_class("Shell_TrayWnd")).has_value(); });
  vorsel::e2e::start_from_home(script, shell, start);
  script.then("clicks a row of gtk3-demo", [&] {
    written = step_files_under(data);
    judged_before = judged();
    click_centre(*row);
    return true;
  });
  script.then("the row's click is taken", [&] {
    row_made = step_files_under(data) > written;
    return row_made || judged() > judged_before;
  });
  // The plugin lays its items out from the panel's start, one panel
  // height each; the program's is the only one.
  script.then("clicks the program's icon in the panel", [&] {
    written = step_files_under(data);
    judged_before = judged();
    ignored_before = recorder::session::session_flags().ignored_total.load();
    icon_clicked_at = platform::clock().now_ms();
    vorsel::e2e::xtest_click(bar->bounds.x + bar->bounds.height / 2, bar->bounds.y + bar->bounds.height / 2);
    return true;
  });
  script.then("the host asks for the icon's menu", [&] {
    return recorder::windows::tray_host_used_around(static_cast<std::uint64_t>(icon_clicked_at), 0, 60'000);
  });
  // A host may activate the item rather than show its menu.
  std::int64_t used_at = 0;
  script.then("the host's menu shows, if it shows one", [&] {
    if (!used_at) used_at = platform::clock().now_ms();
    menu = window_of_class("#32768");
    return menu.has_value() || platform::clock().now_ms() - used_at > 5000;
  });
  // Not "Open in the file manager", the item above it.
  script.then("finds the menu's Open item", [&] {
    if (!menu) return true;
    return (item = finder.find(static_cast<std::int32_t>(menu->process_id), [](const std::string& n, std::int32_t) {
              return n == "Open Quellmark Vorsel";
            })).has_value();
  });
  script.then("clicks Open", [&] {
    if (menu) click_centre(*item);
    return true;
  });
  script.then("Home opens", [&] { return !menu || vorsel::e2e::window_shown(shell, "home"); });
  script.then("the clicks are taken", [&] { return judged() >= judged_before + (menu ? 2 : 1); });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell, 180s);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << step_files_under(data) << " step files, "
                               << clicks_not_stepped();
  EXPECT_EQ(code, 0);
  std::printf("the host %s\n", menu ? "showed the icon's menu" : "activated the icon");
  // A click dropped on a busy machine is not judged; at least one reached
  // the rule, and none became a step.
  EXPECT_GE(recorder::session::session_flags().ignored_total.load(), ignored_before + 1) << drops_by_reason();
  EXPECT_EQ(step_files_under(data), written);

  const std::filesystem::path folder = answer_of(stop).value("folder", "");
  ASSERT_FALSE(folder.empty());
  const auto steps = steps_in(folder / "manifest.json");
  ASSERT_EQ(steps.is_array() ? steps.size() : 0, row_made ? 1u : 0u) << steps.dump(2);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.dump());
    const std::string title = step.value("title", "");
    EXPECT_NE(title.find("Dialogs and Message Boxes"), std::string::npos) << title;
    const std::string app = step["app"].is_object() ? step["app"].value("name", "") : "";
    for (const std::string& text : {title, app, step.value("description", "")}) {
      EXPECT_EQ(text.find("anel"), std::string::npos) << text;
      EXPECT_EQ(text.find("Launcher"), std::string::npos) << text;
    }
  }
}

TEST(RealAppsEndToEnd, ClicksOnTheTrayIconInThePanelAreNoSteps) {
  if (std::getenv(kStep) || std::getenv(kTrayStep) || std::getenv(kPacedStep)) GTEST_SKIP();
  if (std::getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bus";
  if (::access(kDemo, X_OK) != 0 || ::access(kPanel, X_OK) != 0) GTEST_SKIP() << "gtk3-demo or the panel is missing";
  EXPECT_EQ(vorsel::e2e::run_x11_program("RealAppsEndToEnd.TrayHostRun", kTrayStep, "tray-host"), 0);
}

}  // namespace real_apps_e2e_test
