// Home as a user first sees it, in the real program on the X11 desktop:
// light, dark and in German. Each run measures the panel's icons and the
// target card in the web view (an icon without a size of its own grows to
// the width of its holder, or shrinks to nothing in a flex row) and keeps a
// picture of the panel. Each look is a start of its own (this program run
// again with one test), as the language and a start are once per process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kept_picture.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace home_looks_e2e_test {

constexpr const char* kStep = "VORSEL_HOME_LOOKS_RUN";
constexpr const char* kLook = "VORSEL_HOME_LOOK";

struct Look {
  const char* name;
  const char* preferences;
  const char* record_tab;
  const char* target_label;
  const char* target_line;
  const char* theme;
};

constexpr Look kLooks[] = {
    {"light", R"({"appearance":"light"})", "Record", "What to record", "Screen", "light"},
    {"dark", R"({"appearance":"dark"})", "Record", "What to record", "Screen", "dark"},
    {"german", R"({"appearance":"light","language":"de"})", "Aufnehmen", "Was aufgenommen wird", "Bildschirm", "light"},
};

const Look* look_named(const std::string& name) {
  for (const Look& look : kLooks) {
    if (name == look.name) return &look;
  }
  return nullptr;
}

json::Value parsed(const std::string& text) {
  try {
    return json::Value::parse(text);
  } catch (...) {
    return json::Value();
  }
}

// The sizes of what Home draws, from the web view's layout.
constexpr const char* kMeasure = R"JS(
  const home = document.querySelector('.qm-home');
  const line = document.querySelector('.qm-home__target-line');
  if (!home || !line || !line.textContent) return null;
  const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
  const icons = [...home.querySelectorAll('svg')].map((svg) => ({
    in: svg.parentElement.className || svg.parentElement.tagName,
    box: box(svg),
  }));
  const foot = [...document.querySelectorAll('.qm-home__foot button')].map((b) => {
    const svg = b.querySelector('svg');
    return { box: box(b), icon: svg ? box(svg) : null, color: getComputedStyle(b).color,
             background: getComputedStyle(b).backgroundColor };
  });
  return {
    system: globalThis.__QUELLMARK_SYSTEM__,
    theme: document.documentElement.getAttribute('data-theme'),
    tab: document.querySelector('[role=tab][aria-selected=true]').textContent,
    label: document.querySelector('.qm-home__target-label').textContent,
    line: line.textContent,
    lineBox: box(line),
    card: box(document.querySelector('.qm-home__target')),
    icons,
    foot,
  };
)JS";

TEST(HomeLooksEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of HomeLooksEndToEnd.LightDarkAndGerman";
  const Look* look = look_named(std::getenv(kLook) ? std::getenv(kLook) : "");
  ASSERT_NE(look, nullptr);
  const auto preferences = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
  std::filesystem::create_directories(preferences.parent_path());
  std::ofstream(preferences) << look->preferences;

  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  std::string measured;
  std::pair<std::filesystem::path, bool> picture;
  vorsel::e2e::PageSteps steps;
  steps.native("set-up made Home", [&] { return shell.has_window("home"); });
  steps.native("Home is shown", [&] {
    recorder::windows::show_home_window(app);
    return true;
  });
  steps.in_page("Home lays out its record tab", "home", kMeasure, [&](const std::string& a) {
    measured = a;
    return parsed(a).is_object();
  });
  steps.native("the panel's picture is kept", [&] {
    picture = vorsel::e2e::keep_window_picture(shell, "home", std::string("home-") + look->name);
    return true;
  });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);

  const json::Value found = parsed(measured);
  ASSERT_TRUE(found.is_object()) << measured;
  // On the X11 desktop the pages are told to word its parts as Linux's.
  EXPECT_EQ(found["system"], "linux") << measured;
  EXPECT_EQ(found["theme"], look->theme) << measured;
  EXPECT_EQ(found["tab"], look->record_tab);
  EXPECT_EQ(found["label"], look->target_label);
  EXPECT_EQ(found["line"], look->target_line);
  EXPECT_GT(found["lineBox"][0].get<int>(), 20) << "the target's line has room: " << measured;
  EXPECT_LE(found["card"][1].get<int>(), 64) << measured;
  // Every icon is drawn, at an icon's size: the record button's, the card's
  // preview and chevrons, and the footer's three.
  ASSERT_GE(found["icons"].size(), 6u) << measured;
  for (const auto& icon : found["icons"]) {
    EXPECT_GE(icon["box"][0].get<int>(), 12) << icon.dump();
    EXPECT_LE(icon["box"][0].get<int>(), 24) << icon.dump();
    EXPECT_EQ(icon["box"][0], icon["box"][1]) << icon.dump();
  }
  // Xvfb's session has no tray host: Quit stands in the footer too.
  ASSERT_EQ(found["foot"].size(), 4u) << measured;
  for (const auto& button : found["foot"]) {
    ASSERT_TRUE(button["icon"].is_array()) << button.dump();
    EXPECT_EQ(button["icon"], json::Value::parse("[16,16]")) << button.dump();
    EXPECT_NE(button["color"], button["background"]) << button.dump();
  }
  EXPECT_FALSE(picture.first.empty()) << "the picture of Home could not be kept";
  EXPECT_TRUE(picture.second) << "the picture of Home is one colour";
}

TEST(HomeLooksEndToEnd, LightDarkAndGerman) {
  if (std::getenv(kStep)) GTEST_SKIP();
  for (const Look& look : kLooks) {
    setenv(kLook, look.name, 1);
    EXPECT_EQ(vorsel::e2e::run_x11_program("HomeLooksEndToEnd.OneRun", kStep, "home-looks"), 0) << look.name;
  }
  unsetenv(kLook);
}

}  // namespace home_looks_e2e_test
