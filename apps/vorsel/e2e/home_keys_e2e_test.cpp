// Home driven from the keyboard in the real program on the X11 desktop,
// with and without a window manager (e2e/run --wm): the panel the start
// brings up has the keyboard on its record button, Tab goes through its
// controls in the order they show with a focus ring on each, Escape puts
// it away, and brought up again it has the keys where they were left and
// its record button takes Enter.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "json/parse.hpp"

#include "platform/gtk/testing.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: it brings Xlib, whose macros would spoil the names after it.
#include "work_area.hpp"
#include "xtest.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace home_keys_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_HOME_KEYS_RUN";

// The keys the page hears from now on, counted once it listens.
constexpr const char* kProbe =
    "if (document.readyState !== 'complete' || !document.querySelector('.qm-home__record-button')) return null;"
    " if (!window.__qmKeys) { window.__qmKeys = []; addEventListener('keydown', (e) => __qmKeys.push(e.key), true); }"
    " return 'listening';";
// Which control has the keyboard, by the name a user reads, and whether it
// shows a focus ring.
constexpr const char* kFocused = R"JS(
  const c = document.activeElement;
  const named = c && c !== document.body ? (c.getAttribute('aria-label') || c.textContent.trim()) : '';
  const style = c ? getComputedStyle(c) : null;
  const ring = !!c && c.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
  return JSON.stringify({ named, ring, keys: window.__qmKeys || [], page: document.hasFocus() });
)JS";

json::Value answer_of(const std::string& answer) {
  auto text = json::parse_tree(answer);
  if (!text.ok() || !text->is_string()) return json::Value();
  auto tree = json::parse_tree(text->get<std::string>());
  return tree.ok() ? *tree : json::Value();
}

bool has_window_manager() {
  return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

// The controls Home shows at a first start on a desktop without a tray,
// in the order Tab reaches them.
const std::vector<std::string> kStops = {"Start recording", "What to record: Screen", "Library", "Dark appearance",
                                         "Settings", "Quit Quellmark Vorsel"};

TEST(HomeKeysEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of HomeKeysEndToEnd.HomeHearsItsKeys";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  std::vector<std::string> reached;
  std::vector<bool> rings;
  std::string first, top, again, last;

  vorsel::e2e::PageSteps steps(120s);
  steps.native("the start has brought up Home", [&] { return vorsel::e2e::window_shown(shell, "home"); });
  steps.in_page("its page listens for keys", "home", kProbe,
                [](const std::string& answer) { return answer.find("listening") != std::string::npos; });
  steps.in_page("the page has the keyboard", "home", kFocused, [&](const std::string& answer) {
    last = answer;
    auto a = answer_of(answer);
    if (!a.is_object() || !a.value("page", false)) return false;
    // The page puts the keyboard on a control once it is drawn and its
    // window has the focus: until then a Tab would start from nothing.
    first = a.value("named", std::string());
    return !first.empty();
  });
  // Each Tab is typed once the page heard the one before.
  for (std::size_t i = 1; i < kStops.size(); ++i) {
    steps.native("Tab " + std::to_string(i) + " is typed", [] {
      vorsel::e2e::xtest_key(XK_Tab);
      return true;
    });
    steps.in_page("the page hears Tab " + std::to_string(i), "home", kFocused, [&, i](const std::string& answer) {
      last = answer;
      auto a = answer_of(answer);
      if (!a.is_object() || a["keys"].size() < i) return false;
      reached.push_back(a.value("named", std::string()));
      rings.push_back(a.value("ring", false));
      return true;
    });
  }
  // Past the last control the page gives the focus back to its window, as
  // a browser does; a Tab more at most brings it in at the top: the Record
  // tab.
  steps.native("Tab is typed past the end", [] {
    vorsel::e2e::xtest_key(XK_Tab);
    return true;
  });
  steps.in_page("the page is at its top", "home", kFocused, [&, typed = kStops.size()](const std::string& answer) mutable {
    last = answer;
    auto a = answer_of(answer);
    if (!a.is_object() || a["keys"].size() < typed) return false;
    top = a.value("named", std::string());
    if (!top.empty() || typed > kStops.size()) return true;
    vorsel::e2e::xtest_key(XK_Tab);
    ++typed;
    return false;
  });
  steps.native("Escape is typed", [] {
    vorsel::e2e::xtest_key(XK_Escape);
    return true;
  });
  steps.native("Home is put away", [&] { return !vorsel::e2e::window_shown(shell, "home"); });
  // Brought up again, as starting the program again does where no tray
  // shows: the keys reach it again, from the control the user left.
  steps.native("Home is brought up again", [&] {
    recorder::windows::show_home_window(app);
    return vorsel::e2e::window_shown(shell, "home");
  });
  steps.in_page("the page has the keyboard again", "home", kFocused, [&](const std::string& answer) {
    last = answer;
    auto a = answer_of(answer);
    if (!a.is_object() || !a.value("page", false)) return false;
    again = a.value("named", std::string());
    return true;
  });
  steps.native("Tab is typed", [] {
    vorsel::e2e::xtest_key(XK_Tab);
    return true;
  });
  steps.in_page("the page is on Start recording", "home", kFocused, [&](const std::string& answer) {
    last = answer;
    auto a = answer_of(answer);
    return a.is_object() && a.value("named", std::string()) == "Start recording";
  });
  steps.native("Enter is typed on Start recording", [] {
    vorsel::e2e::xtest_key(XK_Return);
    return true;
  });
  steps.in_page("the recording starts", "home",
                "const b = document.querySelector('.qm-home__record-button'); return b && b.dataset.face;",
                [&](const std::string& answer) {
                  last = answer;
                  return answer.find("finish") != std::string::npos;
                });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  std::cout << (has_window_manager() ? "with" : "without") << " a window manager; last answer " << last << "\n";
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  // Shown, Home starts on its record button; Tab goes on from there in the
  // order the controls show, each with its ring.
  EXPECT_EQ(first, "Start recording");
  EXPECT_EQ(reached, std::vector<std::string>(kStops.begin() + 1, kStops.end()));
  EXPECT_EQ(rings, std::vector<bool>(reached.size(), true));
  EXPECT_EQ(top, "Record");
  EXPECT_EQ(again, "Record");
}

TEST(HomeKeysEndToEnd, HomeHearsItsKeys) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("HomeKeysEndToEnd.OneRun", kStep, "home-keys"), 0);
}

}  // namespace home_keys_e2e_test
