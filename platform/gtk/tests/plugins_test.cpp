// The plug-ins of the GTK shell that need no display.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/autostart.hpp"
#include "plugins/opener.hpp"
#include "plugins/shortcuts.hpp"
#include "plugins/tray.hpp"

namespace plugins_test {

using namespace platform::shell::gtk;

struct ConfigHome {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorsel-autostart-" + std::to_string(::getpid()));
  ConfigHome() { ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
  ~ConfigHome() {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
  }
};

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartAtLogin, EntryAppearsWithTheLoginArgumentAndGoes) {
  ConfigHome home;
  XdgStartAtLogin autostart("io.quellmark.vorsel", "Quellmark Vorsel", "/opt/Quellmark Vorsel/quellmark-vorsel");
  EXPECT_EQ(autostart.entry_path(), (home.dir / "autostart/io.quellmark.vorsel.desktop").string());
  EXPECT_FALSE(*autostart.is_enabled());

  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  std::string entry = read(autostart.entry_path());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"/opt/Quellmark Vorsel/quellmark-vorsel\" --at-login\n"), std::string::npos) << entry;
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path() + ".partial"));

  ASSERT_TRUE(autostart.enable()) << "turning it on twice is no failure";
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable()) << "turning it off twice is no failure";
}

TEST(StartAtLogin, EntrySwitchedOffByTheDesktopCountsAsOff) {
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    ConfigHome home;
    XdgStartAtLogin autostart("io.quellmark.vorsel", "Quellmark Vorsel", "/usr/bin/quellmark-vorsel");
    ASSERT_TRUE(autostart.enable());
    std::string entry = read(autostart.entry_path());
    EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << entry;
    std::ofstream(autostart.entry_path()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/quellmark-vorsel\n"
                                          << line << "\n";
    EXPECT_FALSE(*autostart.is_enabled()) << line;
  }
}

TEST(Opener, RefusesEverythingButWebAndMailAddresses) {
  GioOpener opener;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "FILE:///bin/sh", "smb://host/share",
                          "data:text/html,x", "/usr/bin/xterm", "http:relative", "quellmark-vorsel://join"}) {
    auto opened = opener.open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().message, "only web and mail addresses are opened") << url;
  }
}

TEST(Opener, OpensOnlyAbsolutePathsThatExist) {
  GioOpener opener;
  EXPECT_FALSE(opener.open_path("relative/folder"));
  EXPECT_FALSE(opener.open_path(""));
  EXPECT_FALSE(opener.open_path("/no/such/folder/anywhere"));
  EXPECT_FALSE(opener.open_path("/dev/null")) << "only folders and files";
}

// Paths reach the opener from pages' commands, so spelling and links must
// not lead it out of the folders the program named as its own.
TEST(Opener, OpensOnlyFoldersOfTheProgramsOwn) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("vorsel-opener-" + std::to_string(::getpid()));
  fs::create_directories(root / "own/sub");
  fs::create_directories(root / "other");
  std::ofstream(root / "own/guide.pdf") << "x";
  std::ofstream(root / "other/secret.txt") << "x";
  fs::create_directory_symlink(root / "other", root / "own/link-out");
  fs::create_symlink(root / "other/secret.txt", root / "own/secret-link");
  fs::create_directory_symlink(root / "own", root / "own-link");

  GioOpener opener;
  platform::shell::OwnFolders own;
  opener.add_own_folder((root / "own").string());
  opener.add_own_folder("/");  // never makes everything the program's own
  own.add((root / "own").string());
  own.add("/");

  for (fs::path refused : {root / "other", root / "own/../other", root / "own/link-out", root / "own/secret-link",
                           root / "own/link-out/secret.txt", fs::path("/"), fs::path("/etc")}) {
    auto opened = opener.open_path(refused.string());
    ASSERT_FALSE(opened) << refused;
    EXPECT_EQ(opened.error().message, refused.string() + " is not in a folder of the program's own");
  }
  struct Case {
    fs::path asked;
    fs::path opened;
  } allowed[] = {{root / "own", root / "own"},
                 {root / "own/sub", root / "own/sub"},
                 {root / "own/sub/..", root / "own"},
                 {root / "own/guide.pdf", root / "own"},  // a file shows its folder, never runs
                 {root / "own-link/sub", root / "own/sub"}};
  for (const auto& c : allowed) {
    auto folder = own.folder_to_open(c.asked.string());
    ASSERT_TRUE(folder) << c.asked << ": " << folder.error().message;
    EXPECT_EQ(*folder, fs::canonical(c.opened).string());
  }
  fs::remove_all(root);
}

// What a tray host asks of the indicator over the session bus, and what
// counts as the icon or its menu being used.
TEST(TrayHost, UsesAreTheMenuShownAnItemClickedOrTheIconActivated) {
  struct Row {
    const char* what;
    const char* interface;
    const char* member;
    GVariant* body;
    bool used;
  };
  auto event = [](const char* name) {
    return g_variant_new("(isvu)", 0, name, g_variant_new_int32(0), 0u);
  };
  GVariantBuilder group;
  g_variant_builder_init(&group, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&group, "(isvu)", 3, "hovered", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&group, "(isvu)", 4, "clicked", g_variant_new_int32(0), 0u);
  const Row rows[] = {
      {"the menu about to show", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0), true},
      {"the menu opened", "com.canonical.dbusmenu", "Event", event("opened"), true},
      {"an item clicked", "com.canonical.dbusmenu", "Event", event("clicked"), true},
      {"an item hovered", "com.canonical.dbusmenu", "Event", event("hovered"), false},
      {"a click among events", "com.canonical.dbusmenu", "EventGroup", g_variant_new("(a(isvu))", &group), true},
      {"the layout read", "com.canonical.dbusmenu", "GetLayout", nullptr, false},
      {"the icon activated", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 20), true},
      {"the icon's context menu", "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 10, 20), true},
      {"the icon scrolled", "org.kde.StatusNotifierItem", "Scroll", g_variant_new("(is)", 1, "vertical"), false},
      {"another interface", "org.example.Other", "Activate", nullptr, false},
  };
  for (const Row& row : rows) {
    GDBusMessage* message = g_dbus_message_new_method_call(nullptr, "/MenuBar", row.interface, row.member);
    if (row.body) g_dbus_message_set_body(message, row.body);
    EXPECT_EQ(platform::shell::gtk::is_tray_host_use(message), row.used) << row.what;
    g_object_unref(message);
  }
}

TEST(Shortcuts, AcceleratorsBecomeGtkCombinationsOrNothing) {
  struct Case {
    const char* given;
    const char* gtk;  // null: refused
  } cases[] = {
      {"Ctrl+Alt+Shift+R", "<Control><Alt><Shift>R"},
      {"CommandOrControl+Shift+P", "<Control><Shift>P"},
      {"Ctrl+Alt+Cmd+p", "<Control><Alt><Super>P"},
      {"Alt+F12", "<Alt>F12"},
      {"Ctrl+Space", "<Control>space"},
      {"Ctrl+1", "<Control>1"},
      {"Ctrl+Alt+ArrowUp", "<Control><Alt>Up"},
      {"Alt+Ctrl+Minus", "<Control><Alt>minus"},
      {"R", nullptr},
      {"Ctrl+", nullptr},
      {"Hyper+R", nullptr},
      {"Ctrl+NoSuchKey", nullptr},
      {"Ctrl+F25", nullptr},
  };
  for (const auto& c : cases) {
    auto got = gtk_accelerator(c.given);
    if (c.gtk) {
      ASSERT_TRUE(got) << c.given;
      EXPECT_EQ(*got, c.gtk) << c.given;
    } else {
      EXPECT_FALSE(got) << c.given << " gave " << got.value_or("");
    }
  }
}

}  // namespace plugins_test
