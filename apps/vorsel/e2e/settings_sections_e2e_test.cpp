// The stored Settings page's library and AI sections in the program's own
// shell, driven as a user would. Over the program's handler as it is today
// the library section is in the sidebar and the AI one is not, as its owner
// has no body yet; over the same handler with stand-in library, server and AI owners the
// page is loaded again and both show: the library rows are the owner's
// views, the folder's switch reaches the owner, a join link the program was
// opened with fills the join panel and joins nothing by itself, and a key
// typed and saved reaches the owner and is then nowhere in the page. The start is a process
// of its own (this program run again with one test), as a shell, its
// language and its access check are settled once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "recorder/settings/store.hpp"
#include "vorsel/ai/service.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/library/service.hpp"
#include "vorsel/server/service.hpp"
#include "vorsel/settings_sections.hpp"

using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;
using recorder::dispatch::AppHandle;

namespace settings_sections_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;

constexpr const char* kStep = "VORSEL_SETTINGS_SECTIONS_RUN";

// The key the user types; the stand-in keeps its last four as the hint.
constexpr const char* kKey = "sk-e2e-5c1d9a0b7e3f7Q2z";

// Two libraries set up: this computer's and a shared folder that is on.
struct FakeLibrary : vorsel::library::Service {
  std::mutex mutex;
  bool folder_on = true;
  std::vector<std::pair<std::string, bool>> turned;

  std::vector<vorsel::library::LibraryView> list_library_views(AppHandle) override {
    std::lock_guard lock(mutex);
    return {Value{{"library", "local"}, {"on", true}, {"away", false}, {"name", nullptr},
                  {"folder", "/home/ada/.local/share/guides"}, {"guides", 3}, {"made", 0}, {"collections", 0}},
            Value{{"library", "folder"}, {"on", folder_on}, {"away", false}, {"name", "Team guides"},
                  {"folder", "/srv/team/guides"}, {"guides", 1}, {"made", 0}, {"collections", 0}}};
  }
  bool turn_library_on(AppHandle, vorsel::library::Library library, bool on) override {
    std::lock_guard lock(mutex);
    turned.emplace_back(std::string(vorsel::library::name_of(library)), on);
    if (library == vorsel::library::Library::folder) folder_on = on;
    return true;
  }
};

// Not paired and not managed; a join link is held until the page takes it,
// and every way of joining is noted.
struct FakeServer : vorsel::server::Service {
  std::mutex mutex;
  std::optional<vorsel::server::JoinLink> link;
  int taken = 0;
  std::vector<std::string> joins;

  std::optional<vorsel::server::Paired> load_paired_server(AppHandle) override { return std::nullopt; }
  std::optional<vorsel::server::ManagedJoinView> managed_join_view() override { return std::nullopt; }
  std::optional<vorsel::server::JoinLink> take_opened_join_link() override {
    std::lock_guard lock(mutex);
    ++taken;
    return std::exchange(link, std::nullopt);
  }
  recorder::dispatch::Outcome<vorsel::server::ServerView, vorsel::server::PairRefusal> join_by_invitation(
      AppHandle, const std::string& address, const std::string&, const std::string&) override {
    std::lock_guard lock(mutex);
    joins.push_back("join_by_invitation " + address);
    return vorsel::server::PairRefusal::failed;
  }
  recorder::dispatch::Outcome<vorsel::server::JoinAsked, vorsel::server::JoinRefusal> ask_to_join(
      const std::string& address, const std::string&) override {
    std::lock_guard lock(mutex);
    joins.push_back("ask_to_join " + address);
    return vorsel::server::JoinRefusal::failed;
  }
  recorder::dispatch::Outcome<vorsel::server::ServerView, vorsel::server::JoinRefusal> wait_to_join(
      AppHandle) override {
    std::lock_guard lock(mutex);
    joins.push_back("wait_to_join");
    return vorsel::server::JoinRefusal::failed;
  }
  void cancel_pending_join() override {}
};

// OpenAI with its one model and no key yet; a stored key leaves its last
// four characters as the hint.
struct FakeAi : vorsel::ai::Service {
  std::mutex mutex;
  std::optional<std::string> hint;
  std::vector<std::string> keys;

  vorsel::ai::AiView view() {
    return {{"provider", "openAi"},
            {"model", "gpt-4o-mini"},
            {"baseUrl", nullptr},
            {"keyHint", hint ? vorsel::ai::AiView(*hint) : vorsel::ai::AiView()}};
  }
  vorsel::ai::AiView ai_settings_view(AppHandle) override {
    std::lock_guard lock(mutex);
    return view();
  }
  recorder::dispatch::Outcome<vorsel::ai::AiView, vorsel::ai::AiRefusal> store_ai_key(AppHandle,
                                                                                      const std::string& key) override {
    std::lock_guard lock(mutex);
    keys.push_back(key);
    if (key.empty()) hint.reset();
    else hint = key.substr(key.size() - std::min<std::size_t>(4, key.size()));
    return view();
  }
  recorder::dispatch::Outcome<std::vector<vorsel::ai::Model>, vorsel::ai::AiRefusal> ai_models(AppHandle) override {
    return std::vector<vorsel::ai::Model>{Value{{"id", "gpt-4o-mini"}, {"name", "GPT-4o mini"}}};
  }
};

bool lists(const Value& tabs, const std::string& section) {
  return tabs.is_array() && std::find(tabs.begin(), tabs.end(), Value(section)) != tabs.end();
}

// The sections the sidebar lists, once the page has drawn it.
constexpr const char* kTabs = R"JS(
  if (document.readyState !== 'complete') return null;
  const tabs = [...document.querySelectorAll('[role=tab]')].map((t) => t.dataset.section);
  return tabs.length === 0 ? null : tabs;
)JS";

// The library section's rows of a library: label, the lines under it, and
// whether its switch is on.
constexpr const char* kLibraryRows = R"JS(
  const rows = [...document.querySelectorAll('#settings-pane .qm-setting')]
      .filter((r) => r.querySelector('[role=switch]'));
  if (rows.length === 0) return null;
  return rows.map((r) => {
    return { label: r.querySelector('.qm-setting__label').textContent,
             lines: [...r.querySelectorAll('.qm-setting__sub')].map((l) => l.textContent),
             on: r.querySelector('[role=switch]').getAttribute('aria-checked') };
  });
)JS";

TEST(SettingsSectionsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of SettingsSectionsEndToEnd.LibraryAndAiOnceTheirOwnersAnswer";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  recorder::settings::read_preferences_file(vorsel::kIdentifier);

  // A pool task may still be on its way when the run ends: the owners and
  // the handlers stay for the life of the process.
  auto& library = *new FakeLibrary;
  auto& server = *new FakeServer;
  auto& ai = *new FakeAi;
  auto plain = vorsel::dispatch::make_command_handler(shell, platform::process_runtime(),
                                                      vorsel::dispatch::program_services());
  auto services = vorsel::dispatch::program_services();
  services.app.library = &library;
  services.app.server = &server;
  services.app.ai = &ai;
  auto faked = vorsel::dispatch::make_command_handler(shell, platform::process_runtime(), services);
  auto with_owners = std::make_shared<bool>(false);
  // The calls not answered yet; the run ends once none is.
  auto unanswered = std::make_shared<std::atomic<int>>(0);
  shell.set_command_handler([plain, faked, with_owners, unanswered](Invoke call, Responder responder) {
    ++*unanswered;
    Responder counted([unanswered, inner = std::move(responder)](Answer answer) mutable {
      if (answer.ok) inner.resolve(std::move(answer.body));
      else inner.reject(std::get<Value>(std::move(answer.body)));
      --*unanswered;
    });
    (*with_owners ? faked : plain)(std::move(call), std::move(counted));
  });

  // The page's own reads are answered before the script's, in order, and
  // the sidebar is drawn from what they answered once the page has run.
  Value without;
  vorsel::e2e::PageSteps script(120s);
  script.in_page("the sidebar without the owners", "settings", R"JS(
    if (document.readyState !== 'complete' || !document.querySelector('[role=tab]')) return null;
    const ok = async (name) => (await webkit.messageHandlers.quellmark.postMessage(
        { op: 'invoke', name, json: '{}', channels: [] })).ok;
    const answered = { libraries: await ok('libraries_view'), ai: await ok('ai_settings') };
    await new Promise((r) => setTimeout(r, 0));
    return { answered, tabs: [...document.querySelectorAll('[role=tab]')].map((t) => t.dataset.section) };
  )JS",
                 [&](const std::string& a) {
                   without = parsed(a);
                   return without.is_object();
                 });
  script.native("the owners, and the page loaded again", [&] {
    *with_owners = true;
    return gtk::testing::reload(shell, "settings").ok();
  });
  Value tabs;
  script.in_page("the sidebar with the owners", "settings", kTabs, [&](const std::string& a) {
    tabs = parsed(a);
    return lists(tabs, "library") && lists(tabs, "ai");
  });
  script.in_page("library", "settings", click_tab("library"), [](const std::string& a) { return a == "true"; });
  Value rows;
  script.in_page("the library rows", "settings", kLibraryRows, [&](const std::string& a) {
    rows = parsed(a);
    return rows.is_array();
  });
  // Pressed once; the switch follows the answer.
  script.in_page("the folder turned off", "settings", R"JS(
    const s = document.querySelector('[role=switch][aria-label="Team guides"]');
    if (!s || s.disabled) return null;
    if (!window.folderPressed) {
      window.folderPressed = true;
      s.click();
    }
    return s.getAttribute('aria-checked');
  )JS",
                 [&](const std::string& a) {
                   std::lock_guard lock(library.mutex);
                   return a == "\"false\"" && !library.turned.empty();
                 });
  script.in_page("ai", "settings", click_tab("ai"), [](const std::string& a) { return a == "true"; });
  // A link handed over while Settings shows another section; the page was
  // loaded with the owners and has taken the link slot once already.
  script.native("a join link handed to the program", [&] {
    std::lock_guard lock(server.mutex);
    if (server.taken == 0) return false;
    server.link = Value{{"address", "https://guides.example.org:8443"}, {"code", "K7QP-2M9X-44RT"}};
    return true;
  });
  script.native("the link announced", [&] { return shell.emit_to("settings", "settings://join-link", Value()); });
  Value join_panel;
  script.in_page("the join panel filled in", "settings", R"JS(
    const address = document.getElementById('server-join-address');
    if (!document.getElementById('server-join') || !address) return null;
    const other = document.querySelector('#server-join [role=radio][data-other][aria-checked=true]');
    const submit = document.getElementById('server-join-submit');
    return { tab: document.querySelector('[role=tab][aria-selected=true]').dataset.section,
             address: address.value, code: document.getElementById('server-join-code').value,
             other: other ? other.textContent : null, submit: [submit.dataset.action, submit.textContent] };
  )JS",
                 [&](const std::string& a) {
                   join_panel = parsed(a);
                   return join_panel.is_object();
                 });
  script.in_page("ai again", "settings", click_tab("ai"), [](const std::string& a) { return a == "true"; });
  // Typed into the key field and saved; the field empties once the owner answered.
  Value after_key;
  script.in_page("the key saved", "settings", std::string(R"JS(
    const field = document.querySelector('#settings-pane input[type=password]');
    const save = field && [...field.parentElement.querySelectorAll('button')].find((b) => b.textContent === 'Save');
    if (!field || !save) return null;
    if (!window.keySaved) {
      window.keySaved = true;
      field.focus();
      field.value = ')JS") + kKey + R"JS(';
      field.dispatchEvent(new InputEvent('input', { bubbles: true, data: field.value }));
      save.click();
    }
    const hint = document.querySelector('[data-key-hint]').textContent;
    if (field.value !== '' || save.disabled || hint === 'No key saved yet.') return null;
    const key = ')JS" + kKey + R"JS(';
    return { field: field.value, hint, inText: document.body.innerText.includes(key),
             inMarkup: document.documentElement.outerHTML.includes(key), type: field.type };
  )JS",
                 [&](const std::string& a) {
                   after_key = parsed(a);
                   return after_key.is_object();
                 });

  script.native("every call answered", [&] { return *unanswered == 0; });

  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(recorder::dispatch::AppHandle{&shell}, "general");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed;

  // The program's own library and AI owners answer, and both sections are
  // listed.
  EXPECT_EQ(without["answered"], (Value{{"libraries", true}, {"ai", true}})) << without.dump();
  EXPECT_TRUE(lists(without["tabs"], "general")) << without.dump();
  EXPECT_TRUE(lists(without["tabs"], "library")) << without.dump();
  EXPECT_TRUE(lists(without["tabs"], "ai")) << without.dump();

  EXPECT_EQ(rows, Value::parse(R"([
    {"label":"This computer","lines":["3 guides"],"on":"true"},
    {"label":"Team guides","lines":["/srv/team/guides","1 guide"],"on":"true"}])"))
      << rows.dump();
  EXPECT_EQ(library.turned, (std::vector<std::pair<std::string, bool>>{{"folder", false}}));

  // The link only filled the panel: joining waits for the user's press.
  EXPECT_EQ(join_panel, Value::parse(R"({"tab":"library","address":"https://guides.example.org:8443",)"
                                     R"("code":"K7QP-2M9X-44RT","other":"Another server","submit":["join","Join"]})"))
      << join_panel.dump();
  EXPECT_EQ(server.joins, std::vector<std::string>{});

  EXPECT_EQ(ai.keys, std::vector<std::string>{kKey});
  EXPECT_EQ(after_key, (Value{{"field", ""},
                              {"hint", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20227Q2z"},
                              {"inText", false},
                              {"inMarkup", false},
                              {"type", "password"}}))
      << after_key.dump();
}

TEST(SettingsSectionsEndToEnd, LibraryAndAiOnceTheirOwnersAnswer) {
  if (std::getenv(kStep)) GTEST_SKIP();
  const int status =
      vorsel::e2e::run_settings_in_own_process("SettingsSectionsEndToEnd.OneRun", kStep, R"({"language":"en"})");
  EXPECT_EQ(status, 0);
}

}  // namespace settings_sections_e2e_test
