// Requests in each provider's wire form, sent to a stand-in provider over
// real TLS (plain HTTP for a local server), and the model lists read back.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/contract.hpp"
#include "ai/lib.hpp"
#include "json/print.hpp"
#include "stand_in_provider.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace ai {

void PrintTo(const ModelChoice& model, std::ostream* os) { *os << model.id << " (" << model.name << ")"; }

namespace requests_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

Account fixed(Provider provider, std::optional<std::string> key, std::string model = "m") {
  Account account;
  account.provider = provider;
  account.model = std::move(model);
  account.key = std::move(key);
  return account;
}
Account at_base(Provider provider, const std::string& base, std::optional<std::string> key = {}) {
  Account account = fixed(provider, std::move(key));
  account.base_url = parse_base_url(base).value();
  return account;
}

std::string suffix_json() {
  // The suffix as it stands in a JSON string.
  const std::string quoted = json::message_text(json::Value(prompts_contract().jsonSuffix));
  return quoted.substr(1, quoted.size() - 2);
}

struct WireCase {
  const char* what;
  Account account;
  std::string url;
  Headers headers;
  std::string body;
};

class ChatRequest : public ::testing::TestWithParam<WireCase> {};

TEST_P(ChatRequest, IsBuiltInTheProvidersWireForm) {
  const auto& c = GetParam();
  auto request = build_chat_request(c.account, AskPrompt{"Sys \"é\"\n", "User ✓"});
  ASSERT_TRUE(request.ok());
  EXPECT_TRUE(request->post);
  EXPECT_EQ(request->url, c.url);
  EXPECT_EQ(request->headers, c.headers);
  EXPECT_EQ(request->body, c.body);
}

const std::string kOpenAiBody =
    R"({"messages":[{"content":"Sys \"é\"\n","role":"system"},{"content":"User ✓","role":"user"}],)"
    R"("model":"m","response_format":{"type":"json_object"}})";

INSTANTIATE_TEST_SUITE_P(
    Families, ChatRequest,
    ::testing::Values(
        WireCase{"openai with a key", fixed(Provider::openAi, "sk key"), "https://api.openai.com/v1/chat/completions",
                 {{"content-type", "application/json"}, {"authorization", "Bearer sk key"}}, kOpenAiBody},
        WireCase{"groq", fixed(Provider::groq, "g"), "https://api.groq.com/openai/v1/chat/completions",
                 {{"content-type", "application/json"}, {"authorization", "Bearer g"}}, kOpenAiBody},
        WireCase{"local without a key", at_base(Provider::local, "http://127.0.0.1:11434/v1/"),
                 "http://127.0.0.1:11434/v1/chat/completions", {{"content-type", "application/json"}},
                 R"({"messages":[{"content":"Sys \"é\"\n)" + suffix_json() +
                     R"(","role":"system"},{"content":"User ✓","role":"user"}],"model":"m"})"},
        WireCase{"anthropic", fixed(Provider::anthropic, "a"), "https://api.anthropic.com/v1/messages",
                 {{"content-type", "application/json"}, {"x-api-key", "a"}, {"anthropic-version", "2023-06-01"}},
                 R"({"max_tokens":4096,"messages":[{"content":"User ✓","role":"user"}],"model":"m","system":"Sys \"é\"\n)" +
                     suffix_json() + R"("})"},
        WireCase{"anthropic without a key", fixed(Provider::anthropic, std::nullopt),
                 "https://api.anthropic.com/v1/messages",
                 {{"content-type", "application/json"}, {"anthropic-version", "2023-06-01"}},
                 R"({"max_tokens":4096,"messages":[{"content":"User ✓","role":"user"}],"model":"m","system":"Sys \"é\"\n)" +
                     suffix_json() + R"("})"},
        WireCase{"gemini with the models prefix", fixed(Provider::gemini, "g", "models/gemini-2.5-flash"),
                 "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent",
                 {{"content-type", "application/json"}, {"x-goog-api-key", "g"}},
                 R"({"contents":[{"parts":[{"text":"User ✓"}],"role":"user"}],)"
                 R"("generationConfig":{"responseMimeType":"application/json"},)"
                 R"("systemInstruction":{"parts":[{"text":"Sys \"é\"\n"}],"role":"system"}})"},
        WireCase{"gemini short model kept", fixed(Provider::gemini, std::nullopt, "models"),
                 "https://generativelanguage.googleapis.com/v1beta/models/models:generateContent",
                 {{"content-type", "application/json"}},
                 R"({"contents":[{"parts":[{"text":"User ✓"}],"role":"user"}],)"
                 R"("generationConfig":{"responseMimeType":"application/json"},)"
                 R"("systemInstruction":{"parts":[{"text":"Sys \"é\"\n"}],"role":"system"}})"}),
    testkit::named_by_what);

TEST(ModelsRequest, AsksTheFirstPageWithTheChatHeaders) {
  const auto anthropic = build_models_request(fixed(Provider::anthropic, "a")).value();
  EXPECT_FALSE(anthropic.post);
  EXPECT_EQ(anthropic.url, "https://api.anthropic.com/v1/models?limit=1000");
  EXPECT_EQ(anthropic.headers, (Headers{{"x-api-key", "a"}, {"anthropic-version", "2023-06-01"}}));
  const auto gemini = build_models_request(fixed(Provider::gemini, "g")).value();
  EXPECT_EQ(gemini.url, "https://generativelanguage.googleapis.com/v1beta/models?pageSize=1000");
  const auto local = build_models_request(at_base(Provider::local, "http://localhost:11434/v1")).value();
  EXPECT_EQ(local.url, "http://localhost:11434/v1/models");
  EXPECT_TRUE(local.headers.empty());
  EXPECT_FALSE(build_models_request(fixed(Provider::openAi, "caf\xC3\xA9")).ok());
}

struct ListCase {
  const char* what;
  Family family;
  std::string body;
  std::optional<std::vector<ModelChoice>> models;
};

class ModelList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ModelList, KeepsSortsAndDeduplicatesChatModels) {
  const auto& c = GetParam();
  const auto read = read_model_list(c.family, c.body);
  if (!c.models) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), AiError::badAnswer);
    return;
  }
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, *c.models);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ModelList,
    ::testing::Values(
        ListCase{"openai filters by the word table", Family::openAi,
                 R"({"data":[{"id":"text-embedding-3"},{"id":"gpt-4o-mini-tts"},{"id":"gpt-image-1"},)"
                 R"({"id":"zeta"},{"id":"Alpha"},{"id":"WHISPER-1"},{"id":"ottsy"},{"id":7},{"id":""}]})",
                 std::vector<ModelChoice>{{"Alpha", "Alpha"}, {"zeta", "zeta"}}},
        ListCase{"anthropic display names", Family::anthropic,
                 R"({"data":[{"id":"claude-b","display_name":"Claude B"},{"id":"claude-a"},{"id":" c ","display_name":"  "}]})",
                 std::vector<ModelChoice>{{"c", "c"}, {"claude-b", "Claude B"}, {"claude-a", "claude-a"}}},
        ListCase{"gemini needs generate content", Family::gemini,
                 R"({"models":[{"name":"models/gemini-2.5-flash","displayName":"Gemini 2.5 Flash",)"
                 R"("supportedGenerationMethods":["generateContent","countTokens"]},)"
                 R"({"name":"models/text-x","supportedGenerationMethods":["embedContent"]},)"
                 R"({"name":"models/no-methods"},{"name":"models/","supportedGenerationMethods":["generateContent"]}]})",
                 std::vector<ModelChoice>{{"gemini-2.5-flash", "Gemini 2.5 Flash"}}},
        ListCase{"neighbouring duplicates once, others twice", Family::openAi,
                 R"({"data":[{"id":"x","display_name":"B"},{"id":"x","display_name":"b"},)"
                 R"({"id":"y","display_name":"C"},{"id":"x","display_name":"D"}]})",
                 std::vector<ModelChoice>{{"x", "B"}, {"y", "C"}, {"x", "D"}}},
        ListCase{"names sort by unicode lower case", Family::openAi,
                 R"({"data":[{"id":"1","display_name":"Émile"},{"id":"2","display_name":"ézra"},{"id":"3","display_name":"Zed"}]})",
                 std::vector<ModelChoice>{{"3", "Zed"}, {"1", "Émile"}, {"2", "ézra"}}},
        ListCase{"an empty list", Family::openAi, R"({"data":[]})", std::vector<ModelChoice>{}},
        ListCase{"gemini without its list", Family::gemini, R"({"data":[]})", std::nullopt},
        ListCase{"a list that is no array", Family::openAi, R"({"data":{}})", std::nullopt},
        ListCase{"not json", Family::openAi, "<html>", std::nullopt}),
    testkit::named_by_what);

// Requests that reach a stand-in provider.
class Requests : public ::testing::Test {
 protected:
  testkit::TempFolder folder;
  testkit::tls::TestCa ca;
  const AskPrompt prompt{"sys", "user"};

  void SetUp() override {
    ca.write_pem(folder.path() / "ca.pem");
    platform::http::use_trust_file_for_tests((folder.path() / "ca.pem").string());
  }
  void TearDown() override {
    platform::http::use_trust_file_for_tests("");
    set_request_timeout_for_tests(std::chrono::milliseconds(0));
    for (std::size_t p = 0; p < kProviderCount; ++p) set_provider_address_for_tests(static_cast<Provider>(p), "");
  }
  AiResult<std::string> ask(const Account& account) { return ask_model(ai_client().value(), account, prompt); }
};

TEST_F(Requests, EachFamilyIsAnsweredThroughItsFixedAddress) {
  stand_in::Provider provider(ca);
  struct Family_ {
    Provider provider;
    std::string path;
    std::string answer;
  };
  const std::vector<Family_> families = {
      {Provider::openAi, "/v1/chat/completions", R"({"choices":[{"message":{"content":"{\"a\":1}"}}]})"},
      {Provider::anthropic, "/v1/messages", R"({"content":[{"type":"text","text":"{\"a\":1}"}]})"},
      {Provider::gemini, "/v1beta/models/m:generateContent",
       R"({"candidates":[{"content":{"parts":[{"text":"{\"a\":1}"}]}}]})"},
  };
  for (const auto& family : families) {
    set_provider_address_for_tests(family.provider, provider.base(family.path.substr(0, family.path.find('/', 1))));
    provider.answer_json(200, family.answer);
    auto answer = ask(fixed(family.provider, "k"));
    ASSERT_TRUE(answer.ok()) << name_of(answer.error());
    EXPECT_EQ(*answer, "{\"a\":1}");
    const auto request = provider.requests().back();
    EXPECT_EQ(request.target, family.path);
    for (const char* absent : {"user-agent", "accept", "expect", "accept-encoding"}) {
      EXPECT_EQ(request.count(absent), 0u) << absent;
    }
  }
}

TEST_F(Requests, AKeyWithATabOrANonAsciiLetterSendsNothing) {
  stand_in::Provider provider(ca);
  for (const std::string key : {"sk\tkey", "caf\xC3\xA9"}) {
    auto answer = ask(at_base(Provider::custom, provider.base(), key));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), AiError::invalidKey);
  }
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(Requests, BasesWithAndWithoutASlashAndBothGeminiNamesReachOneEndpoint) {
  stand_in::Provider provider(ca);
  provider.answer_json(200, R"({"choices":[{"message":{"content":"x"}}]})");
  ASSERT_TRUE(ask(at_base(Provider::custom, provider.base("/v1/"))).ok());
  ASSERT_TRUE(ask(at_base(Provider::custom, provider.base("/v1"))).ok());
  set_provider_address_for_tests(Provider::gemini, provider.base("/v1beta"));
  provider.answer_json(200, R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}]})");
  ASSERT_TRUE(ask(fixed(Provider::gemini, "k", "models/x")).ok());
  ASSERT_TRUE(ask(fixed(Provider::gemini, "k", "x")).ok());
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[1].target, "/v1/chat/completions");
  EXPECT_EQ(requests[2].target, "/v1beta/models/x:generateContent");
  EXPECT_EQ(requests[3].target, "/v1beta/models/x:generateContent");
}

TEST_F(Requests, ARedirectIsNotFollowedAndAnOversizedAnswerIsCut) {
  stand_in::Provider provider(ca);
  provider.answer_json(302, "", {{"Location", provider.base("/elsewhere")}});
  auto redirected = ask(at_base(Provider::custom, provider.base()));
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error(), AiError::badAnswer);
  EXPECT_EQ(provider.requests().size(), 1u);

  provider.answer_json(200, R"({"choices":[{"message":{"content":")" + std::string(9 * 1024 * 1024, 'x') + "\"}}]}");
  const auto request = build_chat_request(at_base(Provider::custom, provider.base()), prompt).value();
  auto response = send_ai_request(ai_client().value(), request);
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->body.size(), 8'388'608u);
  auto cut = ask(at_base(Provider::custom, provider.base()));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), AiError::badAnswer);
}

TEST_F(Requests, AHangIsATimeoutAndNoConnectionOrAnUntrustedCertificateIsNetwork) {
  stand_in::Provider hanging(ca);
  hanging.hang();
  set_request_timeout_for_tests(std::chrono::milliseconds(400));
  auto late = ask(at_base(Provider::custom, hanging.base()));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), AiError::timeout);

  auto closed = ask(at_base(Provider::custom, "https://127.0.0.1:" + std::to_string(testkit::tls::closed_port())));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), AiError::network);

  stand_in::Provider untrusted(ca, stand_in::Over::untrusted_tls);
  auto refused = ask(at_base(Provider::custom, untrusted.base()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AiError::network);
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(Requests, AnErrorBodyBecomesItsKindAndNothingElse) {
  stand_in::Provider provider(ca);
  provider.answer_json(400, R"({"error":{"code":"context_length_exceeded","message":"secret words"}})");
  auto answer = ask(at_base(Provider::custom, provider.base()));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), AiError::contextLengthExceeded);
}

TEST_F(Requests, ALocalServerOverPlainHttpListsItsModelsWithoutAKey) {
  stand_in::Provider local(ca, stand_in::Over::plain);
  local.answer_json(200, R"({"data":[{"id":"qwen3:8b"},{"id":"llama3.1:8b"},{"id":"nomic-embed-text"}]})");
  auto models = list_models(ai_client().value(), at_base(Provider::local, local.base()));
  ASSERT_TRUE(models.ok()) << name_of(models.error());
  EXPECT_EQ(*models, (std::vector<ModelChoice>{{"llama3.1:8b", "llama3.1:8b"}, {"qwen3:8b", "qwen3:8b"}}));
  const auto request = local.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1/models");
  EXPECT_EQ(request.count("authorization"), 0u);

  local.answer_json(401, R"({"error":{"message":"bad key"}})");
  auto refused = list_models(ai_client().value(), at_base(Provider::local, local.base(), "k"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AiError::invalidKey);
  EXPECT_EQ(local.requests().at(1).header("authorization"), "Bearer k");
}

TEST_F(Requests, AFixedProviderWithoutAKeyAsksNothing) {
  stand_in::Provider provider(ca);
  set_provider_address_for_tests(Provider::openAi, provider.base());
  auto models = list_models(ai_client().value(), fixed(Provider::openAi, std::nullopt));
  ASSERT_FALSE(models.ok());
  EXPECT_EQ(models.error(), AiError::notSetUp);
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(Requests, TheProxyVariableSendsARequestThroughAStandInProxy) {
  stand_in::Provider proxy(ca, stand_in::Over::plain);
  proxy.answer_json(200, R"({"choices":[{"message":{"content":"via proxy"}}]})");
  ::setenv("http_proxy", proxy.base("").c_str(), 1);
  auto answer = ask(at_base(Provider::local, "http://gpu-box.local:11434/v1"));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(answer.ok()) << name_of(answer.error());
  EXPECT_EQ(*answer, "via proxy");
  EXPECT_EQ(proxy.requests().at(0).target, "http://gpu-box.local:11434/v1/chat/completions");
}

}  // namespace requests_test
}  // namespace ai
