// A guide translated through the Library window's dialog, in the real
// program on the GTK shell, with ai.json naming a local model server that
// is a stand-in on loopback over TLS (its authority reaches the program
// through SSL_CERT_FILE, as the system's store would). The user opens the
// card's Translate…, sees where the texts go, picks French and starts it;
// the copy is listed beside its source with its language badge and chosen,
// and on disk it holds the stand-in's texts and its translation mark while
// the source is unchanged. A process of its own, with private folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ai_steps.hpp"
#include "json/parse.hpp"
#include "label_guide.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "stand_in_provider.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace library_translate_e2e_test {

constexpr const char* kStep = "VORSEL_LIBRARY_TRANSLATE_STEP";

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

std::string chat_answer(const std::string& content) {
  json::Value body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return body.dump();
}

TEST(LibraryTranslateEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LibraryTranslateEndToEnd.ThroughTheDialog";
  testkit::tls::TestCa ca;
  const auto trust = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "stand-in-ca.pem";
  ca.write_pem(trust);
  ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
  std::mutex mutex;
  std::vector<std::string> asked_language;
  ai::stand_in::Provider local(ca);
  local.answer([&](testkit::tls::Connection& c, const testkit::tls::Request& request) {
    const auto messages = json::Value::parse(request.body)["messages"];
    {
      std::lock_guard lock(mutex);
      asked_language.push_back(messages[0]["content"].get<std::string>());
    }
    const json::Value asked = json::Value::parse(messages[1]["content"].get<std::string>());
    json::Value back = json::Value::object();
    for (const auto& [key, text] : asked.items()) back[key] = "[fr] " + text.get<std::string>();
    c.write(testkit::tls::http_response(200, "OK", {{"Content-Type", "application/json"}}, chat_answer(back.dump())));
    c.close();
  });

  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  ASSERT_TRUE(vorsel::e2e::use_local_provider(local.base("/v1")));
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  auto stored = recorder::storage::store_server_guide_folder(*library, vorsel::e2e::label_guide(), 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));
  const std::string guide = std::get<std::string>(stored);

  std::string line;
  std::string cards;
  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.native("the Library window is shown", [&] { return vorsel::e2e::window_shown(shell, "library"); });
  steps.in_page("the card's Translate… is chosen", "library", R"JS(
    if (document.querySelectorAll('.qm-card').length !== 1) return null;
    const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
    if (!more) return null;
    if (!document.querySelector('.qm-menu')) more.click();
    const entry = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find((m) => m.textContent === 'Translate\u2026');
    if (!entry || entry.disabled) return null;
    entry.click();
    return 'chosen';
  )JS",
                answers("chosen"));
  steps.in_page("the dialog says where the texts go and offers Translate", "library", R"JS(
    const dialog = document.querySelector('[role=dialog]');
    const target = dialog?.querySelector('.qm-translate__target');
    const translate = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Translate');
    if (!target || !translate || translate.disabled) return null;
    return target.textContent;
  )JS",
                [&](const std::string& a) {
                  line = a;
                  return parsed(a).is_string();
                });
  steps.in_page("French is picked and Translate pressed", "library", R"JS(
    const dialog = document.querySelector('[role=dialog]');
    const select = dialog?.querySelector('select');
    if (!select) return null;
    if (select.value !== 'French') {
      select.value = 'French';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return null;
    }
    [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Translate').click();
    return 'started';
  )JS",
                answers("started"));
  steps.in_page("the copy is listed with its badge and chosen, the dialog closed", "library", R"JS(
    if (document.querySelector('[role=dialog]')) return null;
    const cards = [...document.querySelectorAll('.qm-card')].map((c) => ({
      title: c.querySelector('.qm-card__title')?.textContent ?? null,
      badge: c.querySelector('.qm-card__badge')?.textContent ?? null,
      tooltip: c.querySelector('.qm-card__badge')?.title ?? null,
      chosen: c.classList.contains('qm-card--chosen'),
    }));
    return cards.length === 2 ? cards.sort((a, b) => a.title.localeCompare(b.title)) : null;
  )JS",
                [&](const std::string& a) {
                  cards = a;
                  return parsed(a).is_array();
                });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);

  EXPECT_EQ(parsed(line), "The texts are sent to " + local.base("/v1") + ". Screenshots are never sent.") << line;
  EXPECT_EQ(parsed(cards),
            json::Value::parse(R"([{"title":"Print a label","badge":null,"tooltip":null,"chosen":false},)"
                               R"({"title":"[fr] Print a label","badge":"French",)"
                               R"("tooltip":"Translated into French from \u201cPrint a label\u201d","chosen":true}])"))
      << cards;
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(asked_language.size(), 1u);
    EXPECT_NE(asked_language[0].find("French"), std::string::npos) << asked_language[0];
  }

  // On disk: the source and one copy, which holds the translated texts.
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(*library))
    if (recorder::storage::is_id(entry.path().filename().string())) folders.insert(entry.path().filename().string());
  ASSERT_EQ(folders.size(), 2u);
  folders.erase(guide);
  const std::string copy = *folders.begin();
  const auto m = json::Value::parse(vorsel::e2e::file_text(*library / copy / "manifest.json"));
  EXPECT_EQ(m["translation"], (json::Value{{"language", "French"}, {"from", "Print a label"}}));
  EXPECT_EQ(m["recording"]["title"], "[fr] Print a label");
  EXPECT_EQ(m["steps"][0]["rename"], "[fr] Open the printer panel");
  EXPECT_EQ(m["steps"][1]["rename"], "[fr] Press print");
  EXPECT_EQ(m["collection"], "Office");
  const auto source = json::Value::parse(vorsel::e2e::file_text(*library / guide / "manifest.json"));
  EXPECT_FALSE(source.contains("translation"));
  EXPECT_EQ(source["recording"]["title"], "Print a label");
}

TEST(LibraryTranslateEndToEnd, ThroughTheDialog) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("LibraryTranslateEndToEnd.OneRun", kStep, "library-translate"), 0);
}

}  // namespace library_translate_e2e_test
