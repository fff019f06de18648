// Polish with AI and guide translation in the real program on the GTK
// shell, with ai.json naming a local model server that is a stand-in on
// loopback over TLS (its authority reaches the program through
// SSL_CERT_FILE, as the system's store would). A recording of three steps
// is left behind by a process that dies; at the next start it waits in
// review, where Polish with AI asks the stand-in, which answers a fenced
// object for steps 1 and 3, and "Use all" takes both: the recording's
// manifest then holds the new names and descriptions of those two steps
// only. Then the Library window translates a guide of the local library:
// it lists the copy with its language, and the copy is read back from disk.
// Each is a process of its own (this program run again with one test).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ai_steps.hpp"
#include "json/parse.hpp"
#include "label_guide.hpp"
#include "own_process.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "stand_in_provider.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace ai_polish_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_AI_POLISH_STEP";
constexpr int kWidth = 96;
constexpr int kHeight = 60;

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

std::optional<recorder::manifest::Manifest> manifest_in(const fs::path& folder) {
  auto read = recorder::manifest::read_stored_manifest(vorsel::e2e::file_text(folder / "manifest.json"));
  const auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read);
  if (!stored) return std::nullopt;
  return stored->manifest;
}

std::size_t steps_written(const json::Value& view) {
  if (!view["folder"].is_string()) return 0;
  auto m = manifest_in(view["folder"].get<std::string>());
  return m ? m->steps.size() : 0;
}

// The polish answer: a fenced object for steps 1 and 3.
const std::string kPolished =
    "```json\n{\"suggestions\":["
    "{\"action\":\"update\",\"targetStepIndex\":1,\"insertAfterIndex\":null,\"preview\":{\"title\":\"Open the "
    "**first** part\",\"body\":\"Click the first part in the list.\",\"stepType\":\"STANDARD\"},\"rationale\":\"r\","
    "\"confidence\":\"high\"},"
    "{\"action\":\"update\",\"targetStepIndex\":3,\"insertAfterIndex\":null,\"preview\":{\"title\":\"Open the third "
    "part\",\"body\":\"It opens at once.\",\"stepType\":\"STANDARD\"},\"rationale\":\"r\",\"confidence\":\"medium\"}"
    "]}\n```";

std::string chat_answer(const std::string& content) {
  json::Value body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return body.dump();
}

TEST(AiPolishEndToEnd, RecordThreeStepsThenDie) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "record") GTEST_SKIP() << "a step of AiPolishEndToEnd.PolishInReviewAndTranslate";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  recorder::session::register_readiness_latch();
  auto& engine = recorder::session::session_service();
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.start({})));
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, static_cast<std::uint8_t>(60 + 60 * i));
    recorder::storage::GuideStep capture;
    capture.wording.title = "Open part " + std::to_string(i + 1);
    capture.wording.verb = recorder::records::Verb::click;
    capture.redactions = std::vector<recorder::records::Mark>{};
    capture.click = {10.0 + i, 20};
    capture.capturedAt = 1'800'000'000'000 + i;
    capture.pixelWidth = kWidth;
    capture.pixelHeight = kHeight;
    engine.take_captured_step({}, capture, recorder::tables::encode_webp_at(rgba, kWidth, kHeight, 90).value());
  }
  auto written = [&] { return steps_written(engine.build_session_view()); };
  for (int i = 0; i < 500 && written() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(written(), 3u);
  ::raise(SIGKILL);
}

TEST(AiPolishEndToEnd, PolishThenTranslate) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "polish") GTEST_SKIP() << "a step of AiPolishEndToEnd.PolishInReviewAndTranslate";
  testkit::tls::TestCa ca;
  const auto trust = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "stand-in-ca.pem";
  ca.write_pem(trust);
  ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
  ai::stand_in::Provider local(ca);
  local.answer([](testkit::tls::Connection& c, const testkit::tls::Request& request) {
    const auto messages = json::Value::parse(request.body)["messages"];
    std::string content = kPolished;
    if (messages[0]["content"].get<std::string>().starts_with("You translate")) {
      const json::Value asked = json::Value::parse(messages[1]["content"].get<std::string>());
      json::Value back = json::Value::object();
      for (const auto& [key, text] : asked.items()) back[key] = "[de] " + text.get<std::string>();
      content = back.dump();
    }
    c.write(testkit::tls::http_response(200, "OK", {{"Content-Type", "application/json"}}, chat_answer(content)));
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

  std::mutex mutex;
  std::vector<json::Value> progress;
  shell.add_event_listener("library://translate", [&](const json::Value& payload) {
    std::lock_guard lock(mutex);
    progress.push_back(payload);
  });

  vorsel::e2e::PageCall open_review("home", "open_review", R"({"index":null})");
  vorsel::e2e::PageCall translate("library", "translate_guide",
                                  R"({"library":"local","id":")" + guide + R"(","language":"German","keepNames":true})");
  std::string offered;
  std::optional<recorder::manifest::Manifest> polished;
  vorsel::e2e::PageSteps steps(90s);
  auto session_view = [] { return recorder::session::session_service().build_session_view(); };
  steps.native("the recording waits stopped with its three steps", [&] {
    if (!shell.has_window("main") || !shell.has_window("home")) return false;
    const auto view = session_view();
    return view["state"]["phase"] == "stopped" && view["state"]["stepCount"] == 3;
  });
  steps.native("the review window is asked for", [&] { return open_review.answered(shell); });
  steps.in_page("Polish with AI is pressed", "main", R"JS(
    if (document.querySelectorAll('.qm-review__item').length !== 3) return null;
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Polish with AI');
    if (!button || button.disabled) return null;
    button.click();
    return 'asked';
  )JS",
                answers("asked"));
  steps.in_page("the suggestions of steps 1 and 3 are offered", "main", R"JS(
    const offered = [...document.querySelectorAll('.qm-review__suggestion')];
    if (offered.length === 0) return null;
    return offered.map((s) => ({
      step: s.querySelector('.qm-review__suggestion-step').textContent,
      title: s.querySelector('.qm-review__suggestion-title').textContent,
      text: s.querySelector('.qm-review__suggestion-text')?.textContent ?? null,
    }));
  )JS",
                [&](const std::string& a) {
                  offered = a;
                  return parsed(a).is_array();
                });
  steps.in_page("Use all is pressed", "main", R"JS(
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Use all');
    if (!button) return null;
    button.click();
    return 'taken';
  )JS",
                answers("taken"));
  steps.native("the manifest holds both steps' new texts", [&] {
    const auto view = session_view();
    if (!view["folder"].is_string()) return false;
    polished = manifest_in(view["folder"].get<std::string>());
    return polished && polished->steps.size() == 3 && polished->steps[2].bubble.has_value() &&
           polished->steps[0].bubble.has_value() && polished->steps[0].rename.has_value() &&
           polished->steps[2].rename.has_value();
  });
  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.native("the Library window translates the guide", [&] { return translate.answered(shell); });
  std::string cards;
  steps.in_page("the Library window lists the copy with its mark", "library", R"JS(
    const cards = [...document.querySelectorAll('.qm-card')].map((c) => ({
      title: c.querySelector('.qm-card__title')?.textContent ?? null,
      badge: c.querySelector('.qm-card__badge')?.textContent ?? null,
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

  EXPECT_EQ(parsed(offered), json::Value::parse(R"([{"step":"Step 1","title":"Open the first part",)"
                                                R"("text":"Click the first part in the list."},)"
                                                R"({"step":"Step 3","title":"Open the third part","text":"It opens at once."}])"))
      << offered;
  ASSERT_TRUE(polished);
  EXPECT_EQ(polished->steps[0].rename, "Open the first part");
  EXPECT_EQ(polished->steps[0].bubble, "Click the first part in the list.");
  EXPECT_EQ(polished->steps[1].title, "Open part 2");
  EXPECT_FALSE(polished->steps[1].rename);
  EXPECT_FALSE(polished->steps[1].bubble);
  EXPECT_EQ(polished->steps[2].rename, "Open the third part");
  EXPECT_EQ(polished->steps[2].bubble, "It opens at once.");

  EXPECT_EQ(parsed(cards), json::Value::parse(R"([{"title":"Print a label","badge":null},)"
                                              R"({"title":"[de] Print a label","badge":"German"}])"))
      << cards;
  // The translated copy beside its source, in one request and one event.
  const json::Value answer = vorsel::e2e::answer_of(translate);
  ASSERT_TRUE(answer.is_string()) << translate.result();
  const std::string copy = answer.get<std::string>();
  ASSERT_EQ(copy.size(), 32u) << copy;
  EXPECT_NE(copy, guide);
  const auto m = json::Value::parse(vorsel::e2e::file_text(*library / copy / "manifest.json"));
  EXPECT_EQ(m["translation"], (json::Value{{"language", "German"}, {"from", "Print a label"}}));
  EXPECT_EQ(m["recording"]["title"], "[de] Print a label");
  EXPECT_EQ(m["steps"][0]["rename"], "[de] Open the printer panel");
  EXPECT_EQ(m["steps"][1]["rename"], "[de] Press print");
  EXPECT_EQ(m["steps"][1]["title"], "Press print");
  EXPECT_EQ(m["collection"], "Office");
  const auto source = json::Value::parse(vorsel::e2e::file_text(*library / guide / "manifest.json"));
  EXPECT_FALSE(source.contains("translation"));
  EXPECT_EQ(source["recording"]["title"], "Print a label");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(progress, (std::vector<json::Value>{{{"done", 3}, {"total", 3}}}));
  }
  EXPECT_EQ(local.requests().size(), 2u);
}

TEST(AiPolishEndToEnd, PolishInReviewAndTranslate) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-ai-polish.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  auto step = [&](const char* test, const char* which) {
    return vorsel::e2e::run_in_own_process(std::string("AiPolishEndToEnd.") + test, [&] {
      setenv(kStep, which, 1);
      setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder, 1);
    });
  };
  // Killed: it never exits by itself.
  EXPECT_EQ(step("RecordThreeStepsThenDie", "record"), 128);
  EXPECT_EQ(step("PolishThenTranslate", "polish"), 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace ai_polish_e2e_test
