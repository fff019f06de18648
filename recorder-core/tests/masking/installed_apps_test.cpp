// Tracing picks and never-recorded keys to installed programs.

#include "recorder/masking/installed_apps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "system/sim_scenario.hpp"
#include "program_files.hpp"
#include "platform/system/system.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace recorder::masking {
namespace installed_apps_test {

namespace fs = std::filesystem;
using capture::testing::sim_of;

using testing::json_text;
using testing::make_file;

struct IconCase {
  const char* what;
  const char* text;
  const char* path;
};

class DisplayIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(DisplayIcon, IsCleanedToAPath) { EXPECT_EQ(clean_display_icon(GetParam().text), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayIcon,
    ::testing::Values(
        IconCase{"quoted path with an icon index", R"( "C:\Program Files\App\app.exe",0 )",
                 R"(C:\Program Files\App\app.exe)"},
        IconCase{"negative index is cut", R"("C:\App\app.exe" , -3)", R"(C:\App\app.exe)"},
        IconCase{"plus sign is a number", R"(C:\App\app.exe,+12)", R"(C:\App\app.exe)"},
        IconCase{"text after the comma stays", R"(C:\App,x\app.exe)", R"(C:\App,x\app.exe)"},
        IconCase{"comma with nothing after stays", R"(C:\App\app.exe,)", R"(C:\App\app.exe,)"},
        IconCase{"number beyond 32 bits stays", R"(C:\App\app.exe,4294967296)", R"(C:\App\app.exe,4294967296)"},
        IconCase{"linux path untouched", "/opt/app/app", "/opt/app/app"}),
    testkit::named_by_what);

TEST(FindProgramInFolder, TakesTheHighestVersionFolderAndTheSameProgramName) {
  testkit::TempFolder temp;
  const fs::path root = temp.path() / "App";
  make_file(root / "app-1.9.0" / "app.exe", true);
  const std::string newest = make_file(root / "app-1.10.2" / "app.exe", true);
  make_file(root / "app-99999999999999999999.0" / "app.exe", true);  // a run too long counts as none
  make_file(root / "app-2.0" / "other.exe", true);
  EXPECT_EQ(folder_version_numbers("app-1.10.2"), (std::vector<std::uint64_t>{1, 10, 2}));
  EXPECT_EQ(folder_version_numbers("app-99999999999999999999.0"), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(find_program_in_folder(root.string(), "app.exe"), newest);
  // Right in the folder, under its own program name in another case.
  const std::string here = make_file(root / "KeePassXC", true);
  EXPECT_EQ(find_program_in_folder(root.string(), "keepassxc.exe"), here);
  EXPECT_EQ(find_program_in_folder(root.string(), "missing.exe"), std::nullopt);
  EXPECT_EQ(find_program_in_folder((temp.path() / "nowhere").string(), "app.exe"), std::nullopt);
}

TEST(ResolveLauncherTarget, FollowsTheUpdaterToItsNewestProgram) {
  testkit::TempFolder temp;
  const fs::path root = temp.path() / "Chat";
  const std::string updater = make_file(root / "Update.exe", false);
  make_file(root / "app-1.9.0" / "Chat.exe", false);
  const std::string newest = make_file(root / "app-1.10.2" / "Chat.exe", false);
  auto desk = sim_of("{}");
  EXPECT_EQ(resolve_launcher_target(*desk, updater, R"(--processStart "Chat.exe" --flag)"), newest);
  EXPECT_EQ(resolve_launcher_target(*desk, updater, "--processStart Chat.exe"), newest);
  // An empty name takes the launcher itself, a program file by its ending.
  EXPECT_EQ(resolve_launcher_target(*desk, updater, R"(--processStart "")"), updater);
  EXPECT_EQ(resolve_launcher_target(*desk, updater, "--processStart Gone.exe"), std::nullopt);
  const std::string text = make_file(temp.path() / "notes.txt", false);
  EXPECT_EQ(resolve_launcher_target(*desk, text, ""), std::nullopt);
  const std::string script = make_file(temp.path() / "tool", true);
  EXPECT_EQ(resolve_launcher_target(*desk, script, "--x"), script);
}

TEST(ReadRegistryText, BlankAndNonTextValuesAreAbsent) {
  using platform::system::Hive;
  using platform::system::text_value;
  using platform::system::ValueType;
  platform::system::MemorySystem system;
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe";
  auto put = [&](const char* name, platform::system::StoredValue value) {
    system.values[{Hive::current_user, key, name}] = std::move(value);
  };
  put("", text_value(" C:\\App\\app.exe "));
  put("nuls", {ValueType::sz, std::string(6, '\0')});
  put("blank", text_value("  \t"));
  put("number", platform::system::dword_value(7));
  put("short", {ValueType::sz, std::string(1, 'a')});
  ::setenv("VORSEL_TEST_ROOT", "C:\\Root", 1);
  put("expanded", text_value("%VORSEL_TEST_ROOT%\\app.exe", ValueType::expand_sz));
  EXPECT_EQ(read_registry_text(system, Hive::current_user, key, ""), " C:\\App\\app.exe ");
  for (const char* absent : {"nuls", "blank", "number", "short", "missing"}) {
    EXPECT_EQ(read_registry_text(system, Hive::current_user, key, absent), std::nullopt) << absent;
  }
  EXPECT_EQ(read_registry_text(system, Hive::current_user, key, "expanded"), "C:\\Root\\app.exe");
  EXPECT_EQ(read_registry_text(system, Hive::local_machine, key, ""), std::nullopt);
}

class Tracing : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path t = temp_.path();
    keepass_ = make_file(t / "KeePass" / "KeePass.exe", false);
    icon_file_ = make_file(t / "Vault" / "vault.ico", false);
    vault_ = make_file(t / "Vault" / "app-2.1" / "Vault.exe", false);
    bitwarden_ = make_file(t / "bin" / "bitwarden", true);
    running_ = make_file(t / "run" / "1password", true);
    const std::string scenario = R"({
      "installed": [
        {"id": "x", "name": "Nothing", "displayIcon": "", "installLocation": ""},
        {"id": "k", "name": "KeePass", "displayIcon": )" + json_text("\"" + keepass_ + "\",-3") + R"(, "installLocation": ""},
        {"id": "v", "name": "Vault", "displayIcon": )" + json_text(icon_file_ + ",0") + R"(, "installLocation": " \"\" "}
      ],
      "registered": {"bitwarden": )" + json_text(bitwarden_) + R"(},
      "processes": [{"pid": 40, "image": )" + json_text(running_) + R"(}],
      "windows": [{"id": 400, "class": "App", "process": 40, "visible": true, "appWindow": true,
                   "bounds": [0, 0, 100, 100]}],
      "entries": [{"id": "org.example.Notes.desktop", "name": "Notes"}]
    })";
    desk_ = sim_of(scenario);
  }

  testkit::TempFolder temp_;
  std::string keepass_, icon_file_, vault_, bitwarden_, running_;
  std::unique_ptr<platform::desktop::SimDesktop> desk_;
};

TEST_F(Tracing, BareNamesAreFoundInEveryPlaceInOrder) {
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "keepass.EXE"), keepass_);
  // Through the folder of the icon file, into its version folder.
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "Vault.exe"), vault_);
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "Bitwarden.exe"), bitwarden_);
  // Among the running apps, by the program name without ".exe".
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "1Password.exe"), running_);
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "KeePassXC.exe"), std::nullopt);
}

TEST_F(Tracing, PathsMustExistAndIdsMustBeKnown) {
  EXPECT_EQ(resolve_never_recorded_program(*desk_, keepass_), keepass_);
  EXPECT_EQ(resolve_never_recorded_program(*desk_, (temp_.path() / "gone" / "app").string()), std::nullopt);
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "org.example.Notes.desktop"), "org.example.Notes.desktop");
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "org.example.Gone.desktop"), std::nullopt);
  EXPECT_EQ(resolve_never_recorded_program(*desk_, "python3.11"), std::nullopt);
}

TEST_F(Tracing, InstalledProgramPathsAreTheOnesRecordsName) {
  EXPECT_TRUE(is_installed_program_path(*desk_, keepass_));
  EXPECT_TRUE(is_installed_program_path(*desk_, bitwarden_));
  const std::string script = make_file(temp_.path() / "KeePass" / "evil.sh", true);
  EXPECT_FALSE(is_installed_program_path(*desk_, script));
  EXPECT_FALSE(is_installed_program_path(*desk_, icon_file_));
}

TEST(DescribePickedApp, ProgramsDesktopFilesAndOtherFiles) {
  testkit::TempFolder temp;
  const std::string program = make_file(temp.path() / "bin" / "keepassxc", true);
  const std::string dotted = make_file(temp.path() / "bin" / "python3.11", true);
  const std::string text = make_file(temp.path() / "readme.txt", false);
  const std::string launcher = (temp.path() / "Desktop" / "keepass.desktop").string();
  const std::string in_folder = (temp.path() / "applications" / "notes.desktop").string();
  auto desk = sim_of(R"({
    "entries": [
      {"name": "Launcher", "file": )" + json_text(launcher) + R"(, "program": )" + json_text(program) + R"(},
      {"id": "org.example.Notes.desktop", "name": "Notes", "file": )" + json_text(in_folder) + R"(}
    ],
    "versions": {)" + json_text(program) + R"(: {"translations": [["0409", "04b0"]],
                 "values": {"040904b0": {"FileDescription": "  KeePassXC   Password  Safe "}}}}
  })");
  auto described = describe_picked_app(*desk, *resolve_picked_path(*desk, program));
  EXPECT_EQ(described, (settings::NeverApp{"keepassxc", "KeePassXC Password Safe", true}));
  EXPECT_EQ(resolve_picked_path(*desk, launcher), program);
  EXPECT_EQ(resolve_picked_path(*desk, in_folder), "shell:AppsFolder\\org.example.Notes.desktop");
  EXPECT_EQ(describe_picked_app(*desk, "shell:AppsFolder\\org.example.Notes.desktop"),
            (settings::NeverApp{"org.example.Notes.desktop", "Notes", true}));
  // Without a name from the system the file name stands in.
  EXPECT_EQ(describe_picked_app(*desk, dotted), (settings::NeverApp{"python3.11", "python3", true}));
  EXPECT_EQ(describe_picked_app(*desk, text), std::nullopt);
  EXPECT_EQ(describe_picked_app(*desk, "shell:AppsFolder\\  "), std::nullopt);
  EXPECT_EQ(resolve_picked_path(*desk, (temp.path() / "unknown.desktop").string()), std::nullopt);
}

}  // namespace installed_apps_test
}  // namespace recorder::masking
