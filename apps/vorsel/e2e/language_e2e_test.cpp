// The pages' language from the stored preference, under a German locale,
// and a change through set_app_language that the next start speaks. Each
// start is a process of its own (this program run again with one test), as
// the language of a process is settled once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/system/system.hpp"
#include "recorder/settings/preferences.hpp"
#include "recorder/settings/app_language.hpp"
#include "settings_page_shell.hpp"
#include "vorsel/context.hpp"

using json::Value;

namespace language_e2e_test {

using namespace platform::shell;

constexpr const char* kStep = "VORSEL_LANGUAGE_STEP";

// Tells the test what the page found and, when asked, what set_app_language
// answered the page.
std::string probe(bool change) {
  return std::string(R"JS(
(function () {
  addEventListener("load", async function () {
    var h = webkit.messageHandlers.quellmark;
    var found = { language: globalThis.__QUELLMARK_LANGUAGE__ || null, lang: document.documentElement.lang };
    if ()JS") + (change ? "true" : "false") + R"JS() {
      found.answer = await h.postMessage({ op: "invoke", name: "set_app_language", json: JSON.stringify({ chosen: "it" }), channels: [] });
    }
    h.postMessage({ op: "invoke", name: "report", json: JSON.stringify(found), channels: [] });
  });
})();
)JS";
}

std::filesystem::path preferences_file() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One start of the program's language path: the language settled from the
// file, the page-language plug-in, the program's command handler, and the
// Settings page. Answers what the page reported.
Value one_start(bool change) {
  platform::system::uninstall_for_tests();
  (void)platform::system::install(std::make_unique<platform::system::LinuxSystem>());
  if (auto installed = vorsel::e2e::install_settings_page_shell("io.quellmark.vorsel-e2e-language"); !installed) {
    ADD_FAILURE() << installed.error().message;
    return Value();
  }
  Shell& shell = get();
  recorder::words::register_plugin(
      shell, recorder::words::make_language_plugin(
                 recorder::words::settle_process_language_from_preferences(vorsel::kIdentifier)));
  shell.add_init_script(probe(change));
  std::optional<Value> report;
  vorsel::e2e::route_reports(shell, [&](Value found) { report = std::move(found); });
  WindowSpec window_spec;
  window_spec.label = "settings";
  window_spec.url = "settings.html";
  window_spec.width = 480;
  window_spec.height = 360;
  EXPECT_TRUE(shell.create_window(window_spec));
  EXPECT_TRUE(shell.show("settings"));
  EXPECT_TRUE(vorsel::e2e::pump_until([&] { return report.has_value(); })) << "the page never reported";
  return report.value_or(Value());
}

// Runs one step of this test as a program of its own and answers its exit
// status.
int start_again(const char* step) {
  return vorsel::e2e::run_in_own_process("LanguageEndToEnd.OneStart", [step] {
    setenv(kStep, step, 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  });
}

Value answer_json(const Value& answer) { return answer.contains("json") ? Value::parse(answer["json"].get<std::string>()) : Value(); }

// One start, as the step in the environment asks; skipped when run alone.
TEST(LanguageEndToEnd, OneStart) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of LanguageEndToEnd.ChangeTakesEffectAtTheNextStart";
  const std::string which = step;
  Value found = one_start(which != "sees-it");
  if (which == "change") {
    EXPECT_EQ(found["language"], "fr");
    EXPECT_EQ(found["lang"], "fr");
    EXPECT_EQ(found["answer"]["ok"], true);
    // The page gets the view's members in their declared order.
    EXPECT_EQ(found["answer"]["json"], R"({"chosen":"it","inUse":"fr","system":"de","next":"it"})");
  } else if (which == "sees-it") {
    EXPECT_EQ(found["language"], "it");
  } else {
    EXPECT_EQ(found["answer"]["ok"], false);
    EXPECT_EQ(answer_json(found["answer"]), "notWritten");
  }
}

TEST(LanguageEndToEnd, ChangeTakesEffectAtTheNextStart) {
  if (std::getenv(kStep)) GTEST_SKIP();
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run under e2e/run";
  const auto file = preferences_file();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"language":"fr"})";

  ASSERT_EQ(start_again("change"), 0);
  recorder::settings::Preferences expected = recorder::settings::default_preferences();
  expected.language = recorder::settings::AppLanguage::it;
  EXPECT_EQ(contents(file), recorder::settings::preferences_text(expected));

  ASSERT_EQ(start_again("sees-it"), 0);

  // A file that cannot be written (a folder where its temporary goes stops
  // even a user whom file modes do not) answers notWritten.
  std::filesystem::create_directories(file.string() + ".partial");
  ASSERT_EQ(start_again("not-written"), 0);
  EXPECT_EQ(contents(file), recorder::settings::preferences_text(expected));
  // The folders are the whole run's: what stops the write, and the stored
  // language, go again so that the tests after this one start as usual.
  std::filesystem::remove_all(file.string() + ".partial");
  std::filesystem::remove(file);
}

}  // namespace language_e2e_test
