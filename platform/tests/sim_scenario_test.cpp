// Reading scenarios: what is refused and where the sentence says it is,
// one scenario with every member read back, and the defaults of the
// members a scenario leaves out.

#include <gtest/gtest.h>

#include "desktop/sim/state.hpp"
#include "sim_input_checks.hpp"

namespace sim_scenario_test {

using namespace sim_core;

struct Refused {
  const char* what;
  const char* scenario;
  const char* place;  // what the sentence must hold
};

void PrintTo(const Refused& r, std::ostream* out) { *out << r.what; }

const Refused kRefused[] = {
    {"text that is not JSON", "[", "not valid JSON"},
    {"a list for a scenario", "[]", "a scenario must be a JSON object"},
    {"an unknown member", R"({"windowz": []})", "the scenario has an unknown member \"windowz\""},
    {"an unknown system member", R"({"system": {"build": "1"}})", "the scenario's system has an unknown member \"build\""},
    {"an own process of 0", R"({"ownProcess": 0})", "the scenario's ownProcess must not be 0"},
    {"a cursor that is no point", R"({"cursor": [1]})", "the scenario's cursor must be [x, y]"},
    {"an unknown taskbar edge", R"({"taskbar": "middle"})", "the scenario's taskbar must be"},
    {"an unknown double click member", R"({"doubleClick": {"time": 5}})",
     "the scenario's doubleClick has an unknown member \"time\""},
    {"a negative double click time", R"({"doubleClick": {"ms": -1}})", "the scenario's doubleClick ms"},
    {"a window capture flag that is a number", R"({"windowCapture": {"present": 1}})",
     "the scenario's windowCapture present must be true or false"},
    {"accessibility as a text", R"({"accessibility": "no"})", "the scenario's accessibility must be true or false"},
    {"a desktop fill that is no colour", R"({"desktopFill": "blue"})", "the scenario's desktopFill must be a colour"},
    {"displays that are no list", R"({"displays": {}})", "the scenario's displays must be a list"},
    {"an unknown display member", R"({"displays": [{"bounds": [0, 0, 10, 10], "scael": 1}]})",
     "display 0 has an unknown member \"scael\""},
    {"a display id that is a number", R"({"displays": [{"id": 1, "bounds": [0, 0, 10, 10]}]})",
     "display 0 id must be a text"},
    {"a display id given twice",
     R"({"displays": [{"id": "a", "bounds": [0, 0, 10, 10]}, {"id": "a", "bounds": [10, 0, 10, 10]}]})",
     "display 1 id \"a\" is given twice"},
    {"a display without bounds", R"({"displays": [{"name": "x"}]})", "display 0 has no bounds"},
    {"a negative scale", R"({"displays": [{"bounds": [0, 0, 10, 10], "scale": -1}]})", "display 0 scale"},
    {"a device that is a number", R"({"displays": [{"bounds": [0, 0, 10, 10], "device": 1}]})", "display 0 device"},
    {"an unknown path member", R"({"displays": [{"bounds": [0, 0, 10, 10], "paths": [{"name": "x"}]}]})",
     "display 0 path 0 has an unknown member \"name\""},
    {"a process without a pid", R"({"processes": [{"state": "running"}]})", "process 0 has no pid"},
    {"a pid given twice", R"({"processes": [{"pid": 5}, {"pid": 5}]})", "process 1 pid 5 is given twice"},
    {"an unknown process state", R"({"processes": [{"pid": 5, "state": "asleep"}]})", "process 0 state must be"},
    {"an integrity of another word", R"({"processes": [{"pid": 5, "integrity": "high"}]})", "process 0 integrity must be"},
    {"an unknown window member", R"({"windows": [{"id": 1, "titel": "x"}]})", "window 0 has an unknown member \"titel\""},
    {"a window without an id", R"({"windows": [{"process": 1}]})", "window 0 has no id"},
    {"a title that is a number", R"({"windows": [{"id": 1, "title": 5}]})", "window 0 title must be a text"},
    {"bounds without an area", R"({"windows": [{"id": 1, "bounds": [0, 0, 0, 10]}]})", "window 0 bounds"},
    {"a window id given twice", R"({"windows": [{"id": 7}, {"id": 7}]})", "window 1 id 7 is given twice"},
    {"a child window with a window's id", R"({"windows": [{"id": 7}, {"id": 8, "children": [{"id": 7}]}]})",
     "window 1 child 0 id 7 is given twice"},
    {"an unknown member of a child's child",
     R"({"windows": [{"id": 1, "children": [{"id": 2, "children": [{"id": 3, "visible": true}]}]}]})",
     "window 0 child 0 child 0 has an unknown member \"visible\""},
    {"an owner that names nothing", R"({"windows": [{"id": 1}, {"id": 2, "owner": 3}]})",
     "window 1 owner names no window"},
    {"an owner that names a child window", R"({"windows": [{"id": 1, "owner": 2, "children": [{"id": 2}]}]})",
     "window 0 owner names no window"},
    {"a foreground that names nothing", R"({"windows": [{"id": 1}], "foreground": 2})",
     "the scenario's foreground names no window"},
    {"a foreground as a text", R"({"foreground": "7"})", "the scenario's foreground must be a whole number"},
    {"a window fill that is no colour", R"({"windows": [{"id": 1, "fill": "white"}]})", "window 0 fill"},
    {"an unknown element member", R"({"windows": [{"id": 1, "elements": [{"ref": "a", "nmae": "x"}]}]})",
     "window 0 element 0 has an unknown member \"nmae\""},
    {"a focus that names nothing", R"({"windows": [{"id": 1, "elements": [{"ref": "a"}]}], "focus": "b"})",
     "the scenario's focus \"b\" names no element"},
    {"a label that names nothing", R"({"windows": [{"id": 1, "elements": [{"ref": "a", "labelledBy": "b"}]}]})",
     "labelledBy \"b\" names no element"},
    {"an unknown entry member", R"({"entries": [{"id": "a.desktop", "exec": "a"}]})",
     "entry 0 has an unknown member \"exec\""},
    {"an entry id given twice", R"({"entries": [{"id": "a.desktop"}, {"id": "a.desktop"}]})",
     "entry 1 id \"a.desktop\" is given twice"},
    {"an unknown installed member", R"({"installed": [{"id": "a", "icon": "x"}]})",
     "installed row 0 has an unknown member \"icon\""},
    {"a registered path that is a number", R"({"registered": {"app.exe": 1}})",
     "the scenario's registered \"app.exe\" must be a text"},
    {"a translation that is no pair", R"({"versions": {"/a": {"translations": [["0407"]]}}})",
     "version \"/a\" translation 0 must be [language, code page]"},
    {"a translation of no hex digits", R"({"versions": {"/a": {"translations": [["04g7", "04b0"]]}}})",
     "version \"/a\" translation 0 language"},
    {"a version value that is a number", R"({"versions": {"/a": {"values": {"040704b0": {"FileDescription": 1}}}}})",
     "version \"/a\" values \"040704b0\" FileDescription must be a text"},
    {"an unknown icon form", R"({"icons": {"a.desktop": {"form": "raw"}}})", "icon \"a.desktop\" form must be"},
    {"an icon without a size", R"({"icons": {"a.desktop": {"size": [0, 48]}}})", "icon \"a.desktop\" size"},
    {"clicks activate as a number", R"({"clicksActivate": 0})", "the scenario's clicksActivate must be true or false"},
    {"a script step of an unknown action", R"({"script": [{"at": 0, "tap": [1, 1]}]})",
     "script step 0 has an unknown member \"tap\""},
    {"a script step of two actions", R"({"script": [{"at": 0, "type": "a", "key": "Enter"}]})",
     "script step 0 has more than one action"},
    {"a script step without its time", R"({"script": [{"type": "a"}]})", "script step 0 has no at"},
    {"a script step without an action", R"({"script": [{"at": 5}]})", "script step 0 has no action"},
    {"a script key of no name", R"({"script": [{"at": 0, "key": "Ctrl+Nothing"}]})", "script step 0 key"},
    {"a script click of an unknown button", R"({"script": [{"at": 0, "click": {"point": [1, 1], "button": "side"}}]})",
     "script step 0 click button"},
    {"a script press with a count", R"({"script": [{"at": 0, "press": {"point": [1, 1], "count": 2}}]})",
     "script step 0 press has an unknown member \"count\""},
    {"a script close that names nothing", R"({"windows": [{"id": 1}], "script": [{"at": 0, "close": 2}]})",
     "script step 0 close names no window"},
    {"a script focus that names nothing", R"({"script": [{"at": 0, "type": "a"}, {"at": 0, "focus": "x"}]})",
     "script step 1"},
};

class SimScenarioRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(SimScenarioRefuses, NamingThePlace) {
  const auto& c = GetParam();
  auto desktop = SimDesktop::from_scenario_text(c.scenario);
  ASSERT_FALSE(desktop.ok());
  EXPECT_NE(desktop.error().message.find(c.place), std::string::npos) << desktop.error().message;
}

INSTANTIATE_TEST_SUITE_P(Sim, SimScenarioRefuses, ::testing::ValuesIn(kRefused), NamedByWhat{});

constexpr const char* kFull = R"({
  "system": {"os": "windows", "currentBuild": "22631", "displayVersion": "23H2"},
  "ownProcess": 100,
  "cursor": [15, 25],
  "taskbar": "left",
  "doubleClick": {"ms": 300, "width": 6, "height": 8},
  "windowCapture": {"present": true, "borderless": false},
  "accessibility": true,
  "desktopFill": "#204060ff",
  "displays": [
    {"id": "a", "name": "Built-in", "bounds": [0, 0, 1920, 1080], "workArea": [0, 0, 1920, 1040], "scale": 1.25,
     "primary": true, "device": "\\\\.\\DISPLAY7",
     "paths": [{"monitorPath": "MON#1", "friendlyName": "Left"}, {"monitorPath": "", "friendlyName": " "}]},
    {"bounds": [1920, 0, 1280, 1024], "scale": 0, "device": null, "paths": []}],
  "processes": [{"pid": 200, "state": "running", "image": "C:\\Apps\\app.exe", "appId": "app.desktop",
                 "integrity": 12288},
                {"pid": 201, "state": "denied", "integrity": "denied"},
                {"pid": 202, "state": "ended", "integrity": "unopenable"}],
  "windows": [
    {"id": 9, "class": "#32770", "process": 200, "visible": true, "owner": 7, "bounds": [50, 50, 100, 80],
     "toolWindow": true, "topmost": true, "noActivate": true},
    {"id": 7, "class": "Notepad", "process": 200, "visible": true, "appWindow": true, "bounds": [0, 0, 800, 600],
     "minimized": false, "cloaked": true, "transparent": true, "caption": true, "title": "Untitled",
     "hostedProcess": 201, "appId": "notepad.desktop", "fill": "#ffffffff",
     "children": [{"id": 70, "bounds": [10, 10, 300, 200], "process": 203, "class": "Edit",
                   "children": [{"id": 71, "bounds": [20, 20, 50, 50], "class": "Inner"}]}],
     "elements": [{"ref": "save", "type": 50000, "name": "Save", "bounds": [700, 10, 80, 24]}]}],
  "foreground": 7,
  "focus": "save",
  "entries": [{"id": "app.desktop", "name": "App", "program": "/usr/bin/app", "arguments": "--new",
               "path": "/opt/app", "file": "/usr/share/applications/app.desktop", "icon": "app-icon",
               "startupWMClass": "App", "noDisplay": true}],
  "installed": [{"id": "{GUID}", "name": "App", "displayIcon": "\"C:\\Apps\\app.exe\",-3", "installLocation": "C:\\Apps"}],
  "registered": {"app.exe": "C:\\Apps\\app.exe"},
  "versions": {"C:\\Apps\\app.exe": {"translations": [["0407", "04b0"]],
                                     "values": {"040704b0": {"FileDescription": " App "}}}},
  "icons": {"app.desktop": {"size": [16, 24], "form": "straight", "colour": "#11223344"},
            "/usr/bin/broken": {"fail": true}},
  "clicksActivate": false,
  "script": [{"at": 500, "type": "x"}, {"at": 100, "click": {"point": [1, 2], "button": "right", "count": 2}}]
})";

TEST(SimScenario, ReadsEveryMemberBack) {
  auto desktop = desktop_of(kFull);
  auto& d = *desktop;
  EXPECT_EQ(d.system(), (SystemFacts{"windows", "22631", "23H2"}));
  EXPECT_EQ(d.own_process_id(), 100u);
  EXPECT_EQ(d.cursor_position(), (Point{15, 25}));
  EXPECT_EQ(d.taskbar_edge(), Edge::left);
  EXPECT_EQ(d.double_click_settings(), (DoubleClick{300, 6, 8}));
  EXPECT_EQ(*d.window_capture_capability(), (WindowCapability{true, false}));
  EXPECT_TRUE(d.open_automation({}).ok());

  auto displays = d.displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].id, "a");
  EXPECT_EQ(displays[0].name, "Built-in");
  EXPECT_EQ(displays[0].bounds, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(displays[0].work_area, (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(displays[0].scale, 1.25);
  EXPECT_TRUE(displays[0].primary);
  EXPECT_EQ(displays[0].device_name, "\\\\.\\DISPLAY7");
  EXPECT_EQ(displays[1].id, "2");
  EXPECT_EQ(displays[1].scale, 0.0);
  EXPECT_EQ(displays[1].work_area, displays[1].bounds);
  EXPECT_EQ(displays[1].device_name, std::nullopt);
  EXPECT_EQ(*d.display_paths(), (std::vector<DisplayPath>{{"\\\\.\\DISPLAY7", "MON#1", "Left"},
                                                          {"\\\\.\\DISPLAY7", "", " "}}));

  EXPECT_EQ(d.process_state(200), ProcessState::running);
  EXPECT_EQ(d.process_state(201), ProcessState::denied);
  EXPECT_EQ(d.process_state(202), ProcessState::ended);
  EXPECT_EQ(d.process_image_path(200), "C:\\Apps\\app.exe");
  EXPECT_EQ(d.process_app_id(200), "app.desktop");
  EXPECT_EQ(*d.process_integrity(200), 12288u);
  EXPECT_EQ(d.process_integrity(201).error(), IntegrityError::access_denied);
  EXPECT_EQ(d.process_integrity(202).error(), IntegrityError::cannot_open);

  EXPECT_EQ(d.top_level_windows(),
            (std::vector<TopWindow>{{.id = 9, .class_name = "#32770", .process_id = 200, .visible = true,
                                     .tool_window = true, .owner = 7, .bounds = {50, 50, 100, 80}, .topmost = true},
                                    {.id = 7, .class_name = "Notepad", .process_id = 200, .visible = true,
                                     .app_window = true, .bounds = {0, 0, 800, 600}, .cloaked = true,
                                     .transparent = true, .caption = true, .title = "Untitled",
                                     .hosted_process = 201}}));
  EXPECT_EQ(d.foreground_window(), WindowId{7});
  EXPECT_EQ(d.window_app_id(7), "notepad.desktop");
  EXPECT_EQ(d.window_app_id(9), std::nullopt);
  EXPECT_EQ(d.window_owner(9), WindowId{7});
  EXPECT_EQ(d.window_class(70), "Edit");
  EXPECT_EQ(d.window_process(70), 203u);
  EXPECT_EQ(d.window_process(71), 203u);  // a child without its own takes its parent's
  EXPECT_EQ(d.window_parent(71), WindowId{70});

  EXPECT_EQ(d.app_display_name("app.desktop"), "App");
  EXPECT_EQ(d.read_desktop_entry("/usr/share/applications/app.desktop"),
            (DesktopEntry{"app.desktop", "App", "/usr/bin/app", "--new"}));
  EXPECT_EQ(d.installed_programs(),
            (std::vector<InstalledProgram>{{"{GUID}", "App", "\"C:\\Apps\\app.exe\",-3", "C:\\Apps"}}));
  EXPECT_EQ(d.registered_program("app.exe"), "C:\\Apps\\app.exe");
  EXPECT_EQ(d.version_block("C:\\Apps\\app.exe"),
            (VersionBlock{{{0x0407, 0x04b0}}, {{"040704b0", {{"FileDescription", " App "}}}}}));
  auto icon = d.app_icon("app.desktop");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 16u);
  EXPECT_EQ(icon->height, 24u);
  EXPECT_FALSE(d.app_icon("/usr/bin/broken"));

  // What only the other parts of the desktop read.
  std::lock_guard lock(d.state().mutex);
  const auto& model = d.state().model;
  EXPECT_EQ(model.desktop_fill, (platform::desktop::sim::Colour{0x60, 0x40, 0x20, 0xff}));
  EXPECT_EQ(model.focus, "save");
  EXPECT_FALSE(model.clicks_activate);
  EXPECT_TRUE(model.windows[0].no_activate);
  EXPECT_FALSE(model.windows[1].no_activate);
  ASSERT_EQ(model.windows[1].elements.size(), 1u);
  EXPECT_EQ(model.windows[1].elements[0]->name, "Save");
  const auto& entry = model.entries.at(0);
  EXPECT_EQ(entry.path, "/opt/app");
  EXPECT_EQ(entry.icon, "app-icon");
  EXPECT_EQ(entry.startup_wm_class, "App");
  EXPECT_TRUE(entry.no_display);
  const auto& tile = model.icons.at("app.desktop");
  EXPECT_EQ(tile.form, platform::desktop::sim::IconSpec::Form::straight);
  EXPECT_EQ(tile.colour, (platform::desktop::sim::Colour{0x33, 0x22, 0x11, 0x44}));
  ASSERT_EQ(model.script.size(), 2u);
  EXPECT_EQ(model.script[0].action, "type");
  EXPECT_EQ(model.script[0].at_ms, 500);
  EXPECT_EQ(model.script[1].action, "click");
  EXPECT_EQ(model.script[1].value["count"], 2);
}

TEST(SimScenario, MembersLeftOutTakeTheirDefaults) {
  // The form of the scenarios written before the desktop grew.
  auto desktop = desktop_of(R"({"displays": [{"bounds": [0, 0, 800, 600]}, {"bounds": [800, 0, 800, 600]}],
                                "windows": [{"id": 7, "process": 42}]})");
  auto& d = *desktop;
  auto displays = d.displays();
  EXPECT_EQ(displays[0].id, "1");
  EXPECT_EQ(displays[1].device_name, "\\\\.\\DISPLAY2");
  EXPECT_EQ(displays[1].scale, 1.0);
  EXPECT_EQ(*d.display_paths(), (std::vector<DisplayPath>{{"\\\\.\\DISPLAY1", std::nullopt, std::nullopt},
                                                          {"\\\\.\\DISPLAY2", std::nullopt, std::nullopt}}));
  EXPECT_EQ(d.own_process_id(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(d.cursor_position(), std::nullopt);
  EXPECT_EQ(d.taskbar_edge(), std::nullopt);
  EXPECT_EQ(d.double_click_settings(), (DoubleClick{500, 4, 4}));
  EXPECT_EQ(*d.window_capture_capability(), (WindowCapability{true, true}));
  EXPECT_EQ(d.top_level_windows()[0].bounds, Rect{});
  EXPECT_EQ(d.window_from_point({0, 0}), std::nullopt);  // no bounds, no area
  EXPECT_EQ(d.process_state(42), ProcessState::running);  // it shows a window
  EXPECT_EQ(*d.process_integrity(42), 8192u);
  EXPECT_EQ(d.process_state(43), ProcessState::ended);
  std::lock_guard lock(d.state().mutex);
  EXPECT_TRUE(d.state().model.clicks_activate);
  EXPECT_TRUE(d.state().model.accessibility);
}

TEST(SimScenario, AccessibilityOffMakesOpeningFail) {
  EXPECT_FALSE(desktop_of(R"({"accessibility": false})")->open_automation({}).ok());
}

}  // namespace sim_scenario_test
