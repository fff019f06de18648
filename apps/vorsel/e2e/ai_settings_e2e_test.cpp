// Settings › AI in the program's own shell over the real AI owner, the
// secret service of the session bus (e2e/run --secrets) and stand-in
// providers on loopback: a custom service over TLS that first refuses the
// key and then lists its models, and a local model server over plain HTTP.
// The stand-in's certificate authority reaches the program only as the
// system's store does, through SSL_CERT_FILE. The start is a process of its
// own, as a shell, its language and its access check are settled once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/system.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "stand_in_provider.hpp"
#include "vorsel/ai/owner.hpp"
#include "vorsel/app.hpp"
#include "vorsel/settings_sections.hpp"

namespace ai_settings_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;
using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;

constexpr const char* kStep = "VORSEL_AI_SETTINGS_RUN";
constexpr const char* kKey = "sk-vorsel-e2e-0123456789";

bool yes(const std::string& answer) { return answer == "true"; }

// Chooses a provider in the provider picker, as a user's pick fires it.
std::string choose_provider(const std::string& value) {
  return R"JS(
    const s = [...document.querySelectorAll('select')].find((x) => [...x.options].some((o) => o.value === 'custom'));
    if (!s || s.disabled) return false;
    s.value = ')JS" + value + R"JS(';
    s.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  )JS";
}

// Types a base address; leaving the field afterwards saves it (the field
// takes the typed text on its next drawing, as between a user's keys).
std::string type_base(const std::string& address) {
  return R"JS(
    const f = document.querySelector('input[aria-label="Base address"]');
    if (!f || f.disabled) return false;
    f.value = ')JS" + address + R"JS(';
    f.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  )JS";
}
constexpr const char* kLeaveBase = R"JS(
  const f = document.querySelector('input[aria-label="Base address"]');
  if (!f) return false;
  f.dispatchEvent(new Event('blur'));
  return true;
)JS";

constexpr const char* kEnterKey = R"JS(
  const f = document.querySelector('input[type=password]');
  const save = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Save');
  if (!f || !save || save.disabled) return false;
  f.value = 'sk-vorsel-e2e-0123456789';
  save.click();
  return true;
)JS";

// What the form shows: the connection line, the model picker's names, the
// key's hint line, and whether the key stands anywhere in the page's text.
constexpr const char* kForm = R"JS(
  const line = document.querySelector('[data-connection]');
  const pickers = [...document.querySelectorAll('select')];
  const models = pickers.find((x) => ![...x.options].some((o) => o.value === 'custom'));
  const hint = document.querySelector('[data-key-hint]');
  return { connection: line ? line.dataset.connection : null, text: line ? line.textContent : null,
           models: models ? [...models.options].map((o) => o.textContent) : null,
           hint: hint ? hint.textContent : null,
           keyShown: document.body.innerText.includes('sk-vorsel-e2e') };
)JS";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AiSettingsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of AiSettingsEndToEnd.ProvidersKeysAndModels";
  testkit::tls::TestCa ca;
  const auto trust = std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path() / "stand-in-ca.pem";
  ca.write_pem(trust);
  ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
  ai::stand_in::Provider custom(ca);
  custom.answer_json(401, R"({"error":{"message":"Incorrect API key provided: sk-vorsel-e2e"}})");
  ai::stand_in::Provider local(ca, ai::stand_in::Over::plain);
  local.answer_json(200, R"({"data":[{"id":"llama3.1:8b"},{"id":"nomic-embed-text"}]})");

  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  const std::string problem = vorsel::e2e::start_program_windows(context);
  ASSERT_EQ(problem, "");
  Shell& shell = get();
  const recorder::dispatch::AppHandle app{&shell};

  Value refused, connected, local_form;
  vorsel::e2e::PageSteps script(90s);
  script.in_page("the AI section", "settings", click_tab("ai"), yes);
  script.in_page("custom chosen", "settings", choose_provider("custom"), yes);
  script.in_page("not set up yet", "settings", kForm, [](const std::string& a) {
    return parsed(a)["text"] == "Choose a provider, a model and a key first.";
  });
  script.in_page("the base address typed", "settings", type_base(custom.base("/v1/")), yes);
  script.in_page("and left", "settings", kLeaveBase, yes);
  script.native("saved", [&] {
    return vorsel::ai::ai_service().ai_settings_view(app)["baseUrl"] == custom.base("/v1/");
  });
  script.in_page("the key", "settings", kEnterKey, yes);
  script.in_page("the key refused", "settings", kForm, [&](const std::string& a) {
    refused = parsed(a);
    return refused["text"] == "The provider didn’t accept this key.";
  });
  script.native("the stand-in takes the key now", [&] {
    custom.answer_json(200, R"({"data":[{"id":"vorsel-chat-1","display_name":"Vorsel Chat"},)"
                            R"({"id":"text-embedding-x"},{"id":"vorsel-chat-0","display_name":"Another Chat"}]})");
    return true;
  });
  script.in_page("asked again on focus", "settings", "window.dispatchEvent(new Event('focus')); return true;", yes);
  script.in_page("connected", "settings", kForm, [&](const std::string& a) {
    connected = parsed(a);
    return connected["connection"] == "ok" && connected["models"].size() == 2;
  });
  script.native("the first model is taken", [&] {
    return vorsel::ai::ai_service().ai_settings_view(app)["model"] == "vorsel-chat-0";
  });
  script.in_page("local chosen", "settings", choose_provider("local"), yes);
  script.in_page("the local default answers nothing", "settings", kForm, [](const std::string& a) {
    return parsed(a)["text"] == "No model answered at this address.";
  });
  script.in_page("local at the stand-in", "settings", type_base(local.base("/v1")), yes);
  script.in_page("and left", "settings", kLeaveBase, yes);
  script.in_page("local connected", "settings", kForm, [&](const std::string& a) {
    local_form = parsed(a);
    return local_form["connection"] == "ok" && local_form["models"].size() == 1;
  });

  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(app, "ai");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed;

  EXPECT_EQ(refused["text"], "The provider didn’t accept this key.") << refused.dump();
  EXPECT_EQ(refused["keyShown"], false);
  EXPECT_EQ(connected, Value::parse(R"({"connection":"ok","text":"Connected","models":["Another Chat","Vorsel Chat"],)"
                                    R"("hint":"••••••••••••6789","keyShown":false})"))
      << connected.dump();
  EXPECT_EQ(local_form["text"], "Connected") << local_form.dump();
  EXPECT_EQ(local_form["models"], Value::parse(R"(["llama3.1:8b"])")) << local_form.dump();
  EXPECT_EQ(local_form["hint"], "No key saved yet.");

  // The key went to the secret service, and only its hint to ai.json.
  const auto stored = platform::system::get().read_secret(std::string(vorsel::kIdentifier), "ai-custom");
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->value_or(""), kKey);
  const std::string file = read_file(*vorsel::ai::ai_settings_path());
  EXPECT_EQ(file.find("sk-vorsel"), std::string::npos) << file;
  const Value record = Value::parse(file);
  EXPECT_EQ(record["provider"], "local");
  EXPECT_EQ(record["keyHints"], Value::parse(R"({"custom":"6789"})"));
  EXPECT_EQ(record["baseUrls"]["custom"], custom.base("/v1/"));

  // What the custom service saw: the key as a bearer token on the model
  // list, under /v1 whether or not the address ends in "/", and nothing the
  // program did not name.
  const auto requests = custom.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/v1/models");
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.count("user-agent") + request.count("accept"), 0u);
  }
  EXPECT_EQ(local.requests().at(0).count("authorization"), 0u);
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "ai-custom");
}

TEST(AiSettingsEndToEnd, ProvidersKeysAndModels) {
  if (std::getenv(kStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("AiSettingsEndToEnd.OneRun", kStep, R"({"language":"en"})"), 0);
}

}  // namespace ai_settings_e2e_test
