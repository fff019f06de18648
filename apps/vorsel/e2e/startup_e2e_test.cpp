// The program's own start-up pieces on the GTK shell: the language every
// page is given from the system's locale with no stored preference, and the
// default window icon. Each start is a process of its own (this program run
// again with one test and its locale), as the language of a process is
// settled once and the access check is installed once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "own_process.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "vorsel/app.hpp"

using json::Value;

namespace startup_e2e_test {

using namespace platform::shell;

constexpr const char* kExpected = "VORSEL_STARTUP_LANGUAGE";

// After the language script and before any script of the page: what the
// page's first script sees.
constexpr const char* kFirstSight =
    "globalThis.__firstSight = { language: globalThis.__QUELLMARK_LANGUAGE__ === undefined ? null :"
    " globalThis.__QUELLMARK_LANGUAGE__, lang: document.documentElement.lang };";

// Runs this test program again with only the start-up test, `locale` as the
// user's and a configuration folder of its own, empty; answers its exit status.
int start_with(const std::string& locale, const std::string& expected) {
  char folder[] = "/tmp/vorsel-startup.XXXXXX";
  if (!mkdtemp(folder)) return 126;
  int status = vorsel::e2e::run_in_own_process("ProgramStartUp.OneStart", [&] {
    setenv(kExpected, expected.c_str(), 1);
    setenv("LANG", locale.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}

TEST(ProgramStartUp, OneStart) {
  const char* expected = std::getenv(kExpected);
  if (!expected) GTEST_SKIP() << "a step of ProgramStartUp.PagesSpeakTheLocalesLanguage";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());

  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  shell.add_init_script(kFirstSight);

  // The default icon is the context's 32 by 32 pixels, byte for byte.
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  ASSERT_EQ(gdk_pixbuf_get_byte_length(icon), context.default_icon.size());
  EXPECT_EQ(std::memcmp(gdk_pixbuf_read_pixels(icon), context.default_icon.data(), context.default_icon.size()), 0);
  g_list_free(icons);

  std::optional<Value> seen;
  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    // Asks the hidden main window's page until it has loaded.
    auto ask = std::make_shared<std::function<void()>>();
    *ask = [&, ask] {
      gtk::testing::evaluate(shell, "main",
                             "return location.protocol === 'qmapp:' && document.readyState === 'complete' ?"
                             " { first: globalThis.__firstSight,"
                             " language: globalThis.__QUELLMARK_LANGUAGE__, lang: document.documentElement.lang }"
                             " : null;",
                             [&, ask](platform::Result<std::string> answer) {
                               if (answer && *answer != "null") {
                                 seen = Value::parse(*answer);
                                 shell.quit(0);
                                 return;
                               }
                               g_timeout_add_once(100, +[](gpointer f) { (*static_cast<std::function<void()>*>(f))(); },
                                                  ask.get());
                             });
    };
    (*ask)();
    g_timeout_add_once(30000, +[](gpointer s) { static_cast<Shell*>(s)->quit(1); }, &shell);
  });
  ASSERT_EQ(code, 0) << "the main window's page never loaded";
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["first"]["language"], expected) << seen->dump();
  EXPECT_EQ((*seen)["first"]["lang"], expected) << seen->dump();
  EXPECT_EQ((*seen)["language"], expected);
  EXPECT_EQ((*seen)["lang"], expected);
}

TEST(ProgramStartUp, PagesSpeakTheLocalesLanguage) {
  if (std::getenv(kExpected)) GTEST_SKIP();
  // German is one of the program's languages; Portuguese is not, so English.
  EXPECT_EQ(start_with("de_DE.UTF-8", "de"), 0) << "de_DE.UTF-8";
  EXPECT_EQ(start_with("pt_BR.UTF-8", "en"), 0) << "pt_BR.UTF-8";
}

}  // namespace startup_e2e_test
