// Processes, desktop entries and icons on the simulated desktop: entries to
// names, app ids and launches; icons in each form; integrity levels.

#include <gtest/gtest.h>

#include "sim_input_checks.hpp"

namespace sim_apps_test {

using namespace sim_core;

constexpr const char* kApps = R"({
  "ownProcess": 100,
  "processes": [{"pid": 100, "integrity": 8192},
                {"pid": 200, "image": "/usr/bin/editor", "appId": "editor.desktop"},
                {"pid": 300, "state": "denied", "image": "/usr/bin/secret", "appId": "secret.desktop"},
                {"pid": 400, "state": "ended", "image": "/usr/bin/gone"},
                {"pid": 500, "integrity": 12288}, {"pid": 600, "integrity": 4096}],
  "windows": [{"id": 7, "process": 200, "appId": "editor.desktop"}],
  "entries": [{"id": "editor.desktop", "name": "Editor", "program": "/usr/bin/editor", "path": "/srv",
               "file": "/usr/share/applications/editor.desktop", "icon": "accessories-editor"},
              {"name": "Loose", "program": "/opt/loose", "file": "/tmp/loose.desktop"}],
  "registered": {"Editor.exe": "/usr/bin/editor"},
  "icons": {"accessories-editor": {"size": [2, 1], "form": "premultiplied", "colour": "#ff800080"},
            "/opt/loose": {"form": "none", "colour": "#10203040"},
            "straight.desktop": {"size": [1, 1], "form": "straight", "colour": "#ff800080"},
            "failing.desktop": {"fail": true}}})";

TEST(SimApps, EntriesGiveNamesAppIdsAndLaunches) {
  auto desktop = desktop_of(kApps);
  auto& d = *desktop;
  EXPECT_EQ(d.window_app_id(7), "editor.desktop");
  EXPECT_EQ(d.process_app_id(200), "editor.desktop");
  EXPECT_EQ(d.process_image_path(200), "/usr/bin/editor");
  // Denied and ended processes tell nothing of themselves.
  EXPECT_EQ(d.process_app_id(300), std::nullopt);
  EXPECT_EQ(d.process_image_path(300), std::nullopt);
  EXPECT_EQ(d.process_image_path(400), std::nullopt);

  EXPECT_EQ(d.app_display_name("editor.desktop"), "Editor");
  EXPECT_EQ(d.app_display_name("editor.desktop"), "Editor");
  EXPECT_EQ(d.app_display_name("nothing.desktop"), std::nullopt);
  EXPECT_EQ(d.name_lookups("editor.desktop"), 2);
  EXPECT_EQ(d.name_lookups("nothing.desktop"), 1);
  EXPECT_EQ(d.name_lookups("never.desktop"), 0);

  EXPECT_EQ(d.read_desktop_entry("/usr/share/applications/editor.desktop"),
            (DesktopEntry{"editor.desktop", "Editor", "/usr/bin/editor", ""}));
  EXPECT_EQ(d.read_desktop_entry("/tmp/loose.desktop"), (DesktopEntry{std::nullopt, "Loose", "/opt/loose", ""}));
  EXPECT_EQ(d.read_desktop_entry("/tmp/other.desktop"), std::nullopt);
  EXPECT_EQ(d.registered_program("editor.EXE"), "/usr/bin/editor");
  EXPECT_EQ(d.registered_program("other.exe"), std::nullopt);

  // Without "installed" rows, one row per entry.
  EXPECT_EQ(d.installed_programs(), (std::vector<InstalledProgram>{{"editor.desktop", "Editor", "/usr/bin/editor", "/srv"},
                                                                   {"", "Loose", "/opt/loose", ""}}));
  d.fail_installed_listing(true);
  EXPECT_TRUE(d.installed_programs().empty());

  EXPECT_TRUE(d.launch_app_entry("editor.desktop").ok());
  EXPECT_FALSE(d.launch_app_entry("nothing.desktop").ok());
  EXPECT_TRUE(d.launch_program("/opt/loose").ok());
  d.fail_launch(true);
  EXPECT_FALSE(d.launch_app_entry("editor.desktop").ok());
  EXPECT_FALSE(d.launch_program("/opt/loose").ok());
  EXPECT_EQ(d.launches(), (std::vector<std::string>{"editor.desktop", "/opt/loose"}));
}

TEST(SimApps, IconsComeInEachForm) {
  auto desktop = desktop_of(kApps);
  auto& d = *desktop;
  using Bytes = std::vector<std::uint8_t>;
  // By the entry's icon name, premultiplied: ff·80/ff, 80·80/ff.
  auto editor = d.app_icon("editor.desktop");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->width, 2u);
  EXPECT_EQ(editor->height, 1u);
  EXPECT_EQ(editor->bgra, (Bytes{0, 0x40, 0x80, 0x80, 0, 0x40, 0x80, 0x80}));
  // A program path is its entry's program, which has an icon: the tile of
  // the requested size, its alpha byte empty.
  auto by_path = d.app_icon("/usr/bin/editor", 64);
  ASSERT_TRUE(by_path);
  EXPECT_EQ(by_path->bgra, editor->bgra);
  auto loose = d.app_icon("/opt/loose", 3);
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->width, 3u);
  EXPECT_EQ(loose->height, 3u);
  EXPECT_EQ(Bytes(loose->bgra.begin(), loose->bgra.begin() + 4), (Bytes{0x30, 0x20, 0x10, 0}));
  EXPECT_EQ(loose->bgra.size(), 3u * 3u * 4u);
  auto straight = d.app_icon("straight.desktop");
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->bgra, (Bytes{0, 0x80, 0xff, 0x80}));

  EXPECT_FALSE(d.app_icon("failing.desktop"));
  EXPECT_FALSE(d.app_icon("unknown.desktop"));
  EXPECT_FALSE(d.app_icon("C:\\Apps\\unknown.exe"));
  EXPECT_EQ(d.icon_lookups("editor.desktop"), 1);
  EXPECT_EQ(d.icon_lookups("failing.desktop"), 1);
  EXPECT_EQ(d.icon_lookups("/usr/bin/editor"), 1);
}

TEST(SimApps, ProcessStatesAndIntegrity) {
  auto desktop = desktop_of(kApps);
  auto& d = *desktop;
  EXPECT_EQ(d.process_state(0), ProcessState::ended);
  EXPECT_EQ(d.process_state(300), ProcessState::denied);
  EXPECT_EQ(d.process_state(400), ProcessState::ended);
  EXPECT_EQ(d.process_state(999), ProcessState::ended);
  EXPECT_EQ(*d.process_integrity(500), 12288u);
  EXPECT_EQ(*d.process_integrity(600), 4096u);
  EXPECT_EQ(d.process_integrity(400).error(), IntegrityError::cannot_open);
  EXPECT_EQ(d.process_integrity(999).error(), IntegrityError::cannot_open);
  d.quit_process(500);
  EXPECT_EQ(d.process_state(500), ProcessState::ended);
  EXPECT_EQ(d.process_integrity(500).error(), IntegrityError::cannot_open);
  EXPECT_EQ(d.version_block("/usr/bin/editor"), std::nullopt);
}

}  // namespace sim_apps_test
