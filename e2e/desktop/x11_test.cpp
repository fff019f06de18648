// The X11 desktop on a bare server (no window manager, as Xvfb starts):
// displays, windows, processes and apps, seen against the fixture app.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "x_client.hpp"

using platform::desktop::Display;
using platform::desktop::Edge;
using platform::desktop::ProcessState;
using platform::desktop::TopWindow;
using platform::desktop::WindowId;

namespace x11_test {

using namespace e2e::desktop;

const Display* named(const std::vector<Display>& displays, const std::string& name) {
  for (const auto& d : displays) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

platform::desktop::Point centre(const platform::desktop::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Index of the window in a front-to-back listing; -1 when not listed.
int place(const std::vector<TopWindow>& windows, WindowId id) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Processes of the fixture's class other than the ones given.
std::vector<std::uint32_t> other_fixtures(const std::vector<std::uint32_t>& known) {
  std::vector<std::uint32_t> out;
  for (const auto& w : x11().top_level_windows()) {
    if (w.class_name == kFixtureClass && w.process_id != 0 &&
        std::find(known.begin(), known.end(), w.process_id) == known.end() &&
        std::find(out.begin(), out.end(), w.process_id) == out.end()) {
      out.push_back(w.process_id);
    }
  }
  return out;
}

TEST(X11Displays, TheServersOwnMonitorIsTheOnePrimaryDisplay) {
  auto displays = x11().displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].primary);
  EXPECT_EQ(displays[0].bounds, (platform::desktop::Rect{0, 0, 1280, 800}));
  EXPECT_EQ(displays[0].work_area, displays[0].bounds);
  EXPECT_EQ(displays[0].device_name, displays[0].name);
  EXPECT_EQ(x11().monitor_info(displays[0].id)->rect, displays[0].bounds);
  EXPECT_FALSE(x11().monitor_info("no such display"));
  EXPECT_EQ(x11().taskbar_edge(), std::nullopt);
  auto dc = x11().double_click_settings();
  EXPECT_EQ(dc, (platform::desktop::DoubleClick{400, 10, 10}));
}

TEST(X11Displays, MonitorsSetThroughRandRComeBackWithTheirBoundsAndPrimary) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  client.set_monitors({{"LEFT", 0, 0, 640, 800, false, true}, {"RIGHT", 640, 0, 640, 800, true, false}});
  auto displays = x11().displays();
  ASSERT_EQ(displays.size(), 2u);
  const Display* left = named(displays, "LEFT");
  const Display* right = named(displays, "RIGHT");
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->bounds, (platform::desktop::Rect{0, 0, 640, 800}));
  EXPECT_EQ(right->bounds, (platform::desktop::Rect{640, 0, 640, 800}));
  EXPECT_FALSE(left->primary);
  EXPECT_TRUE(right->primary);
  EXPECT_EQ(left->id, "LEFT");

  // Xvfb's output has no EDID: a path without names, and none for the
  // monitor without an output.
  auto paths = x11().display_paths();
  ASSERT_TRUE(paths) << paths.error().message;
  ASSERT_EQ(paths->size(), 1u);
  EXPECT_EQ((*paths)[0].source_device, "LEFT");
  EXPECT_EQ((*paths)[0].monitor_path, std::nullopt);
  EXPECT_EQ((*paths)[0].friendly_name, std::nullopt);

  client.set_monitors({});
  EXPECT_EQ(x11().displays().size(), 1u);
}

TEST(X11Displays, XftDpiGivesEveryDisplayItsScale) {
  e2e::XClient client;
  client.set_resources("Xft.antialias:\t1\nXft.dpi:\t144\n");
  for (const auto& d : x11().displays()) EXPECT_DOUBLE_EQ(d.scale, 1.5);
  client.set_resources("");
  for (const auto& d : x11().displays()) EXPECT_DOUBLE_EQ(d.scale, 1.0);
}

TEST(X11Displays, TheSettingsManagerGivesTheDoubleClickAndTheScaleTheResourcesLack) {
  e2e::XClient client;
  client.publish_settings({{"Net/DoubleClickTime", 250}, {"Net/DoubleClickDistance", 3}, {"Xft/DPI", 120 * 1024}});
  EXPECT_EQ(x11().double_click_settings(), (platform::desktop::DoubleClick{250, 6, 6}));
  EXPECT_DOUBLE_EQ(x11().displays().at(0).scale, 1.25);
  // The root's resources come first.
  client.set_resources("Xft.dpi: 144\n");
  EXPECT_DOUBLE_EQ(x11().displays().at(0).scale, 1.5);
  client.set_resources("");
  client.withdraw_settings();
  EXPECT_EQ(x11().double_click_settings(), (platform::desktop::DoubleClick{400, 10, 10}));
  EXPECT_DOUBLE_EQ(x11().displays().at(0).scale, 1.0);
}

TEST(X11Displays, ADockTakesItsStripFromTheWorkArea) {
  auto fixture = Fixture::start({"--dock"});
  ASSERT_TRUE(fixture);
  const WindowId dock = fixture->window("dock");
  ASSERT_NE(dock, 0u);
  EXPECT_TRUE(eventually([] {
    auto d = x11().displays();
    return d.size() == 1 && d[0].work_area == platform::desktop::Rect{0, 0, 1280, 768};
  }));
  EXPECT_EQ(x11().taskbar_edge(), Edge::bottom);
  auto w = listed(x11().top_level_windows(), dock);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->class_name, "Shell_TrayWnd");
  EXPECT_EQ(x11().window_class(dock), "Shell_TrayWnd");
  ASSERT_TRUE(fixture->quit());
  EXPECT_TRUE(eventually([] { return x11().displays().at(0).work_area == platform::desktop::Rect{0, 0, 1280, 800}; }));
  EXPECT_EQ(x11().taskbar_edge(), std::nullopt);
}

// The displays are asked for many times a second while recording; their
// work areas are read again only when the server says something changed.
TEST(X11Displays, AChangedStrutIsSeenAtOnceAndAStillDesktopIsNotReadAgain) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  using platform::desktop::Rect;
  const auto reads = [] { return platform::desktop::x11::display_layout_reads(x11()); };
  const auto work_area = [] { return x11().displays().at(0).work_area; };
  unsigned long dock = 0;
  struct Case {
    const char* change;
    std::function<void()> make;
    Rect work_area;
    std::optional<Edge> taskbar;
  };
  const Case cases[] = {
      {"nothing", [] {}, {0, 0, 1280, 800}, std::nullopt},
      {"a dock along the bottom", [&] { dock = client.make_dock({0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1279}); },
       {0, 0, 1280, 760}, Edge::bottom},
      {"its strut moved to the top", [&] { client.set_strut(dock, {0, 0, 24, 0, 0, 0, 0, 0, 0, 1279, 0, 0}); },
       {0, 24, 1280, 776}, Edge::top},
      {"only the older strut, on the left", [&] { client.set_strut(dock, {16, 0, 0, 0}); }, {16, 0, 1264, 800},
       Edge::left},
      {"the dock unmapped", [&] { client.map_window(dock, false); }, {0, 0, 1280, 800}, std::nullopt},
      {"the dock mapped again", [&] { client.map_window(dock, true); }, {16, 0, 1264, 800}, Edge::left},
      {"its struts removed", [&] { client.set_strut(dock, {}); }, {0, 0, 1280, 800}, std::nullopt},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(work_area(), c.work_area) << c.change;
    EXPECT_EQ(x11().taskbar_edge(), c.taskbar) << c.change;
    const auto read = reads();
    EXPECT_GT(read, 0u) << c.change;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(work_area(), c.work_area) << c.change;
      EXPECT_TRUE(x11().monitor_info(x11().displays().at(0).id)) << c.change;
    }
    EXPECT_EQ(x11().taskbar_edge(), c.taskbar) << c.change;
    EXPECT_EQ(reads(), read) << "read again with nothing changed after " << c.change;
  }
}

TEST(X11Windows, ListsTheFixturesWindowsFrontToBackWithTheirFacts) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const WindowId main = fixture->window("main");
  const WindowId palette = fixture->window("palette");
  ASSERT_NE(main, 0u);
  ASSERT_NE(palette, 0u);

  // The test's own window, beside the fixture's.
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Test's own window");
  gtk_window_move(GTK_WINDOW(own), 900, 50);
  gtk_window_set_default_size(GTK_WINDOW(own), 200, 100);
  const WindowId own_id = show_and_name(own);

  // The popup first: a modal dialog would keep the main window's button
  // from being clicked.
  e2e::XClient client;
  auto menu_button = fixture->where("menu-button");
  ASSERT_TRUE(menu_button);
  client.click(centre(*menu_button).x, centre(*menu_button).y);
  const WindowId menu = fixture->next_window("menu");
  ASSERT_NE(menu, 0u);
  std::optional<TopWindow> popup;
  ASSERT_TRUE(eventually([&] { return (popup = listed(x11().top_level_windows(), menu)) && popup->visible; }));
  auto windows = x11().top_level_windows();
  EXPECT_LT(place(windows, menu), place(windows, palette));
  EXPECT_LT(place(windows, palette), place(windows, main));
  EXPECT_EQ(popup->class_name, "#32768");
  EXPECT_TRUE(popup->topmost && popup->tool_window);
  EXPECT_FALSE(popup->app_window || popup->caption);
  EXPECT_EQ(popup->process_id, static_cast<std::uint32_t>(fixture->pid()));
  // The window under a point: the popup is its own top-level.
  auto in_menu = x11().window_from_point(centre(popup->bounds));
  ASSERT_TRUE(in_menu);
  EXPECT_EQ(x11().window_root(*in_menu), menu);
  client.press_chord({"Escape"});
  EXPECT_TRUE(eventually([&] {
    auto w = listed(x11().top_level_windows(), menu);
    return !w || !w->visible;
  }));

  auto dialog_button = fixture->where("dialog-later");
  ASSERT_TRUE(dialog_button);
  client.click(centre(*dialog_button).x, centre(*dialog_button).y);
  const WindowId dialog = fixture->next_window("dialog");
  ASSERT_NE(dialog, 0u);

  windows = x11().top_level_windows();
  const int at_dialog = place(windows, dialog), at_palette = place(windows, palette), at_main = place(windows, main);
  ASSERT_GE(at_dialog, 0);
  EXPECT_LT(at_dialog, at_palette);
  EXPECT_LT(at_palette, at_main);

  const auto& m = windows[at_main];
  EXPECT_EQ(m.class_name, kFixtureClass);
  EXPECT_EQ(m.title, "Fixture");
  EXPECT_TRUE(m.visible && m.app_window && m.caption);
  EXPECT_FALSE(m.tool_window || m.minimized || m.topmost || m.cloaked || m.transparent);
  EXPECT_EQ(m.owner, 0u);
  EXPECT_EQ(m.hosted_process, std::nullopt);
  EXPECT_GT(m.bounds.width, 300);
  const auto& p = windows[at_palette];
  EXPECT_EQ(p.class_name, kFixtureClass);
  EXPECT_TRUE(p.tool_window);
  EXPECT_FALSE(p.app_window);
  EXPECT_EQ(p.owner, main);
  const auto& d = windows[at_dialog];
  EXPECT_EQ(d.class_name, "#32770");
  EXPECT_EQ(d.owner, main);
  for (const auto* w : {&m, &p, &d}) EXPECT_EQ(w->process_id, static_cast<std::uint32_t>(fixture->pid())) << w->id;

  auto mine = listed(windows, own_id);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->process_id, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(mine->process_id, x11().own_process_id());

  // A button's top-level is the main window.
  auto in_button = x11().window_from_point(centre(*dialog_button));
  ASSERT_TRUE(in_button);
  EXPECT_EQ(x11().window_root(*in_button), main);
  EXPECT_EQ(x11().window_root(main), main);
  EXPECT_EQ(x11().window_parent(main), std::nullopt);
  if (*in_button != main) {
    EXPECT_TRUE(x11().window_parent(*in_button));
  }
  EXPECT_EQ(x11().window_owner(palette), main);
  EXPECT_EQ(x11().window_class(dialog), "#32770");
  EXPECT_EQ(x11().window_process(dialog), static_cast<std::uint32_t>(fixture->pid()));

  // Closing the dialog ends its window.
  auto ok = fixture->where("dialog-ok");
  ASSERT_TRUE(ok);
  client.click(centre(*ok).x, centre(*ok).y);
  ASSERT_TRUE(fixture->wait_line("closed dialog"));
  EXPECT_TRUE(eventually([&] { return !x11().window_exists(dialog); }));
  EXPECT_TRUE(x11().window_exists(main));

  // Without a manager the foreground is the input focus's top-level.
  ASSERT_TRUE(x11().activate_window(palette, platform::desktop::Activation::forced));
  EXPECT_EQ(x11().foreground_window(), palette);
  EXPECT_FALSE(x11().activate_window(dialog, platform::desktop::Activation::normal));

  gtk_widget_destroy(own);
  const auto pid = static_cast<std::uint32_t>(fixture->pid());
  EXPECT_EQ(x11().process_state(pid), ProcessState::running);
  ASSERT_TRUE(fixture->quit());
  EXPECT_EQ(x11().process_state(pid), ProcessState::ended);
  EXPECT_FALSE(x11().window_exists(main));
}

TEST(X11Windows, AWindowWithoutItsPidIsNamedByItsClientsProcess) {
  e2e::XClient client;
  const WindowId plain = client.make_window("OldProgram", "Caf\xe9 menu");
  std::optional<TopWindow> w;
  ASSERT_TRUE(eventually([&] { return (w = listed(x11().top_level_windows(), plain)) && w->visible; }));
  EXPECT_EQ(w->class_name, "OldProgram");
  EXPECT_EQ(w->title, "Caf\u00e9 menu");
  // The X client is this test's process, as X-Resource tells.
  EXPECT_EQ(w->process_id, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(x11().window_process(plain), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(x11().window_app_id(plain), std::nullopt);
  // A click on the bare desktop lands on the root, which the X server owns:
  // that is no app's process.
  EXPECT_EQ(x11().window_process(client.root_window()), std::nullopt);
}

TEST(X11Apps, NamesTheFixturesAppAndItsProgram) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const WindowId main = fixture->window("main");
  const auto pid = static_cast<std::uint32_t>(fixture->pid());
  const std::string program = std::filesystem::canonical(fixture_program()).string();

  EXPECT_EQ(x11().window_app_id(main), kFixtureEntry);
  EXPECT_EQ(x11().app_display_name(kFixtureEntry), kFixtureName);
  EXPECT_EQ(x11().app_display_name("org.quellmark.Missing.desktop"), std::nullopt);
  EXPECT_EQ(x11().process_image_path(pid), program);
  EXPECT_EQ(x11().process_app_id(pid), std::nullopt);
  EXPECT_EQ(x11().process_integrity(pid).value(), 8192u);
  EXPECT_EQ(x11().process_integrity(0).error(), platform::desktop::IntegrityError::cannot_open);

  auto version = x11().version_block(program);
  ASSERT_TRUE(version);
  ASSERT_EQ(version->translations.size(), 1u);
  EXPECT_EQ(version->translations[0], (std::pair<std::uint16_t, std::uint16_t>{0x0409, 0x04B0}));
  EXPECT_EQ(version->values["040904b0"], (std::map<std::string, std::string>{{"FileDescription", kFixtureName}}));
  EXPECT_EQ(x11().version_block("/usr/bin/no-such-program"), std::nullopt);

  for (const std::string& identity : {std::string(kFixtureEntry), program}) {
    auto icon = x11().app_icon(identity, 64);
    ASSERT_TRUE(icon) << identity;
    EXPECT_EQ(icon->width, 64u);
    EXPECT_EQ(icon->height, 64u);
    // Premultiplied BGRA of the PNG's half-transparent colour.
    const auto* px = &icon->bgra[(32 * 64 + 32) * 4];
    const unsigned a = kIconRgba[3];
    EXPECT_NEAR(px[0], kIconRgba[2] * a / 255, 2) << identity;
    EXPECT_NEAR(px[1], kIconRgba[1] * a / 255, 2) << identity;
    EXPECT_NEAR(px[2], kIconRgba[0] * a / 255, 2) << identity;
    EXPECT_NEAR(px[3], a, 1) << identity;
  }
  EXPECT_EQ(x11().app_icon("org.quellmark.Missing.desktop"), std::nullopt);

  auto installed = x11().installed_programs();
  auto row = std::find_if(installed.begin(), installed.end(), [](const auto& p) { return p.id == kFixtureEntry; });
  ASSERT_NE(row, installed.end());
  EXPECT_EQ(row->name, kFixtureName);
  EXPECT_EQ(row->display_icon, fixture_program());

  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  auto entry = x11().read_desktop_entry(std::string(data) + "/applications/" + kFixtureEntry);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, kFixtureEntry);
  EXPECT_EQ(entry->name, kFixtureName);
  EXPECT_EQ(entry->program, fixture_program());
  EXPECT_EQ(entry->arguments, "");

  // A second fixture without an application id is known by its StartupWMClass.
  auto plain = Fixture::start({"--plain"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(x11().window_app_id(plain->window("main")), kFixtureEntry);
}

TEST(X11Apps, LaunchesTheEntryAndTheProgramFile) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  std::vector<std::uint32_t> known{static_cast<std::uint32_t>(fixture->pid())};
  ASSERT_TRUE(x11().launch_app_entry(kFixtureEntry));
  std::vector<std::uint32_t> launched;
  EXPECT_TRUE(eventually([&] { return !(launched = other_fixtures(known)).empty(); }, 15s));
  known.insert(known.end(), launched.begin(), launched.end());

  ASSERT_TRUE(x11().launch_program(fixture_program()));
  std::vector<std::uint32_t> by_path;
  EXPECT_TRUE(eventually([&] { return !(by_path = other_fixtures(known)).empty(); }, 15s));
  if (!by_path.empty()) {
    EXPECT_EQ(x11().process_image_path(by_path[0]), std::filesystem::canonical(fixture_program()).string());
  }
  for (auto pid : launched) end_process(pid);
  for (auto pid : by_path) end_process(pid);

  EXPECT_FALSE(x11().launch_app_entry("org.quellmark.Missing.desktop"));
  EXPECT_FALSE(x11().launch_program("/nonexistent/program"));
}

TEST(X11Apps, AnEntryAddedLaterIsFoundOnceTheEntriesChanged) {
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const WindowId own_id = show_and_name(own);
  auto wm_class = x11().window_class(own_id);
  ASSERT_TRUE(wm_class);
  // Nothing names the test program yet, and that answer is kept.
  EXPECT_EQ(x11().window_app_id(own_id), std::nullopt);
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  {
    std::ofstream entry(std::string(data) + "/applications/org.quellmark.LaterTest.desktop");
    entry << "[Desktop Entry]\nType=Application\nName=Later\nExec=/bin/true\nStartupWMClass=" << *wm_class << "\n";
  }
  // GIO's report of the change drops the kept answer.
  EXPECT_TRUE(eventually([&] { return x11().window_app_id(own_id) == "org.quellmark.LaterTest.desktop"; }, 10s));
  gtk_widget_destroy(own);
}

// Two entries run the fixture's program, one adding an argument of its own
// (as an editor's settings launcher does): a running process is described
// by the entry its command line was started by, its file alone by the
// entry that adds nothing.
TEST(X11Apps, ARunningProgramIsDescribedByTheEntryItsCommandLineMatches) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  const std::string twin = std::string(data) + "/applications/org.quellmark.FixturePlain.desktop";
  {
    std::ofstream entry(twin);
    entry << "[Desktop Entry]\nType=Application\nName=Plain Fixture\nExec=" << fixture_program() << " --plain %U\n";
  }
  const std::string program = std::filesystem::canonical(fixture_program()).string();
  auto description = [](const std::optional<platform::desktop::VersionBlock>& block) {
    return block ? block->values.at("040904b0").at("FileDescription") : std::string();
  };
  EXPECT_TRUE(eventually([&] { return x11().version_block(program).has_value(); }, 10s));
  auto plain = Fixture::start({"--plain"});
  auto usual = Fixture::start();
  ASSERT_TRUE(plain && usual);
  EXPECT_TRUE(eventually(
      [&] { return description(x11().process_version_block(static_cast<std::uint32_t>(plain->pid()))) == "Plain Fixture"; },
      10s));
  EXPECT_EQ(description(x11().process_version_block(static_cast<std::uint32_t>(usual->pid()))), kFixtureName);
  EXPECT_EQ(description(x11().version_block(program)), kFixtureName);
  EXPECT_EQ(x11().process_version_block(0), std::nullopt);
  std::filesystem::remove(twin);
}

TEST(X11Apps, FindsARegisteredProgramOnThePath) {
  auto found = x11().registered_program("SH.EXE");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::path(*found).filename(), "sh");
  EXPECT_EQ(x11().registered_program("no-such-program-here"), std::nullopt);
}

TEST(X11System, IsLinuxWithoutABuildOrAVersion) {
  auto facts = x11().system();
  EXPECT_EQ(facts.os, "linux");
  EXPECT_EQ(facts.current_build, std::nullopt);
  EXPECT_EQ(facts.display_version, std::nullopt);
}

TEST(X11NoDisplay, AnUnreachableDisplayGivesEmptyAnswersAndOneSentence) {
  std::string problem;
  auto desktop = platform::desktop::x11::make_x11_desktop(":4711", &problem);
  ASSERT_TRUE(desktop);
  EXPECT_NE(problem.find("No X display could be opened at :4711"), std::string::npos) << problem;
  EXPECT_TRUE(desktop->displays().empty());
  EXPECT_TRUE(desktop->top_level_windows().empty());
  EXPECT_EQ(desktop->cursor_position(), std::nullopt);
  EXPECT_EQ(desktop->open_input_hook({}).error(), platform::desktop::HookError::unsupported);
  auto grab = desktop->display_grab("screen");
  ASSERT_FALSE(grab);
  EXPECT_EQ(grab.error().code, platform::desktop::kGrabNoDisplay);
  EXPECT_FALSE(desktop->display_paths());
}

TEST(X11Pointer, TheCursorIsWhereTheUserMovedIt) {
  e2e::XClient client;
  client.move_pointer(321, 123);
  EXPECT_EQ(x11().cursor_position(), (platform::desktop::Point{321, 123}));
}

}  // namespace x11_test
