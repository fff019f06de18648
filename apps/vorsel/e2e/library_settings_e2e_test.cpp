// The libraries in the stored Settings page, over the program's own
// library owner, driven as a user would: a prepared shared folder of one
// guide is chosen in the folder dialog (answered through the shell's
// testing hook) and listed with its count; its switch turned off is
// written to libraries.json; the backup of what is on writes a guide file
// of the two local guides; "Show folder" of this computer's library hands
// its store to the folder handler of the run's own mimeapps.list. The start
// is a process of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "files/support/guide_fixture.hpp"
#include "platform/gtk/testing.hpp"
#include "qmf/file.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "vorsel/app.hpp"
#include "vorsel/settings_sections.hpp"

namespace library_settings_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;
namespace testing_hooks = platform::shell::gtk::testing;

constexpr const char* kStep = "VORSEL_LIBRARY_SETTINGS_RUN";

fs::path data_home() { return std::getenv("XDG_DATA_HOME"); }
fs::path config_home() { return std::getenv("XDG_CONFIG_HOME"); }
fs::path app_data() { return recorder::storage::app_data_dir().value(); }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder handler of this run alone: it writes the path it was given.
fs::path install_folder_handler() {
  const fs::path opened = data_home() / "opened-folder.txt";
  const fs::path applications = data_home() / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "vorsel-folder-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folder probe\n"
      << "Exec=sh -c 'printf %s \"$1\" > " << opened.string() << "' probe %f\n"
      << "MimeType=inode/directory;\nNoDisplay=true\n";
  fs::create_directories(config_home());
  std::ofstream(config_home() / "mimeapps.list")
      << "[Default Applications]\ninode/directory=vorsel-folder-probe.desktop\n";
  return opened;
}

using Script = vorsel::e2e::SettingsSteps;

// The library rows as the page shows them: label and lines of each.
constexpr const char* kRows = R"JS(
  const rows = [...document.querySelectorAll('.qm-setting')];
  if (rows.length === 0) return null;
  return rows.map((r) => r.querySelector('.qm-setting__text').textContent);
)JS";

// Clicks the button whose text or label is `name`; true once clicked.
std::string click_button(const std::string& name) {
  return "const b = [...document.querySelectorAll('button')].find((b) => b.textContent === '" + name +
         "' || b.getAttribute('aria-label') === '" + name + "');"
         " if (!b || b.disabled) return null; b.click(); return true;";
}

TEST(LibrarySettingsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LibrarySettingsEndToEnd.ChooseTurnOffBackUpAndShow";
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  ASSERT_EQ(vorsel::e2e::start_program_windows(context), "");
  auto& shell = platform::shell::get();
  const recorder::dispatch::AppHandle app{&shell};

  // Two guides on this computer, one in the shared folder.
  auto local = recorder::storage::library_dir();
  ASSERT_TRUE(local);
  vorsel::files_fixture::put_guide(*local, "0123456789abcdef0123456789abcdef",
                                   vorsel::files_fixture::guide_manifest("Send the report", 2));
  vorsel::files_fixture::put_guide(*local, "fedcba9876543210fedcba9876543210",
                                   vorsel::files_fixture::guide_manifest("Book a room", 1));
  const fs::path shared = data_home() / "Team guides";
  vorsel::files_fixture::put_guide(recorder::storage::library_dir_in(shared), "00112233445566778899aabbccddeeff",
                                   vorsel::files_fixture::guide_manifest("Order paper", 3));
  const fs::path backup = data_home() / "backup.qmf";
  const fs::path opened = install_folder_handler();
  testing_hooks::answer_file_dialogs(shell, {shared.string(), backup.string()});

  Value listed, after_off;
  Script script;
  script.then("the library section", click_tab("library"), [](const std::string& a) { return a == "true"; });
  script.then("no folder yet", kRows, [](const std::string& a) {
    return a.find("This computer") != std::string::npos && a.find("2 guides") != std::string::npos;
  });
  script.then("Choose folder…", click_button("Choose folder…"), [](const std::string& a) { return a == "true"; });
  script.then("the folder is listed with its guide", kRows, [&](const std::string& a) {
    listed = parsed(a);
    return a.find("Team guides") != std::string::npos && a.find("1 guide") != std::string::npos;
  });
  script.then("its switch is turned off", R"JS(
    const s = document.querySelector('[role=switch][aria-label="Team guides"]');
    if (!s || s.disabled) return null;
    if (s.getAttribute('aria-checked') === 'true') s.click();
    return s.getAttribute('aria-checked');
  )JS",
              [&](const std::string& a) {
                return a == "\"false\"" && read_text(app_data() / "libraries.json")
                                                   .find("\"folder\"") != std::string::npos;
              });
  script.then("Back up…", click_button("Back up…"), [](const std::string& a) { return a == "true"; });
  script.then("the backup is saved", "const n = document.querySelector('.qm-notice'); return n ? n.textContent : null;",
              [](const std::string& a) { return a.find("The backup was saved.") != std::string::npos; });
  script.then("Show folder of this computer", click_button("Show folder: This computer"),
              [](const std::string& a) { return a == "true"; });
  script.then_native("the folder handler was given the store", [&] { return !read_text(opened).empty(); });

  const int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(app, "general");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed << "\nrows: " << listed.dump();

  const auto asked = testing_hooks::asked_file_dialogs(shell);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].mode, platform::shell::FileDialogRequest::Mode::Folder);
  EXPECT_EQ(asked[1].mode, platform::shell::FileDialogRequest::Mode::Save);
  EXPECT_NE(read_text(app_data() / "library-place.json").find(shared.string()), std::string::npos);
  EXPECT_EQ(parsed(read_text(app_data() / "libraries.json")), Value::parse(R"({"off":["folder"]})"));
  // Only what is turned on is backed up: the two local guides.
  auto file = qmf::read_qmf_from_file(backup);
  ASSERT_TRUE(file) << backup;
  EXPECT_EQ(file->guides.size(), 2u);
  EXPECT_EQ(fs::path(read_text(opened)), *local);
}

TEST(LibrarySettingsEndToEnd, ChooseTurnOffBackUpAndShow) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("LibrarySettingsEndToEnd.OneRun", kStep, R"({"language":"en"})"),
            0);
}

}  // namespace library_settings_e2e_test
