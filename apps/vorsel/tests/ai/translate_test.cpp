// Translating a guide of a library folder in real storage, with a stand-in
// local model server that answers every text with "[de] " before it: the
// batches and their events, the copy on disk, and what a failure leaves.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "library/library_support.hpp"
#include "platform/system/system.hpp"
#include "recorder/storage/guide_shelf.hpp"
#include "recorder/storage/titles.hpp"
#include "stand_in_provider.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/ai/commands.hpp"
#include "vorsel/ai/owner.hpp"

namespace vorsel::ai {
namespace translate_test {

namespace fs = std::filesystem;
namespace support = library::library_support;
using recorder::records::Callout;
using recorder::records::Note;
using recorder::records::NoteKind;

struct FakeLibraries final : TranslateLibraries {
  std::optional<fs::path> folder;
  int announced = 0;
  std::optional<fs::path> turned_on_folder(AppHandle, Library library) override {
    return library == Library::local ? folder : std::nullopt;
  }
  void announce_library_change(AppHandle) override { ++announced; }
};

// The guide with a step of every kind of text, then plain steps.
recorder::manifest::Manifest rich_guide(std::size_t steps, std::optional<std::string> title = "Expenses") {
  std::vector<std::string> titles;
  for (std::size_t i = 1; i <= steps; ++i) titles.push_back("Click " + std::to_string(i));
  auto m = support::guide_manifest(title, titles);
  auto& first = m.steps[0];
  first.description = "Opens the form";
  first.notes = {Note{NoteKind::tip, "Use Ctrl+S"}};
  first.annotations = {Callout{"c", 1, 10, 10, "Here"}};
  first.after = {recorder::records::TextStep{900, "Next", std::nullopt, recorder::records::Link{"Docs", "https://d"},
                                             {}, std::nullopt}};
  return m;
}

class Translate : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  testkit::tls::TestCa ca;
  ::ai::stand_in::Provider local{ca, ::ai::stand_in::Over::plain};
  FakeLibraries libraries;
  fs::path store;
  const std::string id = support::id_of('a');
  std::mutex mutex;
  int answered = 0;
  int fail_at = 0;  // the request that fails, from 1; 0 for none

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<platform::system::MemorySystem>();
    owned->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
    ASSERT_TRUE(ai_service().apply_ai_choice({}, Provider::local, "llama3.1:8b", local.base()).ok());
    store = data.path() / "library";
    libraries.folder = store;
    loop.on_loop([&] {
      for (const char* label : {"library", "main"}) {
        platform::shell::WindowSpec spec;
        spec.label = label;
        spec.url = std::string(label) + ".html";
        ASSERT_TRUE(loop.shell().create_window(spec).ok());
      }
    });
    echo("[de] ");
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  // Every asked text comes back with `prefix` before it.
  void echo(std::string prefix) {
    local.answer([this, prefix](testkit::tls::Connection& c, const testkit::tls::Request& request) {
      int number;
      {
        std::lock_guard lock(mutex);
        number = ++answered;
      }
      if (number == fail_at) {
        c.write(testkit::tls::http_response(503, "Busy", {{"Content-Type", "application/json"}}, "{}"));
        c.close();
        return;
      }
      const auto asked = json::Value::parse(json::Value::parse(request.body)["messages"][1]["content"].get<std::string>());
      json::Value back = json::Value::object();
      for (const auto& [key, text] : asked.items()) back[key] = prefix + text.get<std::string>();
      json::Value body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", back.dump()}}}}}}};
      c.write(testkit::tls::http_response(200, "OK", {{"Content-Type", "application/json"}}, body.dump()));
      c.close();
    });
  }

  Outcome<std::string, AiRefusal> translate(const std::string& language = "German", const std::string& guide = "") {
    return translate_guide_in(libraries, recorder::storage::guide_shelf(), {&loop.shell()}, Library::local,
                              guide.empty() ? id : guide, language, true);
  }
  std::vector<json::Value> progress() {
    std::vector<json::Value> out;
    for (const auto& sent : loop.shell().events("library"))
      if (sent.event == "library://translate") out.push_back(sent.payload);
    return out;
  }
  json::Value manifest_of(const std::string& guide) {
    return json::Value::parse(support::slurp(store / guide / "manifest.json"));
  }
  // Every file of the library with its bytes.
  std::map<std::string, std::string> library_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(store))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), store).string()] = support::slurp(entry.path());
    return files;
  }
};

TEST_F(Translate, EightyOneTextsGoInThreeBatchesAndTheCopyJoinsTheCollection) {
  // title, the first step's six texts and 74 more step titles.
  support::put_guide(store, id, rich_guide(75), 1'800'000'000'000, "Finance");
  {
    // A key the record does not know stays in the copy.
    auto tree = json::Ordered::parse(support::slurp(store / id / "manifest.json"));
    tree["futureKey"] = 7;
    support::put(store / id / "manifest.json", tree.dump(2));
  }
  const auto before = support::slurp(store / id / "manifest.json");
  auto copy = translate();
  ASSERT_TRUE(copy.ok()) << name_of(copy.error());

  const auto requests = local.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : requests)
    sizes.push_back(json::Value::parse(json::Value::parse(r.body)["messages"][1]["content"].get<std::string>()).size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{40, 40, 1}));
  EXPECT_EQ(progress(), (std::vector<json::Value>{{{"done", 40}, {"total", 81}},
                                                  {{"done", 80}, {"total", 81}},
                                                  {{"done", 81}, {"total", 81}}}));
  EXPECT_TRUE(loop.shell().events("main").empty());
  EXPECT_EQ(libraries.announced, 1);

  ASSERT_TRUE(fs::is_directory(store / copy.value()));
  EXPECT_NE(copy.value(), id);
  const auto m = manifest_of(copy.value());
  EXPECT_EQ(m["recording"]["title"], "[de] Expenses");
  EXPECT_EQ(m["translation"], (json::Value{{"language", "German"}, {"from", "Expenses"}}));
  EXPECT_EQ(m["collection"], "Finance");
  EXPECT_EQ(m["futureKey"], 7);
  const auto& first = m["steps"][0];
  EXPECT_EQ(first["title"], "Click 1");
  EXPECT_EQ(first["rename"], "[de] Click 1");
  EXPECT_EQ(first["bubble"], "[de] Opens the form");
  EXPECT_EQ(first["notes"][0]["text"], "[de] Use Ctrl+S");
  EXPECT_EQ(first["annotations"][0]["label"], "[de] Here");
  EXPECT_EQ(first["after"][0]["title"], "[de] Next");
  EXPECT_EQ(first["after"][0]["link"], (json::Value{{"label", "[de] Docs"}, {"url", "https://d"}}));
  EXPECT_EQ(m["steps"][74]["rename"], "[de] Click 75");
  EXPECT_EQ(support::slurp(store / copy.value() / "step-000001.webp"), "webp step-000001.webp");
  EXPECT_EQ(support::slurp(store / id / "manifest.json"), before);

  // A translation of the copy names the copy as its source.
  auto again = translate("  Chinese   (Simplified) ", copy.value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(manifest_of(again.value())["translation"],
            (json::Value{{"language", "Chinese (Simplified)"}, {"from", "[de] Expenses"}}));
}

TEST_F(Translate, AnUntitledGuideSendsItsDefaultTitleAndBlankTextsSendNothing) {
  support::put_guide(store, id, support::guide_manifest(std::nullopt, {"Click"}));
  auto copy = translate();
  ASSERT_TRUE(copy.ok());
  const std::string shown = recorder::storage::default_recording_title(1'772'697'600'000);
  EXPECT_EQ(manifest_of(copy.value())["recording"]["title"], "[de] " + shown);
  EXPECT_EQ(manifest_of(copy.value())["translation"]["from"], shown);

  // A present but empty title and a blank step title: no request, no
  // event, and still a copy.
  const std::string blank = support::id_of('b');
  support::put_guide(store, blank, support::guide_manifest("", {" "}));
  local.answer_json(500, "{}");
  loop.shell().clear_events();
  const auto asked = local.requests().size();
  auto quiet = translate("German", blank);
  ASSERT_TRUE(quiet.ok()) << name_of(quiet.error());
  EXPECT_EQ(local.requests().size(), asked);
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(manifest_of(quiet.value())["translation"], (json::Value{{"language", "German"}, {"from", ""}}));
  EXPECT_FALSE(manifest_of(quiet.value())["recording"].contains("title"));
}

TEST_F(Translate, AFailureOnTheWayLeavesTheLibraryAsItWas) {
  // 1 + 6 + 189 = 196 texts: five batches.
  support::put_guide(store, id, rich_guide(190));
  const auto before = library_files();
  fail_at = 3;
  auto failed = translate();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), AiRefusal::unavailable);
  EXPECT_EQ(local.requests().size(), 3u);
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_EQ(library_files(), before);
  EXPECT_EQ(libraries.announced, 0);

  local.answer_json(200, R"({"choices":[{"message":{"role":"assistant","content":"Sorry, no."}}]})");
  EXPECT_EQ(translate().error(), AiRefusal::badAnswer);
  EXPECT_EQ(library_files(), before);
}

TEST_F(Translate, RefusesBeforeAskingWhenLanguageLibraryOrGuideWillNotDo) {
  support::put_guide(store, id, rich_guide(2));
  EXPECT_EQ(translate("German 2").error(), AiRefusal::badLanguage);
  EXPECT_EQ(translate("German", "not-an-id").error(), AiRefusal::noSuchGuide);
  EXPECT_EQ(translate("German", support::id_of('c')).error(), AiRefusal::noSuchGuide);
  libraries.folder.reset();
  EXPECT_EQ(translate().error(), AiRefusal::noSuchGuide);
  libraries.folder = store;
  ASSERT_TRUE(ai_service().turn_ai_off({}).ok());
  EXPECT_EQ(translate().error(), AiRefusal::notSetUp);
  EXPECT_TRUE(local.requests().empty());
}

}  // namespace translate_test
}  // namespace vorsel::ai
