// The Settings join panel's list of servers on the local network, in the
// program's own shell over the real system. This computer runs no Avahi
// daemon (and the workplace allows no multicast), so the search cannot
// browse: `find_servers` answers the empty list at once, without the 2 s
// browse, and the panel says that no server was found, with "Another
// server" chosen. The pairing reads are answered "not paired" by the test,
// so that the panel can be opened; the search itself is the program's.
// The start is a process of its own (this program run again with one
// test), as a shell, its language and its access check are settled once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/settings/store.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"

using json::Value;
using vorsel::e2e::parsed;

namespace server_discovery_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;

constexpr const char* kStep = "VORSEL_SERVER_DISCOVERY_RUN";

TEST(ServerDiscoveryEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ServerDiscoveryEndToEnd.TheJoinPanelFindsNoServerWithoutADaemon";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  recorder::settings::read_preferences_file(vorsel::kIdentifier);

  auto program = vorsel::dispatch::make_command_handler(shell, platform::process_runtime(),
                                                        vorsel::dispatch::program_services());
  auto unanswered = std::make_shared<std::atomic<int>>(0);
  auto searches = std::make_shared<std::atomic<int>>(0);
  shell.set_command_handler([program, unanswered, searches](Invoke call, Responder responder) {
    // Not paired, not managed, no join link.
    if (call.command == "library_server" || call.command == "managed_join" || call.command == "opened_join_link") {
      responder.resolve(Value());
      return;
    }
    if (call.command == "find_servers") ++*searches;
    ++*unanswered;
    Responder counted([unanswered, inner = std::move(responder)](Answer answer) mutable {
      if (answer.ok) inner.resolve(std::move(answer.body));
      else inner.reject(std::get<Value>(std::move(answer.body)));
      --*unanswered;
    });
    program(std::move(call), std::move(counted));
  });

  vorsel::e2e::PageSteps script(120s);
  script.in_page("library", "settings", vorsel::e2e::click_tab("library"), [](const std::string& a) { return a == "true"; });
  script.in_page("Join pressed", "settings", R"JS(
    const join = [...document.querySelectorAll('#settings-pane button')].find((b) => b.textContent === 'Join…');
    if (!join) return null;
    join.click();
    return true;
  )JS",
                 [](const std::string& a) { return a == "true"; });
  Value panel;
  script.in_page("the join panel after its search", "settings", R"JS(
    const form = document.getElementById('server-join');
    const none = form && form.querySelector('.qm-server__none');
    if (!none || none.textContent === '') return null;
    return { none: none.textContent,
             choices: [...form.querySelectorAll('[role=radio]')].map((r) => [r.textContent, r.getAttribute('aria-checked')]),
             address: !!document.getElementById('server-join-address') };
  )JS",
                 [&](const std::string& a) {
                   panel = parsed(a);
                   return panel.is_object();
                 });
  // The page's own command, asked once more and timed from the page.
  Value asked;
  script.in_page("find_servers asked from the page", "settings", R"JS(
    const began = performance.now();
    const answer = await webkit.messageHandlers.quellmark.postMessage(
        { op: 'invoke', name: 'find_servers', json: '{}', channels: [] });
    return { ok: answer.ok, answer: answer.json === undefined ? null : JSON.parse(answer.json), ms: performance.now() - began };
  )JS",
                 [&](const std::string& a) {
                   asked = parsed(a);
                   return asked.is_object();
                 });
  script.native("every call answered", [&] { return *unanswered == 0; });

  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(recorder::dispatch::AppHandle{&shell}, "general");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed;

  EXPECT_EQ(panel, Value::parse(R"({"none":"No servers found","choices":[["Another server","true"]],"address":true})"))
      << panel.dump();
  EXPECT_GE(searches->load(), 2);
  EXPECT_EQ(asked["ok"], true) << asked.dump();
  EXPECT_EQ(asked["answer"], Value::parse("[]")) << asked.dump();
  // No browse ran: a browse alone takes 2 s.
  EXPECT_LT(asked["ms"].get<double>(), 1500.0) << asked.dump();
}

TEST(ServerDiscoveryEndToEnd, TheJoinPanelFindsNoServerWithoutADaemon) {
  if (std::getenv(kStep)) GTEST_SKIP();
  const int status =
      vorsel::e2e::run_settings_in_own_process("ServerDiscoveryEndToEnd.OneRun", kStep, R"({"language":"en"})");
  EXPECT_EQ(status, 0);
}

}  // namespace server_discovery_e2e_test
