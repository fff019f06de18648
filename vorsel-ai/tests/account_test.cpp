// The provider record of ai.json, the check of base addresses, endpoints,
// key hints and the account an operation is made for.

#include "ai/account.hpp"

#include <gtest/gtest.h>

#include "platform/system/system.hpp"
#include "testkit/case_name.hpp"

namespace ai {
namespace account_test {

struct ReadCase {
  const char* what;
  std::string text;
  bool defaults;
};

class StoredRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StoredRead, ReadsTheRecordOrFallsBackToAllDefaults) {
  const auto& c = GetParam();
  const Stored stored = read_stored(c.text);
  if (c.defaults) {
    EXPECT_EQ(stored, Stored{});
  } else {
    EXPECT_EQ(stored.provider, Provider::local);
    EXPECT_EQ(stored.model, "m");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredRead,
    ::testing::Values(
        ReadCase{"a whole record", R"({"provider":"local","model":"m","baseUrl":null,"baseUrls":{},"keyHints":{"groq":"abcd"}})", false},
        ReadCase{"unknown fields are skipped", R"( {"provider":"local","model":"m","theme":[1]} )", false},
        ReadCase{"an empty file", "", true},
        ReadCase{"not json", "provider=local", true},
        ReadCase{"an unknown provider", R"({"provider":"openai","model":"m"})", true},
        ReadCase{"an unknown provider as a map key", R"({"provider":"local","model":"m","keyHints":{"mistral":"x"}})", true},
        ReadCase{"a map value that is no string", R"({"provider":"local","model":"m","baseUrls":{"local":1}})", true},
        ReadCase{"a model of null", R"({"provider":"local","model":null})", true},
        ReadCase{"a field given twice", R"({"provider":"local","model":"m","model":"n"})", true},
        ReadCase{"text after the record", R"({"provider":"local","model":"m"} x)", true},
        ReadCase{"an array", R"(["local","m"])", true}),
    testkit::named_by_what);

TEST(StoredWrite, WritesFieldsInOrderAndMapsInProviderOrder) {
  Stored stored;
  stored.provider = Provider::custom;
  stored.model = "m";
  stored.baseUrl = "https://models.example/v1";
  stored.baseUrls = {{Provider::custom, "https://models.example/v1"}, {Provider::local, "http://127.0.0.1:11434/v1"}};
  stored.keyHints = {{Provider::custom, ""}, {Provider::openAi, "wxyz"}, {Provider::groq, "é✓ab"}};
  const std::string expected = R"({
  "provider": "custom",
  "model": "m",
  "baseUrl": "https://models.example/v1",
  "baseUrls": {
    "local": "http://127.0.0.1:11434/v1",
    "custom": "https://models.example/v1"
  },
  "keyHints": {
    "openAi": "wxyz",
    "groq": "é✓ab",
    "custom": ""
  }
})";
  EXPECT_EQ(stored_text(stored), expected);
  EXPECT_EQ(read_stored(expected), stored);
  EXPECT_EQ(stored_text(Stored{}), "{\n  \"provider\": null,\n  \"model\": \"\",\n  \"baseUrl\": null,\n"
                                   "  \"baseUrls\": {},\n  \"keyHints\": {}\n}");
}

struct BaseCase {
  const char* what;
  std::string text;
  bool accepted;
};

class BaseUrl : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseUrl, PassesOnlySafeAddresses) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_base_url(c.text).has_value(), c.accepted) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BaseUrl,
    ::testing::Values(
        BaseCase{"https to any host", "https://models.example.com/v1", true},
        BaseCase{"white space around", " \t https://models.example.com/v1\n", true},
        BaseCase{"http to localhost in capitals", "http://LocalHost:8080/v1", true},
        BaseCase{"http to a local name", "http://gpu-box.local/v1", true},
        BaseCase{"http to a bare local suffix", "http://.local/v1", false},
        BaseCase{"http to a name with a dot before local", "http://a..local/v1", false},
        BaseCase{"http to 10/8", "http://10.1.2.3/v1", true},
        BaseCase{"http to 127/8", "http://127.9.9.9:11434/v1", true},
        BaseCase{"http to 172.16/12", "http://172.31.0.1/v1", true},
        BaseCase{"http outside 172.16/12", "http://172.32.0.1/v1", false},
        BaseCase{"http to 192.168/16", "http://192.168.1.20:1234/v1", true},
        BaseCase{"http to a short loopback form", "http://127.1:11434/v1", true},
        BaseCase{"http to a hex loopback form", "http://0x7f.0.0.1/v1", true},
        BaseCase{"http to 169.254/16", "http://169.254.1.1/v1", false},
        BaseCase{"http to ipv6 loopback", "http://[::1]:11434/v1", true},
        BaseCase{"http to another ipv6 address", "http://[fe80::1]/v1", false},
        BaseCase{"http to a public name", "http://models.example.com/v1", false},
        BaseCase{"http to a public address", "http://8.8.8.8/v1", false},
        BaseCase{"a user name", "https://me@models.example.com/v1", false},
        BaseCase{"a password", "https://me:pw@models.example.com/v1", false},
        BaseCase{"a query", "https://models.example.com/v1?key=1", false},
        BaseCase{"an empty query", "https://models.example.com/v1?", false},
        BaseCase{"a fragment", "https://models.example.com/v1#x", false},
        BaseCase{"another scheme", "ftp://models.example.com/v1", false},
        BaseCase{"no scheme", "models.example.com/v1", false},
        BaseCase{"empty", "  ", false}),
    testkit::named_by_what);

TEST(Endpoint, DropsAnEmptyLastSegmentAndEncodesEachSegment) {
  const auto with_slash = parse_base_url("https://h.example/v1/").value();
  const auto without = parse_base_url("https://h.example/v1").value();
  const std::vector<std::string> models = {"models"};
  EXPECT_EQ(endpoint_url(with_slash, models).text(), "https://h.example/v1/models");
  EXPECT_EQ(endpoint_url(without, models).text(), "https://h.example/v1/models");
  EXPECT_EQ(endpoint_url(parse_base_url("https://h.example").value(), models).text(), "https://h.example/models");
  const std::vector<std::string> odd = {"models", ".", "..", "a/b:generateContent", "sp ce%"};
  EXPECT_EQ(endpoint_url(without, odd).text(), "https://h.example/v1/models/a%2Fb:generateContent/sp%20ce%25");
  EXPECT_EQ(endpoint_url(without, models, "limit=1000").text(), "https://h.example/v1/models?limit=1000");
}

struct HintCase {
  const char* what;
  std::string key;
  std::string hint;
};

class KeyHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(KeyHint, ShowsTheEndOfALongKeyOnly) { EXPECT_EQ(key_hint(GetParam().key), GetParam().hint); }

INSTANTIATE_TEST_SUITE_P(Keys, KeyHint,
                         ::testing::Values(HintCase{"three characters", "abc", ""},
                                           HintCase{"eleven characters", "abcdefghijk", ""},
                                           HintCase{"twelve characters", "abcdefghijkl", "ijkl"},
                                           HintCase{"ending in four non ascii letters", "sk-abcdefghäöüß", "äöüß"}),
                         testkit::named_by_what);

// Choosing a provider, as the settings form does it.
Stored choose(Stored stored, Provider provider, std::string_view model, std::optional<std::string> base = {}) {
  auto chosen = choose_provider(std::move(stored), provider, model, base);
  EXPECT_TRUE(chosen.ok());
  return chosen.ok() ? *chosen : Stored{};
}

TEST(ChooseProvider, LocalOnAFreshRecordTakesItsDefaultsEverywhere) {
  const Stored stored = choose({}, Provider::local, "");
  EXPECT_EQ(stored.model, "llama3.1:8b");
  EXPECT_EQ(stored.baseUrl, std::string(default_local_base()));
  EXPECT_EQ(stored.baseUrls.at(Provider::local), std::string(default_local_base()));
}

TEST(ChooseProvider, AModelSentWithANewProviderIsTakenOnlyWhenChanged) {
  Stored stored = choose({}, Provider::openAi, "");
  EXPECT_EQ(stored.model, "gpt-4o-mini");
  stored = choose(stored, Provider::groq, "gpt-4o-mini");
  EXPECT_EQ(stored.model, "openai/gpt-oss-120b");
  stored = choose(stored, Provider::groq, "  llama-3.3-70b ");
  EXPECT_EQ(stored.model, "llama-3.3-70b");
  stored = choose(stored, Provider::openAi, "llama-3.3-70b");
  EXPECT_EQ(stored.model, "gpt-4o-mini");
  stored = choose(stored, Provider::anthropic, "claude-x");
  EXPECT_EQ(stored.model, "claude-x");
  // The same provider keeps even the unchanged model.
  stored = choose(stored, Provider::anthropic, "claude-x");
  EXPECT_EQ(stored.model, "claude-x");
  EXPECT_FALSE(stored.baseUrl);
}

TEST(ChooseProvider, ALocalBaseComesBackAfterAFixedProvider) {
  Stored stored = choose({}, Provider::local, "", "  http://192.168.1.5:11434/v1 ");
  EXPECT_EQ(stored.baseUrl, "http://192.168.1.5:11434/v1");
  stored = choose(stored, Provider::gemini, "");
  EXPECT_FALSE(stored.baseUrl);
  stored = choose(stored, Provider::local, "");
  EXPECT_EQ(stored.baseUrl, "http://192.168.1.5:11434/v1");
  EXPECT_EQ(stored.model, "llama3.1:8b");
}

TEST(ChooseProvider, AnOlderLocalBaseIsRememberedOnFirstSight) {
  Stored stored;
  stored.provider = Provider::local;
  stored.model = "m";
  stored.baseUrl = "http://10.0.0.2/v1";
  stored = choose(stored, Provider::openAi, "");
  EXPECT_EQ(stored.baseUrls.at(Provider::local), "http://10.0.0.2/v1");
}

TEST(ChooseProvider, CustomWithoutABaseSavesNoneAndABadBaseIsRefused) {
  const Stored stored = choose({}, Provider::custom, "my-model");
  EXPECT_EQ(stored.provider, Provider::custom);
  EXPECT_EQ(stored.model, "my-model");
  EXPECT_FALSE(stored.baseUrl);
  const auto refused = choose_provider(stored, Provider::custom, "my-model", "http://models.example.com/v1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AiError::badBaseUrl);
  // Kept as typed, not as the parser writes it.
  EXPECT_EQ(choose(stored, Provider::custom, "m", "HTTPS://Models.Example/v1").baseUrl, "HTTPS://Models.Example/v1");
}

class EffectiveAccount : public ::testing::Test {
 protected:
  platform::system::MemorySystem* system = nullptr;
  platform::system::CredentialStore store{"io.quellmark.vorsel"};
  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<platform::system::MemorySystem>();
    system = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }
  AiError refusal(const Stored& stored) {
    auto account = effective_account(stored, store);
    EXPECT_FALSE(account.ok());
    return account.ok() ? AiError::badAnswer : account.error();
  }
};

TEST_F(EffectiveAccount, LocalWithoutAKeyIsSetUpAtItsDefaultBase) {
  Stored stored;
  stored.provider = Provider::local;
  stored.model = " m ";
  auto account = effective_account(stored, store);
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(account->model, "m");
  EXPECT_FALSE(account->key);
  EXPECT_EQ(provider_base_url(*account).text(), "http://127.0.0.1:11434/v1");
}

TEST_F(EffectiveAccount, AKeyIsReadOnlyWhereAHintStands) {
  Stored stored;
  stored.provider = Provider::groq;
  EXPECT_EQ(refusal(stored), AiError::notSetUp);
  stored.keyHints[Provider::groq] = "";
  EXPECT_EQ(refusal(stored), AiError::keyMissing);
  ASSERT_TRUE(store.write("ai-groq", "  gsk key  ").ok());
  auto account = effective_account(stored, store);
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(account->key, "gsk key");
  EXPECT_EQ(provider_base_url(*account).text(), "https://api.groq.com/openai/v1");
  system->unreadable_secrets = {"ai-groq"};
  EXPECT_EQ(refusal(stored), AiError::keychain);
  // No provider at all.
  EXPECT_EQ(refusal(Stored{}), AiError::notSetUp);
}

TEST_F(EffectiveAccount, CustomWithoutABaseIsNotSetUpOnlyAfterItsKeyWasRead) {
  Stored stored;
  stored.provider = Provider::custom;
  stored.keyHints[Provider::custom] = "";
  system->unreadable_secrets = {"ai-custom"};
  EXPECT_EQ(refusal(stored), AiError::keychain);
  system->unreadable_secrets.clear();
  ASSERT_TRUE(store.write("ai-custom", "k").ok());
  EXPECT_EQ(refusal(stored), AiError::notSetUp);
  stored.baseUrl = "http://models.example.com";
  EXPECT_EQ(refusal(stored), AiError::badBaseUrl);
  stored.baseUrl = "https://models.example.com/v1";
  auto account = effective_account(stored, store);
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(provider_base_url(*account).text(), "https://models.example.com/v1");
}

}  // namespace account_test
}  // namespace ai
