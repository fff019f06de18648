// The program on the desktops people have, under a window manager (openbox,
// e2e/run --wm) with a panel along the bottom and no tray host: at the text
// resolution the run is given (Xft.dpi 96, or 192 as on a HiDPI laptop) and
// on the screen it is given (1280 × 720, or 2560 × 1440), Settings, the
// Library, the Viewer and Review open at their sizes in the desktop's
// logical pixels, frame and all inside the work area, and each page is laid
// out at the size its window has; the Library's search field and sort box
// are in the type of the words beside them; every row of every Settings
// section shows its words whole, not cut short and not covered by its
// control, in the language the run is started in; Home says that the tray
// is not shown and its Quit ends the program. Each language is a run of its own, as the
// language of a process is settled once.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/service.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

// Last: it brings Xlib, whose macros would spoil the names after it.
#include "work_area.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;
using vorsel::e2e::Box;

namespace desktop_fit_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_DESKTOP_FIT_RUN";
// The language the run is started in, stored as the user's choice.
constexpr const char* kLanguage = "VORSEL_DESKTOP_FIT_LANGUAGE";

// The table windows and the size each is made at, in logical pixels.
struct Made {
  const char* label;
  double width, height;
};
constexpr Made kWindows[] = {{"settings", 800, 580}, {"library", 960, 640}, {"viewer", 1000, 700}, {"main", 900, 680}};

// The run's text resolution, as the X server hands it to every client.
double run_dpi() {
  const char* dpi = std::getenv("VORSEL_E2E_DPI");
  return dpi && *dpi ? std::atof(dpi) : 96.0;
}

// Every row of every Settings section, in turn: a label cut short (wider
// than its box) or overlapped by its row's control is reported with its
// section and words.
constexpr const char* kRowsCheck = R"JS(
  if (document.readyState !== 'complete' || !document.querySelector('[role=tab]')) return null;
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
                            Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  const found = [];
  let rows = 0;
  for (const tab of document.querySelectorAll('[role=tab]')) {
    tab.click();
    await frame();
    for (const row of document.querySelectorAll('#settings-pane .qm-setting')) {
      rows++;
      const text = row.querySelector('.qm-setting__text');
      if (!text) continue;
      const control = row.lastElementChild === text ? null : row.lastElementChild;
      for (const words of text.querySelectorAll('.qm-setting__label, .qm-setting__sub')) {
        const box = words.getBoundingClientRect();
        const what = tab.textContent + ': ' + words.textContent;
        if (words.scrollWidth > words.clientWidth + 1 || box.width < 1) found.push('cut ' + what);
        if (control && overlap(box, control.getBoundingClientRect())) found.push('covered ' + what);
      }
      for (const field of row.querySelectorAll('select')) {
        const options = [...field.options].map((o) => o.textContent);
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(field).font;
        document.body.append(probe);
        for (const words of options) {
          probe.textContent = words;
          // Room for the list's own arrow besides the words.
          if (probe.getBoundingClientRect().width + 24 > field.getBoundingClientRect().width) found.push('clipped ' + tab.textContent + ': ' + words);
        }
        probe.remove();
      }
    }
  }
  return JSON.stringify({ rows, found });
)JS";

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  if (list.is_array())
    for (const auto& t : list) out.push_back(t.is_string() ? t.get<std::string>() : t.dump());
  return out;
}

// A page's answer that is a JSON text of its own, read into `into`.
bool read_page_json(const std::string& answer, json::Value& into) {
  auto text = json::parse_tree(answer);
  if (!text.ok() || !text->is_string()) return false;
  auto tree = json::parse_tree(text->get<std::string>());
  if (tree.ok()) into = *tree;
  return tree.ok();
}

// The run itself; skipped when run alone.
TEST(DesktopFitEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of DesktopFitEndToEnd.WindowsFitTheDesktopInEveryLanguage";
  if (const char* language = std::getenv(kLanguage)) {
    const auto preferences = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
    std::filesystem::create_directories(preferences.parent_path());
    std::ofstream(preferences) << "{\"language\":\"" << language << "\"}";
  }
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  Screen* screen = gdk_x11_screen_get_xscreen(gdk_screen_get_default());
  const Box whole{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  const double unit = run_dpi() / 96.0;
  const Box expected_area{0, 0, whole.width, whole.height - vorsel::e2e::kPanelHeight};

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  GtkWidget* panel = nullptr;
  std::optional<Box> area;
  std::map<std::string, Box> frames, settled;
  std::map<std::string, platform::shell::Geometry> logical;
  std::map<std::string, json::Value> pages;
  json::Value rows, home, library_type;
  bool quit_pressed = false;

  vorsel::e2e::PageSteps steps(150s);
  steps.native("a window manager manages the screen", [&] {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"));
  });
  steps.native("the panel along the bottom is up", [&] {
    if (!panel) panel = vorsel::e2e::bottom_panel(int(whole.width), int(whole.height));
    area = vorsel::e2e::net_work_area();
    return area == expected_area;
  });
  steps.native("set-up made Review and Settings", [&] { return shell.has_window("main") && shell.has_window("settings"); });
  steps.native("Settings, the Library, the Viewer and Review open", [&] {
    (void)recorder::startup::call_owner(recorder::startup::program().owners.settings,
                                        [&](recorder::settings::Service& s) { s.show_settings_window(app); });
    EXPECT_TRUE(recorder::windows::open_window_by_label(app, "library"));
    EXPECT_TRUE(recorder::windows::open_window_by_label(app, "viewer"));
    recorder::windows::show_main_window(app);
    return true;
  });
  // The same frame and size twice in a row: the manager may map a window
  // before it has placed it, and the window may be resized in its frame
  // after that.
  steps.native("their frames are mapped and settled", [&] {
    bool all = true;
    for (const Made& w : kWindows) {
      auto now = vorsel::e2e::frame_of(shell, w.label);
      auto size = shell.geometry(w.label);
      const bool same = now && size && settled.count(w.label) && settled[w.label] == *now &&
                        logical.count(w.label) && logical[w.label] == *size;
      if (now) settled[w.label] = *now;
      if (size) logical[w.label] = *size;
      if (!same) {
        all = false;
        continue;
      }
      frames[w.label] = *now;
    }
    return all;
  });
  // GTK may answer the size a window was asked for a little while after
  // the manager framed it smaller: the page and the window are read again
  // until they agree, and a window whose page never fills it is caught by
  // the steps' deadline.
  for (const Made& w : kWindows) {
    steps.in_page(std::string("the page of ") + w.label + " is laid out at its window's size", w.label,
                  "if (document.readyState !== 'complete') return null;"
                  " return JSON.stringify({ width: innerWidth, height: innerHeight, title: document.title });",
                  [&, label = std::string(w.label)](const std::string& answer) {
                    auto text = json::parse_tree(answer);
                    if (!text.ok() || !text->is_string()) return false;
                    auto tree = json::parse_tree(text->get<std::string>());
                    if (!tree.ok()) return false;
                    pages[label] = *tree;
                    if (auto now = vorsel::e2e::frame_of(shell, label)) frames[label] = *now;
                    if (auto size = shell.geometry(label)) logical[label] = *size;
                    const auto& g = logical[label];
                    return std::abs((*tree)["width"].get<double>() - g.width) <= 2 &&
                           std::abs((*tree)["height"].get<double>() - g.height) <= 2;
                  });
  }
  // The search field and the sort box in the words' own type, not the
  // system's, which the text resolution enlarges on top of the page's zoom.
  steps.in_page("the Library's fields are read", "library",
                "const search = document.querySelector('.qm-library__search');"
                " const title = document.querySelector('.qm-library__title');"
                " if (!search || !title) return null;"
                " const type = (e) => e && getComputedStyle(e).fontSize + ' ' + getComputedStyle(e).fontFamily;"
                " const sort = document.querySelector('.qm-library__sort select');"
                " return JSON.stringify({ words: type(title.parentElement), search: type(search),"
                " sort: sort ? type(sort) : type(title.parentElement) });",
                [&](const std::string& answer) { return read_page_json(answer, library_type); });
  steps.in_page("every Settings row shows its words whole", "settings", kRowsCheck, [&](const std::string& answer) {
    auto text = json::parse_tree(answer);
    if (!text.ok() || !text->is_string()) return false;
    auto tree = json::parse_tree(text->get<std::string>());
    if (tree.ok()) rows = *tree;
    // A section may show its rows only once the program has answered it: on a
    // busy machine two frames after the tab's click can be too soon, so the
    // sections are gone through again until they have their rows.
    return tree.ok() && rows.value("rows", 0) > 10;
  });
  steps.native("Home opens", [&] {
    recorder::windows::show_home_window(app);
    return true;
  });
  steps.in_page("Home says the tray is not shown and offers Quit", "home",
                "const quit = document.querySelector('.qm-home__foot-end button:last-child');"
                " const note = document.querySelector('.qm-home__no-tray');"
                " if (!note || !quit) return null;"
                " return JSON.stringify({ note: note.textContent, quit: quit.getAttribute('aria-label') });",
                [&](const std::string& answer) { return read_page_json(answer, home); });
  // The last step: the program ends by the press, not by the steps. The
  // press comes after the answer, which the quitting program could not send.
  steps.in_page("Quit in Home ends the program", "home",
                "const quit = document.querySelector('.qm-home__foot-end button:last-child');"
                " setTimeout(() => quit.click(), 50); return 'pressed';",
                [&](const std::string& answer) {
                  quit_pressed = quit_pressed || answer.find("pressed") != std::string::npos;
                  return false;
                });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(quit_pressed) << "the program ended before Quit was pressed";
  ASSERT_TRUE(area);
  const double s = unit;
  for (const Made& w : kWindows) {
    SCOPED_TRACE(w.label);
    ASSERT_TRUE(frames.count(w.label) && logical.count(w.label) && pages.count(w.label));
    const Box& frame = frames[w.label];
    const auto& g = logical[w.label];
    std::cout << w.label << ": frame " << frame << ", logical " << g.width << "x" << g.height << ", page "
              << pages[w.label].dump() << "\n";
    EXPECT_TRUE(area->holds(frame)) << "frame " << frame << " outside the work area " << *area;
    // Made at its logical size where the work area has room for it, smaller
    // only where it has not; never drawn at the screen's pixels instead.
    const double room_width = area->width / s, room_height = area->height / s;
    if (w.width + 40 < room_width) {
      EXPECT_NEAR(g.width, w.width, 1);
    }
    if (w.height + 60 < room_height) {
      EXPECT_NEAR(g.height, w.height, 1);
    }
    EXPECT_NEAR(frame.width / s, g.width, 40) << "the frame is the window's size in screen pixels";
    // The page is laid out at the window's logical size.
    EXPECT_NEAR(pages[w.label]["width"].get<double>(), g.width, 2);
    EXPECT_NEAR(pages[w.label]["height"].get<double>(), g.height, 2);
  }
  EXPECT_EQ(library_type["search"], library_type["words"]) << library_type.dump();
  EXPECT_EQ(library_type["sort"], library_type["words"]) << library_type.dump();
  EXPECT_GT(rows.value("rows", 0), 10);
  EXPECT_EQ(texts(rows["found"]), std::vector<std::string>{});
  EXPECT_FALSE(home.value("note", std::string()).empty());
  EXPECT_NE(home.value("quit", std::string()).find("Quellmark Vorsel"), std::string::npos);
  if (panel) gtk_widget_destroy(panel);
}

// Xft.dpi for every client the run starts, as a desktop's resources give
// it; the X server keeps it on its root window.
bool set_text_resolution(double dpi) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const std::string resources = "Xft.dpi:\t" + std::to_string(int(dpi)) + "\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

TEST(DesktopFitEndToEnd, WindowsFitTheDesktopInEveryLanguage) {
  if (std::getenv(kStep)) GTEST_SKIP();
  ASSERT_TRUE(set_text_resolution(run_dpi()));
  // At 192 dpi the run checks the sizes once; the words are the same at
  // either resolution.
  const std::vector<std::string> languages =
      run_dpi() > 96 ? std::vector<std::string>{"en"} : std::vector<std::string>{"en", "de", "fr", "es", "it"};
  for (const auto& language : languages) {
    SCOPED_TRACE(language);
    setenv(kLanguage, language.c_str(), 1);
    EXPECT_EQ(vorsel::e2e::run_x11_program("DesktopFitEndToEnd.OneRun", kStep, "desktop-fit"), 0);
  }
}

}  // namespace desktop_fit_e2e_test
