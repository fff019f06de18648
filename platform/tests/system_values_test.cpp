#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/system.hpp"
#include "testkit/testkit.hpp"

namespace platform::system {
namespace system_values_test {

std::string utf16(std::initializer_list<char16_t> units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(StoredTexts, TravelAsUtf16WithTheirNul) {
  EXPECT_EQ(text_value("de").bytes, utf16({'d', 'e', 0}));
  EXPECT_EQ(text_value("").bytes, utf16({0}));
  EXPECT_EQ(text_value("\xC3\xA4\xF0\x9F\x98\x80").bytes, utf16({0xE4, 0xD83D, 0xDE00, 0}));
  EXPECT_EQ(text_value("a\xFF").bytes, utf16({'a', 0xFFFD, 0})) << "invalid UTF-8";
  EXPECT_EQ(dword_value(1).bytes, std::string("\x01\0\0\0", 4));

  struct Row {
    std::string bytes;
    std::string text;
  };
  const Row rows[] = {
      {utf16({'C', ':', 0, 0}), "C:"},
      {utf16({'a', 0, 'b', 0}), std::string("a\0b", 3)},  // only trailing NULs go
      {utf16({'a', 'b'}) + "c", "ab"},                     // odd byte dropped
      {utf16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {utf16({0xD83D, 'x'}), "\xEF\xBF\xBDx"},  // lone high surrogate
      {utf16({0xDE00}), "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(text_of_utf16(row.bytes), row.text);
  EXPECT_EQ(text_of_utf16(text_value("Grüße").bytes), "Grüße");
}

TEST(DesktopExec, QuotesTheProgramAndReservedCharacters) {
  EXPECT_EQ(desktop_exec_quote("/usr/bin/q"), "\"/usr/bin/q\"");
  EXPECT_EQ(desktop_exec_quote("/a b/$x`y\"z\\w"), "\"/a b/\\$x\\`y\\\"z\\\\w\"");
  EXPECT_EQ(desktop_exec_quote("/100%/q"), "\"/100%%/q\"");
  EXPECT_EQ(desktop_exec_line({"/opt/Q V/q", "--at-login"}), "\"/opt/Q V/q\" --at-login");
  EXPECT_EQ(desktop_exec_line({"/q", "a b", ""}), "\"/q\" \"a b\" \"\"");
}

TEST(MemorySystemValues, ServeWritesLoginEntriesAndInjectedFailures) {
  MemorySystem system;
  std::tuple<Hive, std::string, std::string> run{Hive::current_user, std::string(kRunKey), "io.q"};
  ASSERT_TRUE(system.add_login_entry({"io.q", "Q", {"/opt/Q V/q", "--at-login"}}));
  EXPECT_EQ(text_of_utf16(system.read_value(Hive::current_user, kRunKey, "io.q")->bytes),
            "\"/opt/Q V/q\" --at-login");
  EXPECT_EQ(system.read_value(Hive::current_user, kStartupApprovedKey, "io.q")->bytes,
            std::string("\x02") + std::string(11, '\0'));

  system.unreadable.insert(run);
  EXPECT_FALSE(system.read_value(Hive::current_user, kRunKey, "io.q"));
  system.unreadable.clear();

  system.write_fails = true;
  EXPECT_FALSE(system.write_value(Hive::current_user, kRunKey, "io.q", text_value("x")));
  EXPECT_FALSE(system.remove_login_entry("io.q"));
  system.write_fails = false;
  ASSERT_TRUE(system.remove_login_entry("io.q"));
  EXPECT_FALSE(system.read_value(Hive::current_user, kRunKey, "io.q"));
  EXPECT_FALSE(system.read_value(Hive::current_user, kStartupApprovedKey, "io.q"));
}

// The real backend over a fresh configuration folder.
class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::string path() const { return config_.str() + "/autostart/io.quellmark.vorsel.desktop"; }
  std::string file() const {
    std::ifstream in(path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::optional<std::string> run() const {
    auto value = system_.read_value(Hive::current_user, kRunKey, "io.quellmark.vorsel");
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, ValueType::sz);
    return text_of_utf16(value->bytes);
  }
  std::optional<std::string> approved() const {
    auto value = system_.read_value(Hive::current_user, kStartupApprovedKey, "io.quellmark.vorsel");
    return value ? std::optional<std::string>(value->bytes) : std::nullopt;
  }

  testkit::TempFolder config_;
  LinuxSystem system_;
};

TEST_F(AutostartEntry, EnableWritesTheEntryThatReadsBackAsRunAndSwitch) {
  EXPECT_EQ(system_.login_entry_path("io.quellmark.vorsel"), path());
  EXPECT_FALSE(run());
  EXPECT_FALSE(approved());

  ASSERT_TRUE(system_.add_login_entry({"io.quellmark.vorsel", "Quellmark Vorsel", {"/opt/a$b\\c d/q", "--at-login"}}));
  EXPECT_EQ(file(),
            "[Desktop Entry]\nType=Application\nName=Quellmark Vorsel\n"
            "Exec=\"/opt/a\\\\$b\\\\\\\\c d/q\" --at-login\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(run(), "\"/opt/a\\$b\\\\c d/q\" --at-login");
  EXPECT_EQ(approved(), std::string("\x02") + std::string(11, '\0'));
  EXPECT_FALSE(std::filesystem::exists(path() + ".partial"));

  ASSERT_TRUE(system_.remove_login_entry("io.quellmark.vorsel"));
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_FALSE(run());
  EXPECT_TRUE(system_.remove_login_entry("io.quellmark.vorsel")) << "removing twice is no failure";
}

TEST_F(AutostartEntry, TheDesktopsSwitchReadsAsNonZeroLastBytes) {
  struct Row {
    const char* extra;
    bool off;
  };
  const Row rows[] = {
      {"X-GNOME-Autostart-enabled=false\n", true},
      {"Hidden=true\n", true},
      {"Hidden = true\n", true},
      {"X-GNOME-Autostart-enabled=true\n", false},
      {"Hidden=false\n", false},
      {"[Other Group]\nHidden=true\n", false},
  };
  for (const Row& row : rows) {
    std::filesystem::create_directories(config_.path() / "autostart");
    std::ofstream(path()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/q\n" << row.extra;
    auto bytes = approved();
    ASSERT_TRUE(bytes) << row.extra;
    ASSERT_EQ(bytes->size(), 12u);
    bool last_zero = bytes->substr(4) == std::string(8, '\0');
    EXPECT_EQ(!last_zero, row.off) << row.extra;
    EXPECT_EQ(run(), "/usr/bin/q");
  }
  std::ofstream(path()) << "[Desktop Entry]\nType=Application\n";
  EXPECT_EQ(run(), "") << "an entry without Exec is present and empty";
}

TEST_F(AutostartEntry, WritingRunReplacesOnlyTheExecLine) {
  std::filesystem::create_directories(config_.path() / "autostart");
  std::ofstream(path()) << "[Desktop Entry]\nName=Q\nExec=/usr/bin/q --at-login\nExec[de]=x\n"
                           "X-GNOME-Autostart-enabled=false\n[Desktop Action a]\nExec=other\n";
  ASSERT_TRUE(system_.write_value(Hive::current_user, kRunKey, "io.quellmark.vorsel",
                                  text_value("\"/usr/bin/q\" --at-login")));
  EXPECT_EQ(file(),
            "[Desktop Entry]\nName=Q\nExec=\"/usr/bin/q\" --at-login\nExec[de]=x\n"
            "X-GNOME-Autostart-enabled=false\n[Desktop Action a]\nExec=other\n");
  EXPECT_EQ(run(), "\"/usr/bin/q\" --at-login");

  std::ofstream(path()) << "[Desktop Entry]\nName=Q";
  ASSERT_TRUE(system_.write_value(Hive::current_user, kRunKey, "io.quellmark.vorsel", text_value("/q")));
  EXPECT_EQ(file(), "[Desktop Entry]\nName=Q\nExec=/q\n");

  std::filesystem::remove(path());
  EXPECT_FALSE(system_.write_value(Hive::current_user, kRunKey, "io.quellmark.vorsel", text_value("/q")));
  EXPECT_FALSE(std::filesystem::exists(path())) << "a removed entry is not brought back";
  EXPECT_FALSE(system_.write_value(Hive::current_user, kPersonalizeKey, "AppsUseLightTheme", dword_value(0)));
}

}  // namespace system_values_test
}  // namespace platform::system
