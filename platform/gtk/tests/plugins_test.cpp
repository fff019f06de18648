// The plug-ins of the GTK shell that need no display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/autostart.hpp"
#include "plugins/opener.hpp"
#include "plugins/shortcuts.hpp"

using namespace platform::shell::gtk;

namespace {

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

}  // namespace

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
  ConfigHome home;
  XdgStartAtLogin autostart("io.quellmark.vorsel", "Quellmark Vorsel", "/usr/bin/quellmark-vorsel");
  ASSERT_TRUE(autostart.enable());
  std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(*autostart.is_enabled());
}

TEST(StartAtLogin, ExecQuotingKeepsOddPathsOneArgument) {
  EXPECT_EQ(desktop_exec_argument("/usr/bin/q"), "\"/usr/bin/q\"");
  EXPECT_EQ(desktop_exec_argument("/a b/$x`y\"z"), "\"/a b/\\\\$x\\\\`y\\\\\"z\"");
  EXPECT_EQ(desktop_exec_argument("/100%/q"), "\"/100%%/q\"");
  EXPECT_EQ(desktop_exec_argument("/back\\slash"), "\"/back\\\\\\\\slash\"");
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
