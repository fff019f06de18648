// Where Review opens on a 1920 × 1080 display under a window manager
// (openbox, e2e/run --wm) with a panel along the bottom, an app's window
// and Home on screen, and the user working in another program's maximised
// editor: the frame the manager puts round the real window, read from the
// X server, lies inside the work area the manager gives out, Review is not
// made smaller than it needs to be, and it comes up in front of the editor
// with the focus. Left to the manager, a window made at start opened at
// the left edge with its lower part below the screen, and behind the
// editor. A window brought up with the focus (Settings) has its page take
// the keys typed at once, with no click into it first. And Settings and the
// Library, on screen when a recording starts, are put away for it and come
// back when it ends, behind Review, which has the focus. Each run is a
// process of its own, as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/service.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"
#include "x_client.hpp"

// Last: it brings Xlib, whose macros would spoil the names after it.
#include "work_area.hpp"
#include "xtest.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace review_placement_e2e_test {

using namespace std::chrono_literals;

using vorsel::e2e::Box;
using vorsel::e2e::bottom_panel;
using vorsel::e2e::frame_of;
using vorsel::e2e::kPanelHeight;
using vorsel::e2e::net_work_area;

constexpr const char* kStep = "VORSEL_REVIEW_PLACEMENT_RUN";
constexpr const char* kKeysStep = "VORSEL_FRESH_WINDOW_KEYS_RUN";
constexpr const char* kBackStep = "VORSEL_WINDOWS_BACK_RUN";

// An app's window as a user has one open while recording: a plain
// toplevel over the upper left of the screen, which the manager's smart
// placement keeps a new window clear of.
GtkWidget* app_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Notes");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 560);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_show(window);
  return window;
}

// A maximised editor of another program, the one the user works in when
// the shortcut brings up Review: a window of a connection of its own, so
// that the program never hears the user's input to it.
struct Editor {
  Display* display = XOpenDisplay(nullptr);
  Window window = 0;
  Editor() {
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0,
                                 WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "Editor");
    XSelectInput(display, window, ButtonPressMask);
    const Atom maximised[2] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(maximised), 2);
    XMapWindow(display, window);
    XSync(display, False);
  }
  // The server's time of the user's last press in the editor; 0 before one.
  unsigned long pressed_at() {
    while (display && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ButtonPress) last_press = event.xbutton.time;
    }
    return last_press;
  }
  unsigned long last_press = 0;
  ~Editor() {
    if (display) XCloseDisplay(display);
  }
};

// The time of the user's last input a window says it was mapped or
// raised for, which the manager weighs against the input the user gave
// other programs since; 0 when it says none. It is kept on the window or
// on the one it names for it, the later of the two counting.
unsigned long user_time(long window) {
  unsigned long latest = 0;
  std::vector<long> holders = vorsel::e2e::window_list(window, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
  holders.push_back(window);
  for (long holder : holders) {
    for (long time : vorsel::e2e::window_list(holder, "_NET_WM_USER_TIME", XA_CARDINAL))
      latest = std::max(latest, static_cast<unsigned long>(time));
  }
  return latest;
}

// The manager's window with the focus, and whether `upper` is stacked
// above `lower`.
long active_window() {
  auto active = vorsel::e2e::root_list("_NET_ACTIVE_WINDOW", XA_WINDOW);
  return active.empty() ? 0 : active[0];
}
bool stacked_above(long upper, long lower) {
  auto order = vorsel::e2e::root_list("_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  auto at = [&](long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  return at(upper) < long(order.size()) && at(lower) < long(order.size()) && at(upper) > at(lower);
}

// The run itself; skipped when run alone.
TEST(ReviewPlacementEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ReviewPlacementEndToEnd.ReviewOpensInsideTheWorkArea";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  Screen* screen = gdk_x11_screen_get_xscreen(gdk_screen_get_default());
  const Box whole{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  ASSERT_EQ(whole, (Box{0, 0, 1920, 1080})) << "run with VORSEL_E2E_SCREEN=1920x1080";
  const Box expected_area{0, 0, 1920, 1080 - kPanelHeight};

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  GtkWidget* panel = nullptr;
  GtkWidget* notes = nullptr;
  std::optional<Box> area, frame, settled;
  std::optional<platform::shell::Geometry> page;
  vorsel::e2e::Script script;
  script.then("a window manager manages the screen", [&] {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"));
  });
  script.then("the panel along the bottom is up", [&] {
    if (!panel) panel = bottom_panel(int(whole.width), int(whole.height));
    area = net_work_area();
    return area == expected_area;
  });
  script.then("set-up made Review", [&] { return shell.has_window("main"); });
  // Home is the one the start brings up by itself, a moment after the loop
  // is up where no tray shows: brought up by the run as well, the start's
  // own showing would come later still and could take the focus from
  // Review.
  script.then("an app's window and Home are on screen", [&] {
    if (!notes) notes = app_window();
    return frame_of(shell, "home").has_value() && gtk_widget_get_mapped(notes);
  });
  std::optional<Editor> editor;
  bool focused = false, in_front = false;
  unsigned long review_time = 0;
  script.then("the user clicks into a maximised editor", [&] {
    if (!editor) {
      editor.emplace();
      return false;
    }
    if (!editor->window || !vorsel::e2e::frame_of_window(editor->window)) return false;
    // The manager keeps the press that gives a window the focus; the next
    // one reaches the editor.
    if (active_window() == long(editor->window) && editor->pressed_at() != 0) return true;
    vorsel::e2e::xtest_click(300, 800);
    return false;
  });
  script.then("Review opens", [&] {
    recorder::windows::show_main_window(app);
    return true;
  });
  // The same frame twice in a row: the manager may map the window before
  // it has placed it.
  script.then("Review's frame is mapped and settled", [&] {
    std::optional<Box> now = frame_of(shell, "main");
    const bool same = now && now == settled;
    settled = now;
    if (!same) return false;
    frame = now;
    if (auto g = shell.geometry("main")) page = *g;
    return true;
  });
  // A manager that refuses the focus never gives it; one that grants it
  // may take seconds on a loaded machine (a whole test run beside it).
  std::optional<std::chrono::steady_clock::time_point> asked;
  script.then("Review comes in front of the editor with the focus", [&]() {
    if (!asked) asked = std::chrono::steady_clock::now();
    auto native = shell.native_window("main");
    const long review = native ? long(*native) : 0;
    focused = active_window() == review;
    in_front = stacked_above(review, long(editor->window));
    review_time = user_time(review);
    return (focused && in_front) || std::chrono::steady_clock::now() - *asked > std::chrono::seconds(10);
  });
  script.start(shell, 90s);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "work area " << area.value_or(Box{}) << ", frame " << settled.value_or(Box{});
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(frame && area);
  // In front of the editor the user was working in, with the focus.
  EXPECT_TRUE(focused) << "the focus stayed with the editor";
  EXPECT_TRUE(in_front) << "Review opened behind the editor";
  // Managers stricter than openbox keep a window behind the one the user
  // works in when it says it was asked for before the user's last input
  // there.
  EXPECT_GE(review_time, editor->last_press) << "Review says it was asked for before the user's press in the editor";
  std::cout << "Review's frame " << *frame << " in the work area " << *area << "\n";
  EXPECT_TRUE(area->holds(*frame)) << "frame " << *frame << " outside the work area " << *area;
  // Page and frame fit as they are: Review keeps its size, and its first
  // showing puts it in the middle, not at the left edge. (Where the
  // manager's frame is not known before the window is mapped, the middle
  // is the page's, off by half the frame.)
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 900);
  EXPECT_EQ(page->height, 680);
  const long slack_x = frame->width - 900, slack_y = frame->height - 680;
  EXPECT_NEAR(double(frame->x) + frame->width / 2.0, area->x + area->width / 2.0, slack_x / 2.0 + 2) << *frame;
  EXPECT_NEAR(double(frame->y) + frame->height / 2.0, area->y + area->height / 2.0, slack_y / 2.0 + 2) << *frame;
  if (notes) gtk_widget_destroy(notes);
  if (panel) gtk_widget_destroy(panel);
}

TEST(ReviewPlacementEndToEnd, ReviewOpensInsideTheWorkArea) {
  if (std::getenv(kStep) || std::getenv(kKeysStep) || std::getenv(kBackStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ReviewPlacementEndToEnd.OneRun", kStep, "review-placement"), 0);
}

// Counts the keys the page hears from now on; answers once it does. The
// empty document a view starts with is complete as well: the page is
// waited for.
constexpr const char* kKeysProbe =
    "if (document.readyState !== 'complete' || location.protocol === 'about:') return null;"
    " if (!window.__qmKeys) { window.__qmKeys = []; addEventListener('keydown', (e) => __qmKeys.push(e.key), true); }"
    " return 'listening';";
constexpr const char* kKeysHeard = "return JSON.stringify({ keys: window.__qmKeys || [], focused: document.hasFocus() });";

// Settings, opened as the tray's item and Home's footer open it: with the
// focus given, a key typed at once reaches its page, with no click into
// it first.
TEST(ReviewPlacementEndToEnd, KeysRun) {
  if (!std::getenv(kKeysStep)) GTEST_SKIP() << "a step of ReviewPlacementEndToEnd.KeysTypedIntoAFreshWindowReachItsPage";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  std::string heard;

  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("a window manager manages the screen", [&] {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
  });
  steps.native("set-up made Settings", [&] { return shell.has_window("settings"); });
  // The start brings up Home by itself a moment after the loop is up;
  // Settings is opened once Home has taken the focus.
  steps.native("the start has brought up Home", [&] {
    auto native = shell.native_window("home");
    return vorsel::e2e::window_shown(shell, "home") && native && active_window() == long(*native);
  });
  steps.native("Settings opens", [&] {
    (void)recorder::startup::call_owner(recorder::startup::program().owners.settings,
                                        [&](recorder::settings::Service& s) { s.show_settings_window(app); });
    return true;
  });
  steps.native("Settings has the focus", [&] {
    auto native = shell.native_window("settings");
    return native && *native != 0 && active_window() == long(*native);
  });
  steps.in_page("its page listens for keys", "settings", kKeysProbe,
                [](const std::string& answer) { return answer.find("listening") != std::string::npos; });
  steps.native("a key is typed, with no click", [] {
    vorsel::e2e::xtest_key(XK_Tab);
    return true;
  });
  steps.in_page("the page hears it", "settings", kKeysHeard, [&](const std::string& answer) {
    heard = answer;
    return answer.find("Tab") != std::string::npos;
  });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "") << "the page heard " << heard;
  EXPECT_EQ(code, 0);
}

TEST(ReviewPlacementEndToEnd, KeysTypedIntoAFreshWindowReachItsPage) {
  if (std::getenv(kKeysStep) || std::getenv(kStep) || std::getenv(kBackStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ReviewPlacementEndToEnd.KeysRun", kKeysStep, "fresh-window-keys"), 0);
}

std::string phase_now() {
  std::string phase = "none";
  (void)recorder::startup::call_owner(recorder::startup::program().owners.session,
                                      [&](recorder::session::Service& s) {
                                        phase = s.build_session_view().at("state").value("phase", std::string("none"));
                                      });
  return phase;
}

// The X window of a label, and whether the manager shows it: its frame
// mapped, as neither a hidden nor a minimized window has it.
long x_window(Shell& shell, const std::string& label) {
  auto native = shell.native_window(label);
  return native ? long(*native) : 0;
}
bool on_screen(Shell& shell, const std::string& label) {
  const long window = x_window(shell, label);
  return window != 0 && vorsel::e2e::frame_of_window(window).has_value();
}

// Settings and the Library on screen, a recording started and finished
// with the record shortcut as a user without a tray does: while it runs
// neither is on screen, and when it ends both are back, with Review over
// them holding the focus.
TEST(ReviewPlacementEndToEnd, BackRun) {
  if (!std::getenv(kBackStep)) GTEST_SKIP() << "a step of ReviewPlacementEndToEnd.WindowsPutAwayForARecordingComeBack";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::vector<std::string> away = {"settings", "library"};
  std::map<std::string, bool> shown_while_recording;
  bool focused = false;
  std::map<std::string, bool> back, below_review;
  e2e::XClient keyboard;

  vorsel::e2e::Script script;
  script.then("a window manager manages the screen", [&] {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_CLIENT_LIST_STACKING"));
  });
  script.then("set-up made Settings and Review", [&] { return shell.has_window("settings") && shell.has_window("main"); });
  script.then("the start has brought up Home", [&] { return on_screen(shell, "home"); });
  script.then("Settings and the Library are opened", [&] {
    (void)recorder::startup::call_owner(recorder::startup::program().owners.settings,
                                        [&](recorder::settings::Service& s) { s.show_settings_window(app); });
    return recorder::windows::open_window_by_label(app, "library");
  });
  script.then("both are on screen", [&] { return on_screen(shell, "settings") && on_screen(shell, "library"); });
  script.then("the record shortcut is held by the program", [&] { return recorder::tray::shortcut_texts().record.registered; });
  script.then("the record shortcut is pressed", [&] {
    keyboard.press_chord({"Control_L", "Alt_L", "Shift_L", "r"});
    return true;
  });
  script.then("the recording runs", [&] { return phase_now() == "recording"; });
  script.then("neither window is on screen", [&] {
    for (const auto& label : away) shown_while_recording[label] = on_screen(shell, label);
    return !shown_while_recording["settings"] && !shown_while_recording["library"];
  });
  script.then("the record shortcut is pressed again", [&] {
    keyboard.press_chord({"Control_L", "Alt_L", "Shift_L", "r"});
    return true;
  });
  script.then("the recording has stopped", [&] { return phase_now() == "stopped"; });
  // The manager may take seconds to carry the requests out on a loaded
  // machine.
  std::optional<std::chrono::steady_clock::time_point> ended;
  script.then("the windows are back behind Review, which has the focus", [&] {
    if (!ended) ended = std::chrono::steady_clock::now();
    const long review = x_window(shell, "main");
    focused = review != 0 && active_window() == review;
    bool all = on_screen(shell, "main") && focused;
    for (const auto& label : away) {
      back[label] = on_screen(shell, label);
      below_review[label] = stacked_above(review, x_window(shell, label));
      all = all && back[label] && below_review[label];
    }
    return all || std::chrono::steady_clock::now() - *ended > std::chrono::seconds(10);
  });
  script.start(shell, 120s);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "phase " << phase_now();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(shown_while_recording, (std::map<std::string, bool>{{"library", false}, {"settings", false}}));
  EXPECT_EQ(back, (std::map<std::string, bool>{{"library", true}, {"settings", true}}));
  EXPECT_EQ(below_review, (std::map<std::string, bool>{{"library", true}, {"settings", true}}));
  EXPECT_TRUE(focused) << "Review does not have the focus";
}

TEST(ReviewPlacementEndToEnd, WindowsPutAwayForARecordingComeBack) {
  if (std::getenv(kKeysStep) || std::getenv(kStep) || std::getenv(kBackStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ReviewPlacementEndToEnd.BackRun", kBackStep, "windows-back"), 0);
}

}  // namespace review_placement_e2e_test
