// Polish with AI over a draft the test hands in and a stand-in local model
// server: when there is nothing to polish, what is sent, and what the page
// receives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "platform/system/system.hpp"
#include "stand_in_provider.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/ai/commands.hpp"
#include "vorsel/ai/owner.hpp"

namespace vorsel::ai {
namespace polish_test {

using recorder::session::DraftSnapshot;

struct FakeDraft final : DraftSource {
  std::optional<DraftSnapshot> draft;
  bool stopped = true;
  int copies = 0;
  std::optional<DraftSnapshot> snapshot() override {
    ++copies;
    return draft;
  }
  bool stopped_in_review() override { return stopped; }
};

recorder::storage::DraftStep step(std::uint64_t seq, std::string title, std::optional<std::string> description = {}) {
  recorder::storage::DraftStep s;
  s.seq = seq;
  s.wording.title = std::move(title);
  s.wording.description = std::move(description);
  return s;
}

// The two messages of the one chat request the stand-in received.
struct Sent {
  std::string system;
  std::string user;
};

class Polish : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  testkit::tls::TestCa ca;
  ::ai::stand_in::Provider local{ca, ::ai::stand_in::Over::plain};
  FakeDraft source;
  platform::system::MemorySystem* system = nullptr;

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<platform::system::MemorySystem>();
    owned->data_home = data.str();
    system = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
    choose(Provider::local, "llama3.1:8b", local.base());
    source.draft = DraftSnapshot{};
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  void choose(Provider provider, const std::string& model, std::optional<std::string> base = std::nullopt) {
    ASSERT_TRUE(ai_service().apply_ai_choice({}, provider, model, std::move(base)).ok());
  }
  void answer(const std::string& content) {
    json::Value body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
    local.answer_json(200, body.dump());
  }
  Sent sent() const {
    const auto requests = local.requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return {};
    const auto body = json::Value::parse(requests.back().body);
    return {body["messages"][0]["content"], body["messages"][1]["content"]};
  }
  AiRefusal refused() {
    auto outcome = polish_draft_from(source);
    EXPECT_FALSE(outcome.ok());
    return outcome.ok() ? AiRefusal::notAllowed : outcome.error();
  }
};

TEST_F(Polish, NothingToPolishWithoutAStoppedDraftWithSteps) {
  source.draft.reset();
  EXPECT_EQ(refused(), AiRefusal::nothingToPolish);
  source.draft = DraftSnapshot{};
  EXPECT_EQ(refused(), AiRefusal::nothingToPolish);
  // A single step recorded again holds a draft while the phase is recording.
  source.draft->steps = {step(1, "Open")};
  source.stopped = false;
  EXPECT_EQ(refused(), AiRefusal::nothingToPolish);
  EXPECT_TRUE(local.requests().empty());
}

TEST_F(Polish, SendsTheShownTextsAndAnswersBySeq) {
  auto renamed = step(7, "Click OK", "Closes");
  renamed.nameOverride = "Confirm the order";
  auto cleared = step(9, "Click Save As", "Opens the save dialog");
  cleared.descriptionOverride = "";
  source.draft->steps = {renamed, cleared, step(12, "Type the name")};
  answer("```json\n{\"suggestions\":[{\"action\":\"update\",\"targetStepIndex\":3,\"preview\":{\"title\":"
         "\"Type **the file name**\",\"body\":\"Enter it in *Name*.\",\"stepType\":\"STANDARD\"},\"rationale\":\"r\","
         "\"confidence\":\"high\"},{\"action\":\"update\",\"targetStepIndex\":1,\"preview\":{\"title\":\"Confirm\","
         "\"body\":\"Done.\",\"stepType\":\"STANDARD\"},\"rationale\":\"r\",\"confidence\":\"low\"}]}\n```");
  auto outcome = polish_draft_from(source);
  ASSERT_TRUE(outcome.ok()) << name_of(outcome.error());
  EXPECT_EQ(json::message_text(outcome.value()),
            R"([{"seq":7,"title":"Confirm","description":"Done."},)"
            R"({"seq":12,"title":"Type the file name","description":"Enter it in Name."}])");
  const Sent request = sent();
  EXPECT_NE(request.user.find("## Step 1: Confirm the order [STANDARD]\nCloses\n## Step 2: Click Save As [STANDARD]\n"
                              "## Step 3: Type the name [STANDARD]"),
            std::string::npos)
      << request.user;
  EXPECT_EQ(request.user.find("Opens the save dialog"), std::string::npos);
  EXPECT_EQ(source.copies, 1);
}

TEST_F(Polish, TheRequestOfATwoStepDraftIsTheContractPrompt) {
  source.draft->steps = {step(1, "Open the File menu"), step(2, "Click Save As", "Opens the save dialog")};
  answer(R"({"suggestions":[]})");
  auto outcome = polish_draft_from(source);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(json::message_text(outcome.value()), "[]");
  const Sent request = sent();
  EXPECT_EQ(request.user,
            "Analyze the following guide, focusing on step numbers (1-based): 1, 2.\n\n# Screen recording\n"
            "Guide type: SLIDESHOW\n\n## Step 1: Open the File menu [STANDARD]\n## Step 2: Click Save As "
            "[STANDARD]\nOpens the save dialog");
  // No JSON mode for a local server: the contract's suffix closes the system message.
  EXPECT_TRUE(request.system.starts_with("You are an expert technical writer"));
}

TEST_F(Polish, AccountsThatCannotBeAskedAndAnswersThatDoNotRead) {
  source.draft->steps = {step(1, "Open")};
  answer("no JSON here");
  EXPECT_EQ(refused(), AiRefusal::badAnswer);

  // Records the settings form never writes: a model left empty, and a
  // stored key that is blank.
  ::ai::Stored stored;
  stored.provider = ::ai::Provider::local;
  stored.baseUrl = local.base();
  ASSERT_TRUE(save_ai_settings(*ai_settings_path(), stored));
  EXPECT_EQ(refused(), AiRefusal::notSetUp);
  stored.provider = ::ai::Provider::openAi;
  stored.model = "gpt-4o-mini";
  stored.keyHints[::ai::Provider::openAi] = "";
  ASSERT_TRUE(save_ai_settings(*ai_settings_path(), stored));
  ASSERT_TRUE(system->write_secret("io.quellmark.vorsel", "ai-openai", " \t ").ok());
  EXPECT_EQ(refused(), AiRefusal::notSetUp);
  ASSERT_TRUE(ai_service().turn_ai_off({}).ok());
  EXPECT_EQ(refused(), AiRefusal::notSetUp);
  EXPECT_EQ(local.requests().size(), 1u);
}

}  // namespace polish_test
}  // namespace vorsel::ai
