// The AI owner over a temporary data folder and the memory credential
// store: what ai.json holds after each command, where the key goes, and
// the model list from a stand-in local server.

#include "vorsel/ai/owner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ai/lib.hpp"
#include "json/print.hpp"
#include "platform/system/system.hpp"
#include "stand_in_provider.hpp"
#include "testkit/testkit.hpp"

namespace vorsel::ai {
namespace ai_owner_test {

using recorder::dispatch::AppHandle;

class AiOwner : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;
  Service& owner = ai_service();
  const std::pair<std::string, std::string> kEntry{"io.quellmark.vorsel", "ai-local"};

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<platform::system::MemorySystem>();
    owned->data_home = data.str();
    system = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  std::filesystem::path file() const { return *ai_settings_path(); }
  std::string on_disk() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string text(const json::Ordered& view) const { return json::message_text(view); }
  AiView ok(const Outcome<AiView, AiRefusal>& outcome) {
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : std::string(name_of(outcome.error())));
    return outcome.ok() ? outcome.value() : AiView();
  }
  AiRefusal refused(const Outcome<AiView, AiRefusal>& outcome) {
    EXPECT_FALSE(outcome.ok());
    return outcome.ok() ? AiRefusal::notAllowed : outcome.error();
  }
};

TEST_F(AiOwner, WithoutAFileAnswersTheDefaults) {
  EXPECT_EQ(text(owner.ai_settings_view({})), R"({"provider":null,"model":"","baseUrl":null,"keyHint":null})");
  EXPECT_EQ(text(owner.translation_target_view({})), R"({"provider":null,"baseUrl":null,"setUp":false})");
  // A damaged file reads the same.
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"provider":"local","model":"m","model":"n"})";
  EXPECT_EQ(text(owner.ai_settings_view({})), R"({"provider":null,"model":"","baseUrl":null,"keyHint":null})");
}

TEST_F(AiOwner, SavesTheChoiceAndKeepsTheKeyInTheStoreWithOnlyAHintInTheFile) {
  ok(owner.apply_ai_choice({}, Provider::local, "", std::nullopt));
  EXPECT_EQ(on_disk(), "{\n  \"provider\": \"local\",\n  \"model\": \"llama3.1:8b\",\n"
                       "  \"baseUrl\": \"http://127.0.0.1:11434/v1\",\n"
                       "  \"baseUrls\": {\n    \"local\": \"http://127.0.0.1:11434/v1\"\n  },\n  \"keyHints\": {}\n}");
  EXPECT_FALSE(std::filesystem::exists(file().parent_path() / "ai.json.part"));

  const auto view = ok(owner.store_ai_key({}, "  sk-local-0123456789  "));
  EXPECT_EQ(view["keyHint"], "6789");
  EXPECT_EQ(system->secrets().at(kEntry), "sk-local-0123456789");
  EXPECT_EQ(on_disk().find("sk-local"), std::string::npos);
  EXPECT_EQ(text(owner.translation_target_view({})),
            R"({"provider":"local","baseUrl":"http://127.0.0.1:11434/v1","setUp":true})");

  // A short token leaves no trace of itself in the file.
  EXPECT_EQ(ok(owner.store_ai_key({}, "tok"))["keyHint"], "");
  EXPECT_EQ(system->secrets().at(kEntry), "tok");
  EXPECT_NE(on_disk().find("\"local\": \"\""), std::string::npos);
  EXPECT_EQ(on_disk().find("tok"), std::string::npos);

  // Only white space removes the key and its hint.
  EXPECT_TRUE(ok(owner.store_ai_key({}, " \t "))["keyHint"].is_null());
  EXPECT_FALSE(system->secrets().count(kEntry));
}

TEST_F(AiOwner, AKeyNeedsAProviderAndAWorkingStore) {
  EXPECT_EQ(refused(owner.store_ai_key({}, "sk-0123456789ab")), AiRefusal::notSetUp);
  EXPECT_TRUE(system->secrets().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  ok(owner.apply_ai_choice({}, Provider::groq, "", std::nullopt));
  const std::string before = on_disk();
  system->secrets_fail = true;
  EXPECT_EQ(refused(owner.store_ai_key({}, "gsk-0123456789ab")), AiRefusal::keychain);
  EXPECT_EQ(refused(owner.store_ai_key({}, "")), AiRefusal::keychain);
  EXPECT_EQ(on_disk(), before);
}

TEST_F(AiOwner, TurningOffKeepsTheKeySoTheOldHintComesBack) {
  ok(owner.apply_ai_choice({}, Provider::openAi, "", std::nullopt));
  ok(owner.store_ai_key({}, "sk-proj-abcdefghijkl"));
  EXPECT_TRUE(ok(owner.turn_ai_off({}))["provider"].is_null());
  EXPECT_EQ(system->secrets().size(), 1u);
  const auto again = ok(owner.apply_ai_choice({}, Provider::openAi, "", std::nullopt));
  EXPECT_EQ(again["keyHint"], "ijkl");
  EXPECT_EQ(again["model"], "gpt-4o-mini");
}

TEST_F(AiOwner, ABadBaseOrAnUnwritableFolderSavesNothing) {
  ok(owner.apply_ai_choice({}, Provider::local, "", std::nullopt));
  const std::string before = on_disk();
  EXPECT_EQ(refused(owner.apply_ai_choice({}, Provider::custom, "m", "http://models.example.com/v1")),
            AiRefusal::badBaseUrl);
  EXPECT_EQ(on_disk(), before);
  system->data_home.clear();
  EXPECT_EQ(refused(owner.apply_ai_choice({}, Provider::groq, "", std::nullopt)), AiRefusal::notSaved);
  EXPECT_EQ(refused(owner.turn_ai_off({})), AiRefusal::notSaved);
  EXPECT_EQ(refused(owner.store_ai_key({}, "k")), AiRefusal::notSaved);
  EXPECT_TRUE(owner.ai_settings_view({})["provider"].is_null());
}

TEST_F(AiOwner, ChoicesAndKeysFromTwoThreadsAreAllKept) {
  ok(owner.apply_ai_choice({}, Provider::local, "", std::nullopt));
  std::thread keys([&] {
    for (int i = 0; i < 20; ++i) ok(owner.store_ai_key({}, "sk-local-key-" + std::to_string(100 + i)));
  });
  for (int i = 0; i < 20; ++i) ok(owner.apply_ai_choice({}, Provider::local, "model-" + std::to_string(i), std::nullopt));
  keys.join();
  const auto view = owner.ai_settings_view({});
  EXPECT_EQ(view["model"], "model-19");
  EXPECT_EQ(view["keyHint"], "-119");
  EXPECT_EQ(system->secrets().at(kEntry), "sk-local-key-119");
}

TEST_F(AiOwner, ListsTheModelsOfALocalServerAndRefusesWithTheKindAlone) {
  testkit::tls::TestCa ca;
  ::ai::stand_in::Provider local(ca, ::ai::stand_in::Over::plain);
  local.answer_json(200, R"({"data":[{"id":"qwen3:8b"},{"id":"llama3.1:8b","display_name":"Llama"}]})");
  ok(owner.apply_ai_choice({}, Provider::local, "llama3.1:8b", local.base()));
  auto models = owner.ai_models({});
  ASSERT_TRUE(models.ok());
  ASSERT_EQ(models.value().size(), 2u);
  EXPECT_EQ(json::message_text(models.value()[0]), R"({"id":"llama3.1:8b","name":"Llama"})");

  const std::string before = on_disk();
  local.answer_json(401, R"({"error":{"message":"key sk-secret is wrong"}})");
  auto refused_list = owner.ai_models({});
  ASSERT_FALSE(refused_list.ok());
  EXPECT_EQ(refused_list.error(), AiRefusal::invalidKey);
  EXPECT_EQ(on_disk(), before);

  // A hint whose entry went missing outside the program.
  ok(owner.store_ai_key({}, "sk-local-0123456789"));
  ASSERT_TRUE(system->delete_secret(kEntry.first, kEntry.second).ok());
  EXPECT_EQ(owner.ai_models({}).error(), AiRefusal::keyMissing);
  EXPECT_EQ(owner.translation_target_view({})["setUp"], false);
}

}  // namespace ai_owner_test
}  // namespace vorsel::ai
