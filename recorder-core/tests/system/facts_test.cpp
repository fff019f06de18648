#include "recorder/system/facts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contracts/language.hpp"
#include "neighbour_fakes.hpp"
#include "platform/desktop/sim.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::system {
namespace facts_test {

using platform::desktop::SimDesktop;
using platform::desktop::SystemFacts;
using platform::desktop::TopWindow;
using platform::system::Hive;
using platform::system::StoredValue;
using platform::system::ValueType;

constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class SystemFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desktop = std::make_unique<SimDesktop>();
    desktop_ = desktop.get();
    ASSERT_TRUE(platform::desktop::install(std::move(desktop)).ok());
    auto system = std::make_unique<platform::system::MemorySystem>();
    system_ = system.get();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
  }
  void TearDown() override {
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
  }
  void store(std::string_view key, std::string_view name, StoredValue value) {
    system_->values[{Hive::current_user, std::string(key), std::string(name)}] = std::move(value);
  }

  SimDesktop* desktop_ = nullptr;
  platform::system::MemorySystem* system_ = nullptr;
};

TEST(WindowsVersion, FormsItsText) {
  struct Case {
    std::optional<std::uint32_t> build;
    std::optional<std::string_view> display_version;
    std::optional<std::string> text;
  } cases[] = {
      {22000, std::nullopt, "11"},
      {21999, std::nullopt, "10"},
      {22000, "23H2 ", "11 23H2"},
      {21999, "23H2 ", "10 23H2"},
      {19045, " \t", "10"},
      {std::nullopt, "23H2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_version_text(c.build, c.display_version), c.text) << c.build.value_or(0);
  }

  struct Stored {
    std::optional<std::string> build;
    std::optional<std::string> text;
  } stored[] = {{" 19045 ", "10"}, {"22631", "11"}, {"", std::nullopt}, {"19045a", std::nullopt},
                {"-1", std::nullopt}, {"4294967296", std::nullopt}, {std::nullopt, std::nullopt},
                {"+22631", "11"}, {" +19045", "10"}, {"+", std::nullopt}, {"++22631", std::nullopt},
                {"+-1", std::nullopt}};
  for (const auto& s : stored) {
    EXPECT_EQ(read_windows_version(SystemFacts{"windows", s.build, std::nullopt}), s.text) << s.build.value_or("none");
  }
}

System system_of(std::string os, std::optional<std::string> version = {}, std::optional<Theme> theme = {},
                 std::optional<std::string> language = {}) {
  return System{std::move(os), std::move(version), theme, std::move(language)};
}
EnvironmentOs os_of(std::string name, std::optional<std::string> version = {}) {
  return EnvironmentOs{std::move(name), std::move(version)};
}
StepEnvironment environment(std::optional<EnvironmentOs> os, std::optional<WindowSize> window = {},
                            std::optional<Theme> theme = {}, std::optional<std::string> language = {}) {
  return StepEnvironment{std::move(os), window, theme, std::move(language)};
}

TEST(StepEnvironment, KeepsOnlyWhatPassesTheContract) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string v40(40, '1');
  const std::string v41(41, '1');
  const System windows = system_of("windows", " 11 23H2", Theme::dark, "de_AT");

  struct Case {
    const char* what;
    std::optional<System> system;
    double width, height;
    std::optional<StepEnvironment> expected;
  } cases[] = {
      {"everything, the version untrimmed", windows, 800, 600,
       environment(os_of("windows", " 11 23H2"), WindowSize{800, 600}, Theme::dark, "de-AT")},
      {"0.4 rounds to 0", system_of("windows"), 0.4, 600, environment(os_of("windows"))},
      {"0.5 rounds away from zero", std::nullopt, 0.5, 1.5, environment({}, WindowSize{1, 2})},
      {"20000.4 is kept", std::nullopt, 20000.4, 1, environment({}, WindowSize{20000, 1})},
      {"20000.5 rounds above the limit", std::nullopt, 20000.5, 1, std::nullopt},
      {"NaN", std::nullopt, nan, 600, std::nullopt},
      {"infinity", std::nullopt, 800, inf, std::nullopt},
      {"negative", std::nullopt, -800, 600, std::nullopt},
      {"40 units of version", system_of("windows", v40), nan, nan, environment(os_of("windows", v40))},
      {"41 units of version", system_of("windows", v41), nan, nan, environment(os_of("windows"))},
      {"a blank version", system_of("windows", "  "), nan, nan, environment(os_of("windows"))},
      {"Windows in capitals", system_of("Windows", "11", Theme::light), nan, nan,
       environment({}, {}, Theme::light)},
      {"an unusable language", system_of("linux", {}, {}, "x"), nan, nan, environment(os_of("linux"))},
      {"all failing", system_of("Windows", "11", std::nullopt, "not a tag"), 0, 0, std::nullopt},
      {"no system, no size", std::nullopt, nan, nan, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(step_environment(c.system, c.width, c.height), c.expected) << c.what;
  }
}

TEST(SystemShortName, TellsTheSystemOfAnIdentity) {
  struct Case {
    std::string_view identity;
    std::optional<std::string_view> name;
  } cases[] = {
      {"Shell_TrayWnd", "windows"},
      {"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "windows"},
      {"C:\\Apps\\x.exe", "windows"},
      {"com.example.app", "macos"},
      {"com.my-app.v2", "macos"},
      {"com..app", std::nullopt},
      {".app", std::nullopt},
      {"app.", std::nullopt},
      {"app", std::nullopt},
      {"my app.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(system_short_name(c.identity), c.name) << c.identity;
}

TEST_F(SystemFactsTest, FindsTheFrontmostAppWindowsProcess) {
  // Front to back. Windows 1 to 3 do not count as app windows, so their
  // processes are never asked for their identity.
  desktop_->set_windows({
      {1, "Palette", 5, true, false, true, 0},   // tool window
      {2, "Dialog", 6, true, false, false, 9},   // owned
      {3, "Hidden", 7, false, true, false, 0},   // not visible
      {4, "Main", 10, true, false, false, 0},
      {5, "Main", 11, true, false, false, 0},
      {6, "Second", 10, true, false, false, 0},  // process 10 again
      {7, "Owned app", 12, true, true, false, 4},  // owned, but an app window
  });
  testing_support::FakeCapture capture;
  capture.window_process = {{1, 5}, {2, 6}, {3, 7}, {4, 10}, {5, 11}, {6, 10}, {7, 12}};
  capture.identities = {{5, "X"}, {6, "X"}, {7, "X"}, {10, "C:\\Apps\\a.exe"}, {11, "C:\\Apps\\a.exe"},
                        {12, "Owned!App"}};

  EXPECT_EQ(find_app_process("C:\\Apps\\a.exe", *desktop_, capture), ProcessId{10});
  EXPECT_EQ(capture.identity_asked, (std::vector<ProcessId>{10}));
  EXPECT_EQ(find_app_process("Owned!App", *desktop_, capture), ProcessId{12});
  capture.identity_asked.clear();
  EXPECT_EQ(find_app_process("X", *desktop_, capture), std::nullopt);
  EXPECT_EQ(capture.identity_asked, (std::vector<ProcessId>{10, 11, 12}));
  EXPECT_EQ(find_app_process("c:\\apps\\a.exe", *desktop_, capture), std::nullopt);  // byte for byte
}

TEST_F(SystemFactsTest, CurrentSystemReadsTheDesktopAndTheStoredValues) {
  desktop_->set_system({"windows", "22631", "23H2"});
  // No locale is stored: the language comes from the words' own reading of it.
  struct Case {
    const char* what;
    std::optional<StoredValue> light_theme;
    Theme theme;
  } cases[] = {
      {"0 is dark", StoredValue{ValueType::dword, std::string(4, '\0')}, Theme::dark},
      {"1 is light", StoredValue{ValueType::dword, std::string("\1\0\0\0", 4)}, Theme::light},
      {"no value is light", std::nullopt, Theme::light},
      {"a value of another type is light", StoredValue{ValueType::qword, std::string(8, '\0')}, Theme::light},
      {"a short value is light", StoredValue{ValueType::dword, std::string(2, '\0')}, Theme::light},
  };
  for (const auto& c : cases) {
    system_->values.erase({Hive::current_user, std::string(kPersonalize), "AppsUseLightTheme"});
    if (c.light_theme) store(kPersonalize, "AppsUseLightTheme", *c.light_theme);
    EXPECT_EQ(current_system(), system_of("windows", "11 23H2", c.theme)) << c.what;
  }

  // A desktop that is not Windows keeps no Windows version.
  desktop_->set_system({"linux", "22631", std::nullopt});
  EXPECT_EQ(current_system().osVersion, std::nullopt);
}

TEST_F(SystemFactsTest, DescribesTheSystemInOneLine) {
  const auto& identity = words::product_name();
  const std::string start = identity.name + " " + identity.version + ", ";
  const std::string end = std::string(", ") + std::string(contracts::english_name_of(words::process_language()));
  struct Case {
    SystemFacts facts;
    std::string system_text;
  } cases[] = {
      {{"windows", "19045", std::nullopt}, "Windows 10"},
      {{"windows", "22631", "23H2"}, "Windows 11 23H2"},
      {{"windows", "build", "23H2"}, "Windows"},
      {{"windows", std::nullopt, std::nullopt}, "Windows"},
      {{"linux", std::nullopt, std::nullopt}, "Linux"},
  };
  for (const auto& c : cases) {
    desktop_->set_system(c.facts);
    EXPECT_EQ(describe_system(), start + c.system_text + end);
  }
}

}  // namespace facts_test
}  // namespace recorder::system
