// The window words kept from first use, in the language the stored
// preference names, on windows of the desktop: German is stored, the locale
// is English, and the steps flyout and the recording bar, made by the
// program's panel builder with their kept titles, carry the German titles
// on the X server. The start is a process of its own (this program run
// again with one test), as the language of a process is settled once.

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "own_process.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/system/setup.hpp"
#include "vorsel/app.hpp"

namespace window_words_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_WINDOW_WORDS_STEP";

// What the X server lists of every window, made or shown.
std::string x_window_tree() {
  const char* argv[] = {"xwininfo", "-root", "-tree", nullptr};
  gchar* out = nullptr;
  gint status = -1;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return {};
  }
  std::string tree = out ? out : "";
  g_free(out);
  return tree;
}

// One start; skipped when run alone.
TEST(WindowWordsEndToEnd, OneStart) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of WindowWordsEndToEnd.TheStoredLanguageTitlesThePanels";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  auto& shell = platform::shell::get();

  recorder::system::PanelSpec flyout{"flyout", "flyout.html", recorder::words::steps_window_title(), 232, 304, 1, true};
  recorder::system::PanelSpec bar{"overlay", "overlay.html", recorder::words::recording_window_title(), 44, 204, 1, true};
  ASSERT_TRUE(recorder::system::build_panel_window(shell, flyout));
  ASSERT_TRUE(recorder::system::build_panel_window(shell, bar));
  std::string tree;
  EXPECT_TRUE(vorsel::e2e::pump_until([&] {
    tree = x_window_tree();
    return tree.find("\"Quellmark-Schritte\"") != std::string::npos &&
           tree.find("\"Quellmark-Aufnahme\"") != std::string::npos;
  }, 10s)) << tree;
  EXPECT_EQ(tree.find("\"Quellmark steps\""), std::string::npos);
  EXPECT_EQ(tree.find("\"Quellmark recording\""), std::string::npos);
  // The tray's Settings item is kept in the same language.
  EXPECT_EQ(recorder::words::settings_item_text(), "Einstellungen…");
}

TEST(WindowWordsEndToEnd, TheStoredLanguageTitlesThePanels) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-window-words.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path config = std::filesystem::path(folder) / "config";
  std::filesystem::create_directories(config / vorsel::kIdentifier);
  std::ofstream(config / vorsel::kIdentifier / "preferences.json") << R"({"language":"de"})";
  EXPECT_EQ(vorsel::e2e::run_in_own_process("WindowWordsEndToEnd.OneStart",
                                            [&] {
                                              setenv(kStep, "1", 1);
                                              setenv("LANG", "en_US.UTF-8", 1);
                                              unsetenv("LC_ALL");
                                              unsetenv("LC_MESSAGES");
                                              setenv("XDG_CONFIG_HOME", config.c_str(), 1);
                                            }),
            0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace window_words_e2e_test
