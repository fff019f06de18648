// Apps behind processes and windows on the simulated desktop: keys, names
// with their cache, version strings, integrity levels, running apps and
// the process of an app's window.

#include "recorder/capture/windows/identity.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../../settings/settings_fixture.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::capture::windows {
namespace identity_test {

using capture::testing::sim_of;

constexpr char kProcesses[] = R"({
  "ownProcess": 100,
  "processes": [
    {"pid": 100, "image": "/opt/vorsel/vorsel"},
    {"pid": 200, "image": "C:\\Tools\\tool.v2.exe"},
    {"pid": 201, "image": "C:\\Apps\\editor.exe"},
    {"pid": 202, "image": "C:\\Apps\\Pkg\\pkg.exe", "appId": "pkg!App"},
    {"pid": 203, "image": "C:\\Apps\\Gone\\gone.exe", "appId": "gone!App"},
    {"pid": 204, "image": "d:\\WIN\\EXPLORER.EXE"},
    {"pid": 205, "state": "ended", "image": "C:\\Apps\\ended.exe"},
    {"pid": 206, "state": "denied", "image": "C:\\Admin\\admin.exe"},
    {"pid": 209, "image": "C:\\Apps\\windowless.exe"},
    {"pid": 207, "image": "C:\\Apps\\blank.exe", "appId": "   "},
    {"pid": 208, "image": "C:\\Apps\\long.exe"},
    {"pid": 210, "integrity": 12288}, {"pid": 211, "integrity": 8192},
    {"pid": 212, "integrity": "unopenable"}, {"pid": 213, "integrity": "denied"}],
  "windows": [{"id": 1, "process": 200, "visible": true}, {"id": 2, "process": 209, "visible": true, "owner": 1}],
  "entries": [{"id": "Microsoft.Windows.Explorer", "name": "File Explorer"},
              {"id": "pkg!App", "name": "  Packaged   App "}],
  "versions": {
    "C:\\Apps\\editor.exe": {"translations": [["0407", "04b0"]],
                             "values": {"040704b0": {"FileDescription": " Editor\u0000 junk", "ProductVersion": "  "},
                                        "040904b0": {"ProductVersion": "2.1"}}},
    "C:\\Apps\\english.exe": {"translations": [], "values": {"040904e4": {"ProductVersion": "3.0"}}}}})";

// Sets SystemRoot for one test and puts the old value back.
class SystemRoot {
 public:
  explicit SystemRoot(const char* value) {
    if (const char* old = std::getenv("SystemRoot")) old_ = old;
    if (value) {
      ::setenv("SystemRoot", value, 1);
    } else {
      ::unsetenv("SystemRoot");
    }
  }
  ~SystemRoot() {
    if (old_) {
      ::setenv("SystemRoot", old_->c_str(), 1);
    } else {
      ::unsetenv("SystemRoot");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(AppKeys, ThePackagedAppIdElseTheProgramPath) {
  auto desk = sim_of(kProcesses);
  EXPECT_EQ(app_identity_of_process(*desk, 202), "pkg!App");
  EXPECT_EQ(app_identity_of_process(*desk, 200), "C:\\Tools\\tool.v2.exe");
  // A blank app id is none.
  EXPECT_EQ(process_app_user_model_id(*desk, 207), std::nullopt);
  EXPECT_EQ(app_identity_of_process(*desk, 207), "C:\\Apps\\blank.exe");
  EXPECT_EQ(app_identity_of_process(*desk, 0), std::nullopt);
  EXPECT_EQ(app_identity_of_process(*desk, 205), std::nullopt);  // ended: no program
}

TEST(AppKeys, TextsLongerThanTheSystemsBuffersAreNone) {
  const std::string id255(255, 'a'), path1023 = "/" + std::string(1022, 'p');
  auto desk = sim_of(R"({"processes": [
    {"pid": 1, "image": "/)" +
                     path1023.substr(1) + R"(", "appId": ")" + id255 + R"("},
    {"pid": 2, "image": "/)" +
                     path1023 + R"(", "appId": ")" + id255 + R"(b"}]})");
  EXPECT_EQ(process_app_user_model_id(*desk, 1), id255);
  EXPECT_EQ(process_image_path(*desk, 1), path1023);
  EXPECT_EQ(process_app_user_model_id(*desk, 2), std::nullopt);
  EXPECT_EQ(process_image_path(*desk, 2), std::nullopt);
  EXPECT_EQ(app_identity_of_process(*desk, 2), std::nullopt);
}

TEST(AppKeys, AWindowsAppIdIsNoneWhenBlankAndUntrimmedOtherwise) {
  auto desk = sim_of(R"({"windows": [{"id": 1, "appId": " app.desktop"}, {"id": 2, "appId": " "}, {"id": 3}]})");
  EXPECT_EQ(window_app_id(*desk, 1), " app.desktop");
  EXPECT_EQ(window_app_id(*desk, 2), std::nullopt);
  EXPECT_EQ(window_app_id(*desk, 3), std::nullopt);
}

TEST(AppNames, TheFirstOfShellNameDescriptionAndStem) {
  auto desk = sim_of(kProcesses);
  AppNameCache cache;
  EXPECT_EQ(describe_process_app(*desk, 202, cache), "Packaged App");
  EXPECT_EQ(describe_process_app(*desk, 201, cache), "Editor");
  EXPECT_EQ(describe_process_app(*desk, 200, cache), "tool.v2");
  EXPECT_EQ(describe_process_app(*desk, 203, cache), "gone");
  EXPECT_EQ(describe_process_app(*desk, 205, cache), std::nullopt);
  EXPECT_EQ(describe_process_app(*desk, 999, cache), std::nullopt);
}

TEST(AppNames, TheShellIsAskedOncePerAppIdAbsenceIncluded) {
  auto desk = sim_of(kProcesses);
  AppNameCache cache;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(describe_process_app(*desk, 202, cache), "Packaged App");
    EXPECT_EQ(describe_process_app(*desk, 203, cache), "gone");
  }
  EXPECT_EQ(desk->name_lookups("pkg!App"), 1);
  EXPECT_EQ(desk->name_lookups("gone!App"), 1);
  EXPECT_EQ(cache.find("gone!App"), std::make_optional(std::optional<std::string>()));
  EXPECT_EQ(cache.find("other!App"), std::nullopt);
}

TEST(AppNames, TheShellIsAskedFromTheMultithreadedApartmentJoinedForTheCall) {
  auto desk = sim_of(kProcesses);
  using Kind = platform::desktop::SimDesktop::ThreadCall::Kind;
  EXPECT_EQ(shell_item_display_name(*desk, "pkg!App"), "Packaged App");
  EXPECT_EQ(shell_item_display_name(*desk, "none!App"), std::nullopt);
  std::vector<Kind> kinds;
  for (const auto& call : desk->thread_calls()) kinds.push_back(call.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::join, Kind::leave, Kind::join, Kind::leave}));

  // A thread of another apartment asks from there and leaves nothing.
  desk->join_other_apartment_on_this_thread();
  EXPECT_EQ(shell_item_display_name(*desk, "pkg!App"), "Packaged App");
  EXPECT_EQ(desk->thread_calls().back().kind, Kind::join);
}

TEST(AppNames, ExplorerIsKnownByTheSystemFolder) {
  auto desk = sim_of(kProcesses);
  AppNameCache cache;
  {
    SystemRoot root("D:\\Win");
    EXPECT_EQ(describe_process_app(*desk, 204, cache), "File Explorer");
  }
  {
    SystemRoot root(nullptr);  // C:\Windows, which this Explorer is not in
    EXPECT_EQ(describe_process_app(*desk, 204, cache), "EXPLORER");
  }
}

TEST(AppNames, LongNamesAreClipped) {
  const std::string description(130, 'x');
  auto desk = sim_of(R"({"processes": [{"pid": 1, "image": "/bin/long"}],
    "versions": {"/bin/long": {"translations": [["0409", "04b0"]],
                               "values": {"040904b0": {"FileDescription": ")" +
                     description + R"("}}}}})");
  AppNameCache cache;
  auto name = describe_process_app(*desk, 1, cache);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, std::string(119, 'x') + "\u2026");
}

TEST(VersionStrings, TranslationsInOrderThenUsEnglish) {
  auto desk = sim_of(kProcesses);
  // Only a German translation, read up to the NUL and trimmed.
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\editor.exe", "FileDescription", false), "Editor");
  // A blank value goes on to the next candidate.
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\editor.exe", "ProductVersion", true), "2.1");
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\editor.exe", "ProductVersion", false), std::nullopt);
  // No translation listed: only the English candidates, and only with all.
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\english.exe", "ProductVersion", true), "3.0");
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\english.exe", "ProductVersion", false), std::nullopt);
  EXPECT_EQ(read_version_string(*desk, "C:\\Apps\\editor.exe", "CompanyName", true), std::nullopt);
  EXPECT_EQ(read_version_string(*desk, "C:\\Tools\\tool.v2.exe", "FileDescription", true), std::nullopt);
}

TEST(Integrity, AboveUsWhenHigherOrRefused) {
  auto desk = sim_of(kProcesses);
  EXPECT_TRUE(process_is_elevated_above_us(*desk, 210));
  EXPECT_FALSE(process_is_elevated_above_us(*desk, 211));
  EXPECT_FALSE(process_is_elevated_above_us(*desk, 212));
  EXPECT_TRUE(process_is_elevated_above_us(*desk, 213));
  EXPECT_FALSE(process_is_elevated_above_us(*desk, 0));

  auto unreadable_self = sim_of(R"({"ownProcess": 100, "processes": [
    {"pid": 100, "integrity": "denied"}, {"pid": 210, "integrity": 12288}]})");
  EXPECT_FALSE(process_is_elevated_above_us(*unreadable_self, 210));
}

TEST(RunningApps, RunningOrRefusingProcessesWithANameOnly) {
  auto desk = sim_of(kProcesses);
  EXPECT_EQ(app_of_running_process(*desk, 200), (RunningApp{"tool.v2", "C:\\Tools\\tool.v2.exe", 200, true}));
  // A process that refuses to be opened passes as running, but its program
  // cannot be read either, so it has no name.
  EXPECT_EQ(app_of_running_process(*desk, 206), std::nullopt);
  EXPECT_EQ(app_of_running_process(*desk, 209), (RunningApp{"windowless", "C:\\Apps\\windowless.exe", 209, false}));
  EXPECT_EQ(app_of_running_process(*desk, 205), std::nullopt);
  EXPECT_EQ(app_of_running_process(*desk, 210), std::nullopt);  // no program, so no name
  EXPECT_EQ(app_of_running_process(*desk, 0), std::nullopt);
  EXPECT_EQ(app_of_running_process(*desk, -200), std::nullopt);
}

constexpr char kSharedKey[] = R"({
  "processes": [{"pid": 300, "image": "C:\\Apps\\same.exe"}, {"pid": 301, "image": "c:\\apps\\SAME.exe"},
                {"pid": 302, "image": "C:\\Apps\\other.exe"}, {"pid": 303, "image": "C:\\APPS\\same.exe"},
                {"pid": 400, "image": "/opt/\u00c4PP/app"}, {"pid": 50, "image": "C:\\Windows\\explorer.exe"}],
  "windows": [{"id": 9, "class": "Shell_TrayWnd", "process": 50, "visible": true, "toolWindow": true},
              {"id": 1, "process": 300, "visible": true},
              {"id": 2, "process": 301, "visible": true},
              {"id": 3, "process": 302, "visible": true},
              {"id": 4, "process": 303, "visible": true, "toolWindow": true},
              {"id": 5, "process": 400, "visible": true}],
  "foreground": 2})";

TEST(FindAppWindow, TheForegroundProcessWhenItHasTheKeyElseTheFirst) {
  auto desk = sim_of(kSharedKey);
  EXPECT_EQ(find_app_window(*desk, "C:\\APPS\\same.exe"), 301u);
  desk->set_foreground(3);
  EXPECT_EQ(find_app_window(*desk, "C:\\APPS\\same.exe"), 300u);
  // A foreground process without app windows is not taken.
  desk->set_foreground(4);
  EXPECT_EQ(find_app_window(*desk, "C:\\APPS\\same.exe"), 300u);
  desk->set_foreground(std::nullopt);
  EXPECT_EQ(find_app_window(*desk, "C:\\APPS\\same.exe"), 300u);
  EXPECT_EQ(find_app_window(*desk, "C:\\Apps\\none.exe"), std::nullopt);
  EXPECT_EQ(find_app_window(*desk, "Shell_TrayWnd"), 50u);
  EXPECT_EQ(find_app_window(*sim_of("{}"), "Shell_TrayWnd"), std::nullopt);
}

TEST(FindAppWindow, FindAppByKeyLowerCasesFullyWhereTheWindowSearchFoldsAsciiOnly) {
  auto desk = sim_of(kSharedKey);
  EXPECT_EQ(find_app_by_key(*desk, "/opt/\u00e4pp/APP"), 400u);
  EXPECT_EQ(find_app_window(*desk, "/opt/\u00e4pp/APP"), std::nullopt);
  EXPECT_EQ(find_app_by_key(*desk, "c:\\apps\\same.exe"), 300u);
}

TEST(DesktopWindowLookup, AnswersFromTheDesktop) {
  auto desk = sim_of(R"({"ownProcess": 100, "displays": [{"bounds": [0, 0, 800, 600]}],
    "processes": [{"pid": 7, "image": "/bin/seven", "appId": "seven.desktop"}],
    "windows": [{"id": 1, "process": 7, "visible": true, "bounds": [0, 0, 100, 100], "appId": "win.desktop"},
                {"id": 2, "process": 100, "visible": true, "bounds": [0, 0, 100, 100]}],
    "foreground": 2})");
  DesktopWindowLookup lookup(*desk);
  auto areas = lookup.list_visible_windows();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].window, 1u);
  EXPECT_EQ(lookup.app_identity_of_process(7), "seven.desktop");
  EXPECT_EQ(lookup.window_app_id(1), "win.desktop");
  EXPECT_EQ(lookup.foreground_window(), 2u);
}

using NeverRecordChecks = settings::testing_support::SettingsTest;

TEST_F(NeverRecordChecks, SeeTheDesktopsWindowsInPoints) {
  // KeePass is never recorded by default; it lies behind the editor on a
  // display at 150 %, at (1920, 0) to (2320, 400) in points.
  auto desk = sim_of(R"({"ownProcess": 100,
    "displays": [{"bounds": [0, 0, 1920, 1080]}, {"bounds": [1920, 0, 1920, 1080], "scale": 1.5}],
    "processes": [{"pid": 7, "image": "C:\\Apps\\Editor.exe"}, {"pid": 8, "image": "C:\\KeePass\\KeePass.exe"}],
    "windows": [{"id": 1, "process": 7, "visible": true, "bounds": [1920, 0, 150, 150]},
                {"id": 2, "process": 8, "visible": true, "bounds": [1920, 0, 600, 600]}]})");
  DesktopWindowLookup lookup(*desk);
  EXPECT_TRUE(settings::click_hits_never_recorded_window(lookup, 2300, 100, std::nullopt));
  EXPECT_FALSE(settings::click_hits_never_recorded_window(lookup, 1950, 50, std::nullopt));
  EXPECT_FALSE(settings::click_hits_never_recorded_window(lookup, 2400, 100, std::nullopt));
}

}  // namespace identity_test
}  // namespace recorder::capture::windows
